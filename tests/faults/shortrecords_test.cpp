// Host records that are not what they claim, handed to every export that
// takes one: a size short of the record's first layout (a size of 0 among
// them), a count whose array is missing, property collections nested far
// deeper than any dialog. Each is refused with 12, with an error record where
// the export has an error out-parameter, before anything past the record's
// end is read (the shortened records lie in heap blocks of exactly their
// size, so that such a read shows under ASan); a record of exactly its first
// layout still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "ado/dialog/logondialog.h"
#include "dbcommon/dbrecordcopy.h"
#include "query/roadfixture.h"

namespace {

using dbrecordcopy::FirstLayout;
using qbtest::Int;
using qbtest::Leaf;
using qbtest::NewField;
using qbtest::NewTable;
using qbtest::Query;
using querytest::Engine;
using querytest::ErrorChain;
using roadtest::Rowset;

const std::vector<std::string> STATEMENTS = {
    "CREATE TABLE t (id INTEGER, name VARCHAR(20))",
    "INSERT INTO t VALUES (1, 'one'), (2, 'two')",
};

// Shallow copies of records in blocks of exactly the size they are given
// (at least the size field), freed as bytes: what their pointers lead to
// stays the full record's.
class Blocks {
public:
    template <typename T>
    T* shortened(const T& full, uint32_t size)
    {
        const size_t bytes = std::max<size_t>(size, sizeof(uint32_t));
        blocks_.push_back(std::make_unique<uint8_t[]>(bytes));
        std::memcpy(blocks_.back().get(), &full, std::min(bytes, sizeof(T)));
        auto* record = reinterpret_cast<T*>(blocks_.back().get());
        record->size = size;
        return record;
    }
    // A copy of a pointer array, whose slots the test may replace.
    template <typename T>
    T** slots(T* const* items, uint32_t count)
    {
        blocks_.push_back(std::make_unique<uint8_t[]>(std::max<size_t>(count, 1) * sizeof(T*)));
        auto** copy = reinterpret_cast<T**>(blocks_.back().get());
        std::copy(items, items + count, copy);
        return copy;
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// A collection whose one property holds a sub-collection, `depth` levels
// down; built and freed level by level, without recursion.
class NestedCollection {
public:
    explicit NestedCollection(uint32_t depth)
    {
        levels_.push_back(new DbPropertyCollection);
        for (uint32_t i = 0; i < depth; ++i) {
            DbProperty* property = vxtest::StringProperty(u"Level", u"x");
            property->subProperties = new DbPropertyCollection;
            DbPropertyCollection* level = levels_.back();
            level->items = new DbProperty*[1]{property};
            level->count = 1;
            levels_.push_back(property->subProperties);
        }
    }
    NestedCollection(const NestedCollection&) = delete;
    NestedCollection& operator=(const NestedCollection&) = delete;
    ~NestedCollection()
    {
        for (size_t i = levels_.size() - 1; i > 0; --i) {
            levels_[i - 1]->items[0]->subProperties = nullptr;
            delete levels_[i];
        }
        delete levels_[0];
    }
    DbPropertyCollection* top() const { return levels_[0]; }

private:
    std::vector<DbPropertyCollection*> levels_;
};

class ShortRecords : public querytest::ServerFixture, public ::testing::WithParamInterface<Engine> {
public:
    void SetUp() override
    {
        querytest::ServerFixture::SetUp();
        if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        properties_ = makeDatabase(GetParam(), STATEMENTS);
        std::string message;
        server_ = logOn(properties_, message);
        ASSERT_NE(server_, nullptr) << message;
        ErrorChain errors;
        DbQueryOptions options;
        options.scrollableCursor = 1;  // a filter needs one
        ASSERT_EQ(DbExecuteQuery(server_, DbQueryKind_CommandText, nullptr, &options, u"SELECT id, name FROM t",
                                 nullptr, &rowset_.handle, nullptr, &errors.info),
                  0u)
            << errors.text();
    }
    void TearDown() override
    {
        DbCloseRowset(rowset_.handle, nullptr);
        rowset_.handle = nullptr;
        querytest::ServerFixture::TearDown();
    }

    // The engine's logon, a new record.
    std::unique_ptr<DbLogonInfo> logonInfo() const
    {
        auto info = std::make_unique<DbLogonInfo>();
        for (const auto& [name, value] : properties_)
            vxtest::AddProperty(*info, vxtest::StringProperty(name.c_str(), value.c_str()));
        return info;
    }

    // DbLogonServer; a handle it makes is logged off again.
    uint32_t logOnWith(const DbLogonInfo* info, const DbLogonOptions* options, DbErrorInfo** errors)
    {
        DbLogonOptions plain;
        DbLogonInfo* used = nullptr;
        DbServerHandle* handle = nullptr;
        const std::u16string start = TamLib500::FromUtf8(settings_.dir().path().string());
        const uint32_t status =
            DbLogonServer(info, &used, options ? options : &plain, start.c_str(), u"", &handle, errors);
        DbLogoffServer(handle, nullptr);
        DbFreeLogonInfo(used);
        return status;
    }

    // A definition over t that reads both columns, records with id 1 first.
    static Query query()
    {
        Query q;
        DbTableInfo* t = q.table(u"t");
        q.select(t, u"id");
        q.select(t, u"name");
        q.where(Leaf(NewField(t, u"id"), DbSelectionOp_Equal, Int(1)));
        q.sort(t, u"name");
        return q;
    }

    uint32_t buildCommand(const DbQueryDefinition* definition, const DbQueryOptions* options, DbErrorInfo** errors)
    {
        DbQueryOptions plain;
        WCHAR* text = nullptr;
        const uint32_t status = DbBuildCommand(server_, definition, options ? options : &plain, 0, &text, errors);
        DbFreeString(text);
        return status;
    }

    uint32_t execute(uint32_t kind, const DbQueryDefinition* definition, const DbQueryOptions* options,
                     DbErrorInfo** errors)
    {
        DbQueryOptions plain;
        Rowset rowset;
        return DbExecuteQuery(server_, kind, definition, options ? options : &plain, u"SELECT id FROM t", nullptr,
                              &rowset.handle, nullptr, errors);
    }

    uint32_t fetchTableFields(const DbTableInfo* table, DbErrorInfo** errors)
    {
        uint32_t count = 0;
        DbFieldInfo** fields = nullptr;
        const uint32_t status = DbFetchTableFields(server_, table, 0, nullptr, nullptr, &count, &fields, errors);
        DbFreeFieldList(count, fields);
        return status;
    }

    uint32_t request(uint32_t code, const DbPropertyCollection* collection)
    {
        DbPropertyCollection* answer = nullptr;
        const std::u16string start = TamLib500::FromUtf8(settings_.dir().path().string());
        const uint32_t status =
            DbHandleUIPropertyRequest(nullptr, code, u"", start.c_str(), u"", collection, &answer, nullptr);
        DbFreePropertyCollection(answer);
        return status;
    }

    uint32_t fetchLogonUIInfo(const DbLogonInfo* info)
    {
        DbLogonInfo* description = nullptr;
        const uint32_t status = DbFetchLogonUIInfo(nullptr, info, u"", u"", &description);
        DbFreeLogonInfo(description);
        return status;
    }

    querytest::LogonProperties properties_;
    DbServerHandle* server_ = nullptr;
    Rowset rowset_;
};

struct Case {
    const char* name;  // export and record
    uint32_t firstLayout;
    bool errorRecord;  // the export has an error out-parameter
    // Calls the export with the record shortened to `size`; its status.
    std::function<uint32_t(ShortRecords&, Blocks&, uint32_t, DbErrorInfo**)> call;
};

template <typename T>
constexpr uint32_t First = FirstLayout<T>::size;

std::vector<Case> Cases()
{
    using T = ShortRecords;
    return {
        {"DbLogonServer x DbLogonInfo", First<DbLogonInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const auto info = t.logonInfo();
             return t.logOnWith(b.shortened(*info, size), nullptr, e);
         }},
        {"DbLogonServer x DbLogonOptions", First<DbLogonOptions>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const auto info = t.logonInfo();
             const DbLogonOptions options;
             return t.logOnWith(info.get(), b.shortened(options, size), e);
         }},
        {"DbLogonServer x DbPropertyCollection", First<DbPropertyCollection>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const auto info = t.logonInfo();
             DbLogonInfo* shown = b.shortened(*info, sizeof(DbLogonInfo));
             shown->logonProperties = b.shortened(*info->logonProperties, size);
             return t.logOnWith(shown, nullptr, e);
         }},
        {"DbLogonServer x DbProperty", First<DbProperty>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const auto info = t.logonInfo();
             DbLogonInfo* shown = b.shortened(*info, sizeof(DbLogonInfo));
             shown->logonProperties = b.shortened(*info->logonProperties, sizeof(DbPropertyCollection));
             DbPropertyCollection* properties = shown->logonProperties;
             properties->items = b.slots(properties->items, properties->count);
             properties->items[0] = b.shortened(*properties->items[0], size);
             return t.logOnWith(shown, nullptr, e);
         }},
        {"DbMatchLogonInfo x DbLogonInfo", First<DbLogonInfo>, false,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo**) {
             const auto info = t.logonInfo();
             const DbMatchLogonOptions options{sizeof(DbMatchLogonOptions), 0, 0};
             uint16_t matched = 0;
             return DbMatchLogonInfo(b.shortened(*info, size), info.get(), nullptr, nullptr, u"", &options,
                                     &matched);
         }},
        {"DbMatchLogonInfo x DbMatchLogonOptions", First<DbMatchLogonOptions>, false,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo**) {
             const auto info = t.logonInfo();
             const DbMatchLogonOptions options{sizeof(DbMatchLogonOptions), 1, 0};
             uint16_t matched = 0;
             return DbMatchLogonInfo(info.get(), info.get(), nullptr, nullptr, u"", b.shortened(options, size),
                                     &matched);
         }},
        {"DbFetchLogonUIInfo x DbLogonInfo", First<DbLogonInfo>, false,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo**) {
             const auto info = t.logonInfo();
             return t.fetchLogonUIInfo(b.shortened(*info, size));
         }},
        {"DbHandleUIPropertyRequest x DbPropertyCollection", First<DbPropertyCollection>, false,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo**) {
             const auto info = t.logonInfo();
             return t.request(DbUIRequest_IntegratedSecurity, b.shortened(*info->logonProperties, size));
         }},
        {"DbBuildCommand x DbQueryDefinition", First<DbQueryDefinition>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             return t.buildCommand(b.shortened(*q.def, size), nullptr, e);
         }},
        {"DbBuildCommand x DbQueryOptions", First<DbQueryOptions>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             const DbQueryOptions options;
             return t.buildCommand(q.def.get(), b.shortened(options, size), e);
         }},
        {"DbBuildCommand x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->tables = b.slots(shown->tables, shown->nTables);
             shown->tables[0] = b.shortened(*shown->tables[0], size);
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbBuildCommand x DbFieldInfo", First<DbFieldInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->requiredFields = b.slots(shown->requiredFields, shown->nRequiredFields);
             shown->requiredFields[0] = b.shortened(*shown->requiredFields[0], size);
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbBuildCommand x DbSelectionNode", First<DbSelectionNode>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->recordSelection = b.shortened(*shown->recordSelection, size);
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbBuildCommand x DbSelectionLeaf", First<DbSelectionLeaf>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->recordSelection = b.shortened(*shown->recordSelection, sizeof(DbSelectionNode));
             shown->recordSelection->leaf = b.shortened(*shown->recordSelection->leaf, size);
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbBuildCommand x DbValue", First<DbValue>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->recordSelection = b.shortened(*shown->recordSelection, sizeof(DbSelectionNode));
             DbSelectionLeaf* leaf = b.shortened(*shown->recordSelection->leaf, sizeof(DbSelectionLeaf));
             shown->recordSelection->leaf = leaf;
             leaf->value = b.shortened(*leaf->value, size);
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbBuildCommand x DbSortField", First<DbSortField>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->sortFields = b.slots(shown->sortFields, shown->nSortFields);
             shown->sortFields[0] = b.shortened(*shown->sortFields[0], size);
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbExecuteQuery x DbQueryDefinition", First<DbQueryDefinition>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             return t.execute(DbQueryKind_Query, b.shortened(*q.def, size), nullptr, e);
         }},
        {"DbExecuteQuery x DbQueryOptions", First<DbQueryOptions>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const DbQueryOptions options;
             return t.execute(DbQueryKind_CommandText, nullptr, b.shortened(options, size), e);
         }},
        {"DbUpdateFilter x DbSelectionNode", First<DbSelectionNode>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             return DbUpdateFilter(t.rowset_.handle, b.shortened(*q.def->recordSelection, size), e);
         }},
        {"DbUpdateSort x DbSortField", First<DbSortField>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbSortField* sort = b.shortened(*q.def->sortFields[0], size);
             return DbUpdateSort(t.rowset_.handle, 1, &sort, e);
         }},
        {"DbUpdateSort x DbFieldInfo", First<DbFieldInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const Query q = T::query();
             DbSortField* sort = b.shortened(*q.def->sortFields[0], sizeof(DbSortField));
             sort->field = b.shortened(*sort->field, size);
             return DbUpdateSort(t.rowset_.handle, 1, &sort, e);
         }},
        {"DbFetchTableQualifiers x DbTableQualifiers", First<DbTableQualifiers>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const DbTableQualifiers parent;
             DbTableQualifiers** nodes = nullptr;
             uint32_t count = 0;
             const uint32_t status =
                 DbFetchTableQualifiers(t.server_, nullptr, b.shortened(parent, size), &nodes, &count, e);
             DbFreeTableQualifiers(count, nodes);
             return status;
         }},
        {"DbFetchTableList x DbTableListFilter", First<DbTableListFilter>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const DbTableListFilter filter;
             DbTableInfo** tables = nullptr;
             uint32_t count = 0;
             const uint32_t status =
                 DbFetchTableList(t.server_, b.shortened(filter, size), nullptr, 0, &tables, &count, e);
             DbFreeTableList(&count, tables);
             return status;
         }},
        {"DbFetchTableList x DbTableQualifiers", First<DbTableQualifiers>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const DbTableQualifiers top;
             DbTableQualifiers node;
             node.parent = b.shortened(top, size);
             DbTableInfo** tables = nullptr;
             uint32_t count = 0;
             const uint32_t status = DbFetchTableList(t.server_, nullptr, &node, 0, &tables, &count, e);
             DbFreeTableList(&count, tables);
             return status;
         }},
        {"DbFetchTableInfoEx x DbTableInfoOptions", First<DbTableInfoOptions>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const DbTableInfoOptions options;
             DbTableInfo* table = nullptr;
             const uint32_t status = DbFetchTableInfoEx(t.server_, u"t", b.shortened(options, size), &table, e);
             DbFreeTableInfo(table);
             return status;
         }},
        {"DbCheckValidAlias x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t", u"a b"));
             WCHAR* alias = nullptr;
             const uint32_t status = DbCheckValidAlias(t.server_, b.shortened(*table, size), &alias, e);
             DbFreeString(alias);
             return status;
         }},
        {"DbFetchTableFields x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             return t.fetchTableFields(b.shortened(*table, size), e);
         }},
        {"DbFetchTableParameters x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             uint32_t count = 0;
             DbParameterInfo** parameters = nullptr;
             const uint32_t status =
                 DbFetchTableParameters(t.server_, b.shortened(*table, size), &count, &parameters, e);
             DbFreeParametersList(count, parameters);
             return status;
         }},
        {"DbFetchTableIndexes x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             uint32_t count = 0;
             DbIndexInfo** indexes = nullptr;
             const uint32_t status = DbFetchTableIndexes(t.server_, b.shortened(*table, size), &count, &indexes, e);
             DbFreeIndexList(count, indexes);
             return status;
         }},
        {"DbGetForeignKeyInfo x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             uint32_t count = 0;
             DbForeignKeyInfo** keys = nullptr;
             const uint32_t status =
                 DbGetForeignKeyInfo(t.server_, b.shortened(*table, size), nullptr, &count, &keys, e);
             DbFreeForeignKeyInfoList(count, keys);
             return status;
         }},
        {"DbFetchChildTableAndFieldList x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             DbTableInfo** children = nullptr;
             uint32_t childCount = 0;
             DbFieldInfo*** fieldArrays = nullptr;
             uint32_t* fieldCounts = nullptr;
             const uint32_t status = DbFetchChildTableAndFieldList(t.server_, b.shortened(*table, size), &children,
                                                                   &childCount, &fieldArrays, &fieldCounts, e);
             DbFreeChildTableAndFieldList(&children, &childCount, &fieldArrays, &fieldCounts);
             return status;
         }},
        {"DbBindToField x DbFieldBindingInfo", First<DbFieldBindingInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             DbFieldBindingInfo info;
             info.kind = DbFieldBindingKind_ByName;
             info.fieldName = u"name";
             roadtest::Binding binding;
             return DbBindToField(t.rowset_.handle, b.shortened(info, size), &binding.binding, e);
         }},
        {"DbReadRecord x DbReadRecordState", First<DbReadRecordState>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const DbReadRecordState state;
             return DbReadRecord(t.rowset_.handle, DbReadMode_First, nullptr, b.shortened(state, size), e);
         }},
        {"DbParseExpressionOnServer x DbFieldInfo", First<DbFieldInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbFieldInfo> field(qbtest::NewExpression(u"e", u"1 + 1"));
             return DbParseExpressionOnServer(t.server_, b.shortened(*field, size), 0, nullptr, e);
         }},
        {"DbParseExpressionOnServer x DbTableInfo", First<DbTableInfo>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             const std::unique_ptr<DbFieldInfo> field(qbtest::NewExpression(u"e", u"id + 1"));
             DbTableInfo* tables[] = {b.shortened(*table, size)};
             return DbParseExpressionOnServer(t.server_, field.get(), 1, tables, e);
         }},
        {"DbConvertValueToString x DbValue", First<DbValue>, true,
         [](T& t, Blocks& b, uint32_t size, DbErrorInfo** e) {
             const std::unique_ptr<DbValue> value(Int(5));
             WCHAR* text = nullptr;
             const uint32_t status = DbConvertValueToString(t.server_, b.shortened(*value, size), 0, 0, 0, &text, e);
             DbFreeString(text);
             return status;
         }},
    };
}

void ExpectRefused(uint32_t status, bool errorRecord, const ErrorChain& errors, const std::string& what)
{
    EXPECT_EQ(status, 12u) << what;
    if (!errorRecord) return;
    ASSERT_NE(errors.info, nullptr) << what;
    EXPECT_EQ(errors.info->code, 12u) << what;
    EXPECT_FALSE(errors.text().empty()) << what;
}

TEST_P(ShortRecords, ARecordShortOfItsFirstLayoutIsRefusedAndOneOfExactlyThatLayoutWorks)
{
    for (const Case& c : Cases()) {
        const std::set<uint32_t> sizes{0, 4, 8, 16, c.firstLayout - 1, c.firstLayout};
        for (uint32_t size : sizes) {
            const std::string what = std::string(c.name) + " of size " + std::to_string(size);
            Blocks blocks;
            ErrorChain errors;
            const uint32_t status = c.call(*this, blocks, size, &errors.info);
            if (size < c.firstLayout)
                ExpectRefused(status, c.errorRecord, errors, what);
            else
                EXPECT_EQ(status, 0u) << what << ": " << errors.text();
        }
    }
}

// Counts whose arrays are missing: a copy would make slots for them (a
// selection node of 0xFFFFFFFF children asked for 32 GiB) or a reader would
// walk the null array.
TEST_P(ShortRecords, ACountWithoutItsArrayIsRefused)
{
    const struct {
        const char* name;
        bool errorRecord;
        std::function<uint32_t(ShortRecords&, Blocks&, DbErrorInfo**)> call;
    } cases[] = {
        {"DbUpdateFilter, children", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             DbSelectionNode node;
             node.kind = DbSelectionNodeKind_And;
             DbSelectionNode* shown = b.shortened(node, sizeof node);
             shown->nChildren = 0xFFFFFFFF;
             return DbUpdateFilter(t.rowset_.handle, shown, e);
         }},
        {"DbBuildCommand, selection children", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             const Query q = ShortRecords::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             DbSelectionNode node;
             node.kind = DbSelectionNodeKind_Or;
             shown->recordSelection = b.shortened(node, sizeof node);
             shown->recordSelection->nChildren = 0xFFFFFFFF;
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbBuildCommand, required fields", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             const Query q = ShortRecords::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->requiredFields = nullptr;
             return t.buildCommand(shown, nullptr, e);
         }},
        {"DbExecuteQuery, sort fields", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             const Query q = ShortRecords::query();
             DbQueryDefinition* shown = b.shortened(*q.def, sizeof(DbQueryDefinition));
             shown->sortFields = nullptr;
             return t.execute(DbQueryKind_Query, shown, nullptr, e);
         }},
        {"DbUpdateSort, sort fields", true,
         [](ShortRecords& t, Blocks&, DbErrorInfo** e) { return DbUpdateSort(t.rowset_.handle, 3, nullptr, e); }},
        {"DbFetchTableFields, qualifiers", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             const std::unique_ptr<DbTableInfo> table(NewTable(u"t"));
             DbTableInfo* shown = b.shortened(*table, sizeof(DbTableInfo));
             shown->nQualifiers = 0xFFFFFFFF;
             return t.fetchTableFields(shown, e);
         }},
        {"DbConvertValueToString, list values", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             DbValueList list;
             DbValueList* shown = b.shortened(list, sizeof list);
             shown->count = 5;
             DbValue value(int32sValue);
             DbValue* held = b.shortened(value, sizeof value);
             held->valueKind = DbValueKind_List;
             held->payload = shown;
             WCHAR* text = nullptr;
             const uint32_t status = DbConvertValueToString(t.server_, held, 0, 0, 0, &text, e);
             DbFreeString(text);
             return status;
         }},
        {"DbLogonServer, logon properties", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             const auto info = t.logonInfo();
             DbLogonInfo* shown = b.shortened(*info, sizeof(DbLogonInfo));
             shown->logonProperties = b.shortened(*info->logonProperties, sizeof(DbPropertyCollection));
             shown->logonProperties->items = nullptr;
             return t.logOnWith(shown, nullptr, e);
         }},
        {"DbLogonServer, a sub-collection", true,
         [](ShortRecords& t, Blocks& b, DbErrorInfo** e) {
             const auto info = t.logonInfo();
             DbLogonInfo* shown = b.shortened(*info, sizeof(DbLogonInfo));
             DbPropertyCollection* properties = b.shortened(*info->logonProperties, sizeof(DbPropertyCollection));
             shown->logonProperties = properties;
             properties->items = b.slots(properties->items, properties->count);
             properties->items[0] = b.shortened(*properties->items[0], sizeof(DbProperty));
             DbPropertyCollection empty;
             properties->items[0]->subProperties = b.shortened(empty, sizeof empty);
             properties->items[0]->subProperties->count = 2;
             return t.logOnWith(shown, nullptr, e);
         }},
        {"DbFetchLogonUIInfo, logon properties", false,
         [](ShortRecords& t, Blocks& b, DbErrorInfo**) {
             const auto info = t.logonInfo();
             DbLogonInfo* shown = b.shortened(*info, sizeof(DbLogonInfo));
             shown->logonProperties = b.shortened(*info->logonProperties, sizeof(DbPropertyCollection));
             shown->logonProperties->items = nullptr;
             return t.fetchLogonUIInfo(shown);
         }},
    };
    for (const auto& c : cases) {
        Blocks blocks;
        ErrorChain errors;
        ExpectRefused(c.call(*this, blocks, &errors.info), c.errorRecord, errors, c.name);
    }
    // The logon dialog's requests that look for sub-collections.
    for (uint32_t code : {DbUIRequest_UseDataLinkFile, DbUIRequest_ConnectionPage, DbUIRequest_AdvancedPage,
                          DbUIRequest_DatabaseDropDown}) {
        const auto info = logonInfo();
        Blocks blocks;
        DbPropertyCollection* shown = blocks.shortened(*info->logonProperties, sizeof(DbPropertyCollection));
        shown->items = nullptr;
        EXPECT_EQ(request(code, shown), 12u) << "request " << code;
    }
}

// A record longer than its first layout but shorter than the whole: the
// fields past its size are not there and are not read.
TEST_P(ShortRecords, TrailingFieldsPastTheSizeAreNotRead)
{
    Blocks blocks;
    // Without its properties the table is no child table: its slash goes.
    const std::unique_ptr<DbTableInfo> child(NewTable(u"t", u"a/b"));
    child->properties->addProperty(std::unique_ptr<DbProperty>(vxtest::StringProperty(u"UDT Table", u"x")).get());
    WCHAR* alias = nullptr;
    ErrorChain errors;
    ASSERT_EQ(DbCheckValidAlias(server_, blocks.shortened(*child, offsetof(DbTableInfo, properties)), &alias,
                                &errors.info),
              0u);
    EXPECT_EQ(std::u16string(alias ? alias : u""), u"a_b");
    DbFreeString(alias);

    // A command table whose size ends before its command text has none.
    const std::u16string text = u"SELECT id FROM t";
    const std::unique_ptr<DbTableInfo> command(NewTable(u"c"));
    command->tableType = TableType_Command;
    command->data = reinterpret_cast<uint8_t*>(qbtest::Dup(text));
    command->dataLength = static_cast<uint32_t>((text.size() + 1) * sizeof(WCHAR));
    uint32_t count = 0;
    DbParameterInfo** parameters = nullptr;
    EXPECT_EQ(DbFetchTableParameters(server_, blocks.shortened(*command, offsetof(DbTableInfo, data)), &count,
                                     &parameters, &errors.info),
              12u);
    DbFreeParametersList(count, parameters);
}

// Sub-collections nested 200,000 deep overflowed the stack of the routines
// that search and copy them; a dialog's few levels still pass.
TEST_P(ShortRecords, CollectionsNestedBeyondTheBoundAreRefused)
{
    const NestedCollection deep(200000);
    DbLogonInfo info;
    DbPropertyCollection* own = info.logonProperties;
    info.logonProperties = deep.top();
    ErrorChain errors;
    ExpectRefused(logOnWith(&info, nullptr, &errors.info), true, errors, "DbLogonServer");
    EXPECT_EQ(fetchLogonUIInfo(&info), 12u);
    info.logonProperties = own;
    for (uint32_t code : {DbUIRequest_UseDataLinkFile, DbUIRequest_ConnectionPage, DbUIRequest_AdvancedPage,
                          DbUIRequest_DatabaseDropDown, DbUIRequest_IntegratedSecurity})
        EXPECT_EQ(request(code, deep.top()), 12u) << "request " << code;

    const NestedCollection bounded(dbrecordcopy::MAX_HOST_NESTING - 1);
    EXPECT_EQ(request(DbUIRequest_IntegratedSecurity, bounded.top()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ShortRecords,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& info) { return querytest::EngineName(info.param); });

}  // namespace
