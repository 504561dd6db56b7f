// Binding by ordinal: the ordinal is the position in the field list the host
// was handed, on every logon path, and an ordinal that names no field in the
// list is refused as a missing field.
#include <climits>
#include <string>
#include <vector>

#include "ado/query/rowseth.h"
#include "fields_fixture.h"
#include "paths_fixture.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

namespace {

using querytest::ErrorChain;
using querytest::Path;
using querytest::PathFixture;
using TamLib500::ToUtf8;

// The field list's names, in order.
std::vector<std::string> ListedNames(DbRowsetHandle* rowset)
{
    uint32_t count = 0;
    DbFieldInfo** fields = nullptr;
    ErrorChain errors;
    EXPECT_EQ(DbFetchRowsetFields(rowset, &count, &fields, &errors.info), 0u) << errors.text();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(fields[i] && fields[i]->name ? ToUtf8(fields[i]->name) : "");
    DbFreeFieldList(count, fields);
    return names;
}

uint32_t Bind(DbRowsetHandle* rowset, int32_t ordinal, DbFieldBinding** binding, bool keepErrors = true)
{
    DbFieldBindingInfo info;
    info.kind = DbFieldBindingKind_ByOrdinal;
    info.fieldOrdinal = ordinal;
    ErrorChain errors;
    return DbBindToField(rowset, &info, binding, keepErrors ? &errors.info : nullptr);
}

std::string ReadText(DbRowsetHandle* rowset, DbFieldBinding* binding)
{
    _variant_t value;
    ErrorChain errors;
    const uint32_t status = DbReadVariantColumnValue(rowset, binding, 0, 0, &value, &errors.info);
    if (status != 0) return "<status " + std::to_string(status) + ">";
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return "<null>";
    _variant_t text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return "<vt " + std::to_string(value.vt) + ">";
    return ToUtf8(text.bstrVal ? text.bstrVal : u"");
}

// Ordinals that name no field in the list.
std::vector<int64_t> Outside(size_t count)
{
    return {0, -1, INT_MIN, static_cast<int64_t>(count) + 1, static_cast<int64_t>(count) + 7, INT_MAX};
}

class OrdinalBinding : public PathFixture {};

// INT_MIN overflowed a subtraction; 0, -1, past the end and INT_MAX answered
// 11 instead of the documented 400.
TEST_P(OrdinalBinding, EachListPositionBindsItsFieldAndNothingElseBinds)
{
    DbQueryOptions options;
    DbRowsetHandle* rowset = nullptr;
    ErrorChain errors;
    ASSERT_EQ(DbExecuteQuery(server_, DbQueryKind_CommandText, nullptr, &options,
                             u"SELECT id, name, city FROM customers WHERE id = 2", nullptr, &rowset, nullptr,
                             &errors.info),
              0u)
        << errors.text();
    const std::vector<std::string> names = ListedNames(rowset);
    ASSERT_EQ(names, (std::vector<std::string>{"id", "name", "city"}));
    DbReadRecordState state;
    ASSERT_EQ(DbReadRecord(rowset, DbReadMode_First, nullptr, &state, &errors.info), 0u);
    std::vector<std::string> values;
    for (size_t i = 0; i < names.size(); ++i) {
        DbFieldBinding* binding = nullptr;
        ASSERT_EQ(Bind(rowset, static_cast<int32_t>(i + 1), &binding), 0u) << names[i];
        values.push_back(ReadText(rowset, binding));
        DbFreeFieldBinding(binding);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"2", "Bob", "Rome"}));
    for (const int64_t ordinal : Outside(names.size())) {
        for (const bool keepErrors : {true, false}) {
            DbFieldBinding* binding = reinterpret_cast<DbFieldBinding*>(1);
            EXPECT_EQ(Bind(rowset, static_cast<int32_t>(ordinal), &binding, keepErrors), 400u) << ordinal;
            EXPECT_EQ(binding, nullptr) << ordinal;
        }
    }
    DbCloseRowset(rowset, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, OrdinalBinding,
                         ::testing::Values(Path::SQLite, Path::OdbcDsnLess, Path::OdbcDsn, Path::PostgreSQL,
                                           Path::PostgreSQLDsn),
                         querytest::PathTestName);

// A rowset whose columns are not all listed: one without a value type is left
// out of the list, chapter columns are listed by their children's paths.
class OrdinalBindingOfAShapedRowset : public fieldstest::ShapedRowsetTest {};

// The ordinal counted the recordset's own fields, so list position i bound
// another column than the list showed there, with status 0.
TEST_F(OrdinalBindingOfAShapedRowset, ListPositionsBindTheColumnsTheListShows)
{
    _ConnectionPtr connection =
        connect({.extraColumns = {{u"handle", adIUnknown, 8}, {u"code", adInteger, 4}}});
    DbRowsetHandle rowset(
        open(connection, "CHAPTER Orders|SELECT id, name FROM customers ORDER BY id|"
                         "SELECT qty FROM orders WHERE customer_id = ? ORDER BY id"));
    rowset.bindOnDemand = 1;  // as an attached recordset: child rowsets open as their fields are bound
    const std::vector<std::string> names = ListedNames(&rowset);
    ASSERT_EQ(names, (std::vector<std::string>{"id", "name", "code", "Orders-qty"}));
    DbReadRecordState state;
    fieldstest::ErrorChain moved;
    ASSERT_EQ(DbReadRecord(&rowset, DbReadMode_First, nullptr, &state, moved.out()), 0u);
    for (size_t i = 0; i < names.size(); ++i) {
        DbFieldBinding* byOrdinal = nullptr;
        ASSERT_EQ(Bind(&rowset, static_cast<int32_t>(i + 1), &byOrdinal), 0u) << names[i];
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByName;
        const std::u16string name = TamLib500::FromUtf8(names[i]);
        info.fieldName = name.c_str();
        DbFieldBinding* byName = nullptr;
        fieldstest::ErrorChain errors;
        ASSERT_EQ(DbBindToField(&rowset, &info, &byName, errors.out()), 0u) << names[i];
        // The field bound is the one of that name in the list; a child's
        // field keeps its path.
        if (!byOrdinal->name.isEmpty()) {
            EXPECT_EQ(ToUtf8(byOrdinal->name.str()), names[i]);
        } else {
            ASSERT_TRUE(byOrdinal->field) << names[i];
            EXPECT_EQ(ToUtf8(static_cast<const WCHAR*>(byOrdinal->field->GetName())), names[i]);
        }
        EXPECT_EQ(ReadText(&rowset, byOrdinal), ReadText(&rowset, byName)) << names[i];
        DbFreeFieldBinding(byOrdinal);
        DbFreeFieldBinding(byName);
    }
    for (const int64_t ordinal : Outside(names.size())) {
        DbFieldBinding* binding = nullptr;
        EXPECT_EQ(Bind(&rowset, static_cast<int32_t>(ordinal), &binding), 400u) << ordinal;
        EXPECT_EQ(binding, nullptr);
    }
}

}  // namespace
