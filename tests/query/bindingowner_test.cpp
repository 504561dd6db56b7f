// A field binding belongs to the rowset that made it: read through any other
// rowset (of another logon, opened after its own was closed and its logon
// ended) it answers 400 with a record and hands out nothing of its field.
#include <string>

#include "paths_fixture.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

namespace {

using querytest::ErrorChain;
using querytest::Path;
using TamLib500::ToUtf8;

class BindingOwner : public querytest::PathFixture {
protected:
    // The rowset of the customers' names on the handle, ordered by id.
    DbRowsetHandle* openNames(DbServerHandle* server, const char16_t* where)
    {
        const std::u16string sql = u"SELECT name FROM customers WHERE " + std::u16string(where) + u" ORDER BY id";
        DbQueryOptions options;
        DbRowsetHandle* rowset = nullptr;
        ErrorChain errors;
        EXPECT_EQ(DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql.c_str(), nullptr, &rowset,
                                 nullptr, &errors.info),
                  0u)
            << errors.text();
        DbReadRecordState state;
        EXPECT_EQ(DbReadRecord(rowset, DbReadMode_First, nullptr, &state, &errors.info), 0u) << errors.text();
        return rowset;
    }

    static DbFieldBinding* bindName(DbRowsetHandle* rowset)
    {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByName;
        info.fieldName = u"name";
        DbFieldBinding* binding = nullptr;
        ErrorChain errors;
        EXPECT_EQ(DbBindToField(rowset, &info, &binding, &errors.info), 0u) << errors.text();
        return binding;
    }

    // The binding's value read through the rowset: "" with the status unless 0.
    static std::string read(DbRowsetHandle* rowset, const DbFieldBinding* binding, uint32_t& status,
                            ErrorChain& errors)
    {
        VARIANT value;
        VariantInit(&value);
        status = DbReadVariantColumnValue(rowset, binding, 0, 0, &value, &errors.info);
        std::string text = value.vt == VT_BSTR ? ToUtf8(value.bstrVal) : value.vt == VT_EMPTY ? "" : "?";
        VariantClear(&value);
        return text;
    }
};

// Guards against a binding read through a rowset that did not make it
// handing back its own rowset's value with status 0, and against reaching a
// closed rowset's freed state (ASan).
TEST_P(BindingOwner, AnotherRowsetsBindingAnswersFieldNotFound)
{
    std::string message;
    DbServerHandle* other = logOn(properties_, message);
    ASSERT_NE(other, nullptr) << message;
    DbRowsetHandle* theirs = openNames(other, u"id = 1");
    DbFieldBinding* binding = bindName(theirs);
    ASSERT_NE(binding, nullptr);

    DbRowsetHandle* mine = openNames(server_, u"id = 2");
    uint32_t status = 0;
    {
        ErrorChain errors;
        EXPECT_EQ(read(theirs, binding, status, errors), "Ann");
        EXPECT_EQ(status, 0u) << errors.text();
    }
    {
        ErrorChain errors;
        EXPECT_EQ(read(mine, binding, status, errors), "");
        EXPECT_EQ(status, static_cast<uint32_t>(DbErr_FieldNotFound));
        EXPECT_NE(errors.info, nullptr);
    }

    // Its rowset closed and its logon ended; a rowset opened since may take
    // the freed one's place.
    EXPECT_EQ(DbCloseRowset(theirs, nullptr), 0u);
    logons_.pop_back();
    DbRowsetHandle* later = openNames(server_, u"id = 3");
    for (DbRowsetHandle* rowset : {mine, later}) {
        ErrorChain errors;
        EXPECT_EQ(read(rowset, binding, status, errors), "");
        EXPECT_EQ(status, static_cast<uint32_t>(DbErr_FieldNotFound));
        EXPECT_NE(errors.info, nullptr);
    }
    DbFreeFieldBinding(binding);

    // The rowsets' own bindings still read their own rows.
    for (auto [rowset, name] : {std::pair{mine, "Bob"}, std::pair{later, "Cid"}}) {
        DbFieldBinding* own = bindName(rowset);
        ErrorChain errors;
        EXPECT_EQ(read(rowset, own, status, errors), name);
        EXPECT_EQ(status, 0u) << errors.text();
        DbFreeFieldBinding(own);
        DbCloseRowset(rowset, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BindingOwner,
                         ::testing::Values(Path::SQLite, Path::OdbcDsnLess, Path::PostgreSQL),
                         querytest::PathTestName);

}  // namespace
