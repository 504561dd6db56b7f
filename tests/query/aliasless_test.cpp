// DbBuildCommand on definitions whose fields point at table records of their
// own without an alias: each binds to the definition's table it stands for.
#include <memory>
#include <string>

#include "paths_fixture.h"
#include "querybuilder/qbtest.h"
#include "shell_rows.h"
#include "vxdb_shared/dbrowset.h"

using namespace querytest;

namespace {

class AliasLessTables : public PathFixture {
protected:
    Rows run(const qbtest::Query& q)
    {
        DbQueryOptions options;
        WCHAR* text = nullptr;
        ErrorChain built;
        const uint32_t status = DbBuildCommand(server_, q.def.get(), &options, 0, &text, &built.info);
        EXPECT_EQ(status, 0u) << built.text();
        if (status != 0) return {};
        DbRowsetHandle* rowset = nullptr;
        ErrorChain errors;
        EXPECT_EQ(DbExecuteQuery(server_, DbQueryKind_SqlText, q.def.get(), &options, text, nullptr, &rowset, nullptr,
                                 &errors.info),
                  0u)
            << ToUtf8(text) << ": " << errors.text();
        DbFreeString(text);
        Rows rows = rowset ? HandleRows(rowset) : Rows{};
        DbCloseRowset(rowset, nullptr);
        return rows;
    }
    // A table record of the host's own, not one of the definition's.
    DbTableInfo* own(const std::u16string& name, bool emptyAlias)
    {
        owned_.emplace_back(qbtest::NewTable(name));
        if (emptyAlias) owned_.back()->alias = qbtest::Dup(u"");
        return owned_.back().get();
    }
    std::vector<std::unique_ptr<DbTableInfo>> owned_;
};

// A field whose table record had no alias and was not the definition's own
// record was never bound: 12, "names a table that is not part of the query".
TEST_P(AliasLessTables, OneTable)
{
    for (const bool emptyAlias : {false, true}) {
        qbtest::Query q;
        q.table(u"customers");
        DbTableInfo* c = own(u"customers", emptyAlias);
        q.select(c, u"name");
        q.where(qbtest::Leaf(qbtest::NewField(c, u"city"), DbSelectionOp_Equal, qbtest::Str(u"Oslo")));
        q.sort(c, u"id");
        EXPECT_EQ(run(q), (Rows{"Ann", "O'Neil", "Zoë 顧客"})) << emptyAlias;
    }
}

// Among several tables without an alias, the one of the same name.
TEST_P(AliasLessTables, TwoTablesByName)
{
    qbtest::Query q;
    DbTableInfo* customers = q.table(u"customers");
    DbTableInfo* orders = q.table(u"orders");
    DbTableInfo* c = own(u"customers", false);
    DbTableInfo* o = own(u"orders", true);
    q.select(c, u"name");
    q.select(o, u"amount");
    q.def->joinTree = qbtest::Join(DbJoinOp_Inner, qbtest::JoinLeaf(customers), qbtest::JoinLeaf(orders),
                                   qbtest::Link(DbLinkOp_Equal, qbtest::LinkValue(qbtest::FieldRef(c, u"id")),
                                                qbtest::LinkValue(qbtest::FieldRef(o, u"customer_id"))));
    q.where(qbtest::Leaf(qbtest::NewField(c, u"city"), DbSelectionOp_Equal, qbtest::Str(u"Oslo")));
    q.sort(o, u"id");
    EXPECT_EQ(run(q), (Rows{"Ann|100", "Ann|50", "O'Neil|50", "O'Neil|300", "Zoë 顧客|NULL"}));
}

INSTANTIATE_TEST_SUITE_P(Paths, AliasLessTables,
                         ::testing::Values(Path::SQLite, Path::OdbcDsnLess, Path::OdbcDsn, Path::PostgreSQL,
                                           Path::PostgreSQLDsn),
                         PathTestName);

}  // namespace
