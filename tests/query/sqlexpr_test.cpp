// The SQL function catalogue, expressions described by the server and values
// written as SQL literals: the catalogue readers over string tables of the
// test's own, and the three exports on SQLite (provider and ODBC) and on
// PostgreSQL, each literal read back by SELECT through the exports.
#include <cmath>
#include <cstring>
#include <limits>

#include "ado/query/sqlexpr.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/resdllmgr.h"
#include "roadfixture.h"
#include "tamlib/SResManager.h"
#include "win32/globalmem.h"

using namespace roadtest;
using TamLib500::SWCharString;

namespace {

// ---- the readers over a string table of the test's own

constexpr const WCHAR* TEST_COLLECTION = u"sqlexpr_catalogue_test";

const TamLib500::SResEntry CATALOGUE_ENTRIES[] = {
    {1033, 10, u"LEFT,stringValue,2,stringValue,int32uValue,2"},
    {1033, 11, u"SUM,numberValue,1,unknownValue"},
    {1033, 12, u"Convert,unknownValue,2,unknownValue,nunknownValue,2,2"},
    {1033, 13, u"SHORT,int32sValue,3,stringValue,stringValue,2"},
    {1033, 14, u"SHORTER,int32sValue,3,stringValue,stringValue"},
    {1033, 15, u"NOCOUNT,int32sValue"},
    {1033, 16, u"NAMEONLY"},
    {1033, 17, u",int32sValue,0,2"},
    {1033, 18, u"NORESULT,,0,2"},
    {1033, 19, u"EMPTYCOUNT,int32sValue,,2"},
    {1033, 20, u"NUMBERRESULT,2,0,2"},
    {1033, 21, u"OWNFLAGS,int32sValue,0,6"},
    {1033, 22, u"EMPTYARG,int32sValue,2,stringValue,,2"},
    // A category with one line left out.
    {1033, 100, u"Mixed,3"},
    {1033, 101, u"A,int32sValue,0,2"},
    {1033, 102, u"B,int32sValue,2,stringValue,2"},
    {1033, 103, u"C,stringValue,1,dateValue,2"},
    {1033, 200, u"NoCount"},
    // A category whose count runs past the next category's id.
    {1033, 500000, u"Huge,99999999999"},
    {1033, 500001, u"H,int32sValue,0,2"},
    {1033, 500100, u"Next,1"},
    {1033, 500101, u"N,int32sValue,0,2"},
    // A type map with a line without comma and an unknown type.
    {1033, 300, u"3"},
    {1033, 301, u"SQL_Z,int32sValue"},
    {1033, 302, u"NOCOMMA"},
    {1033, 303, u"SQL_A,noSuchValue"},
    // A type map that promises more lines than it has.
    {1033, 400, u"3"},
    {1033, 401, u"SQL_INTEGER,int32sValue"},
    {1033, 402, u"SQL_CHAR,stringValue"},
};

// The registration keeps the table's address.
const TamLib500::SResTable CATALOGUE_TABLE{CATALOGUE_ENTRIES, std::size(CATALOGUE_ENTRIES)};

// Points the process-wide g_resManager at a manager that serves CATALOGUE_TABLE, so the readers,
// which take only an id, look their lines up in the entries above instead of the real catalogue.
class CatalogueText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is registered under TEST_COLLECTION before manager_ is initialised with that
        // name, and the global is switched last, so nobody sees a half-prepared manager.
        TamLib500::SResManager::Initialize();
        registration_ = std::make_unique<TamLib500::SResTableRegistration>(TEST_COLLECTION, CATALOGUE_TABLE);
        manager_.initialize(TEST_COLLECTION, nullptr);
        saved_ = g_resManager;
        g_resManager = &manager_;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The global goes back first, so it does not point at manager_
        // once that is terminated, and the registration is dropped while SResManager is still up.
        g_resManager = saved_;
        manager_.terminate();
        registration_.reset();
        TamLib500::SResManager::Terminate();
    }

    ResDllManager manager_;
    // The manager that was global before the test; it is only remembered here for TearDown and is
    // not owned.
    ResDllManager* saved_ = nullptr;
    std::unique_ptr<TamLib500::SResTableRegistration> registration_;
};

TEST_F(CatalogueText, FunctionLinesParseOrAreRefusedAsMalformed)
{
    // Guards against a short line whose flags number is taken for an argument type.
    const struct {
        uint32_t id;
        uint8_t capability;
        uint32_t status;
        // The defaults let a refused row give just id, capability and status; its remaining
        // members are not compared.
        uint32_t resultType = 0;
        std::vector<uint32_t> arguments = {};
        uint32_t flags = 0;
        uint32_t infoIndex = 0;
    } cases[] = {
        {10, 1, 0, stringValue, {stringValue, int32uValue}, 2, 0},
        {10, 0, 0, stringValue, {stringValue, int32uValue}, 0, 0},
        {11, 1, 0, numberValue, {unknownValue}, 2, 0},
        {11, 0, 0, numberValue, {unknownValue}, 0, 0},
        {12, 1, 0, unknownValue, {unknownValue, unknownValue}, 2, 2},
        {21, 0, 0, int32sValue, {}, 4, 0},
        {21, 1, 0, int32sValue, {}, 6, 0},
        {13, 1, 11},  // three arguments promised, two listed, then the flags
        {14, 1, 11},  // three promised, two listed, nothing after
        {15, 1, 11},
        {16, 1, 11},
        {17, 1, 11},
        {18, 1, 11},
        {19, 1, 11},
        {20, 1, 11},  // a number where the result type must stand
        {22, 1, 11},
        {99, 1, 11},  // no such line
    };
    for (const auto& c : cases) {
        FunctionDescriptor function;
        // A marker that must survive a refusal: the parser may write to its output only once the
        // whole line has proved good.
        function.name = u"untouched";
        EXPECT_EQ(parseFunctionLine(c.id, u"", c.capability, function), c.status) << "line " << c.id;
        if (c.status != 0) {
            EXPECT_EQ(function.name.str(), u"untouched") << "line " << c.id;
            continue;
        }
        EXPECT_EQ(function.resultType, c.resultType) << "line " << c.id;
        EXPECT_EQ(function.argumentTypes, c.arguments) << "line " << c.id;
        EXPECT_EQ(function.flags, c.flags) << "line " << c.id;
        EXPECT_EQ(function.additionalInfoTypeIndex, c.infoIndex) << "line " << c.id;
    }
}

// Category 100 promises three lines, 101 to 103. B claims two arguments but lists stringValue and
// then the flags number 2, which lands in the second argument's place, so B is dropped and reading
// goes on to C. One bad line therefore costs neither the category nor the lines after it.
TEST_F(CatalogueText, CategoryKeepsTheLinesThatParse)
{
    // Guards against a malformed function line kept in its category.
    FunctionCategory category;
    ASSERT_EQ(readFunctionCategory(100, u"", 1, category), 0u);
    EXPECT_EQ(category.name.str(), u"Mixed");
    std::vector<std::u16string> names;
    for (const auto& f : category.functions) names.push_back(f.name.str());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"C"}));
}

// The count 99999999999 is far above 2147483647, the largest 32-bit long. Only H at 500001 belongs
// to the category; 500100 opens the next one. Skipping unparsable lines would not be enough here:
// "Next,1" would be passed over as malformed, but N at 500101 is a good function line and would be
// added.
TEST_F(CatalogueText, ACountBeyondTheCategoryStopsAtTheNextCategory)
{
    // Guards a count read as the largest long: billions of lookups, and the next
    // category's functions taken as this one's.
    FunctionCategory category;
    ASSERT_EQ(readFunctionCategory(500000, u"", 1, category), 0u);
    std::vector<std::u16string> names;
    for (const auto& f : category.functions) names.push_back(f.name.str());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H"}));
}

// The two readers fail differently, and callers may depend on it: readFunctionCategory leaves the
// category it was given as it was, while readSqlTypeMap hands back an empty list.
TEST_F(CatalogueText, MissingCategoryOrTypeMapLeavesNothingBehind)
{
    // Guards against a partly built list behind a failure status.
    FunctionCategory category;
    category.name = u"untouched";
    // A single entry put in beforehand, so that both clearing the list and appending to it would
    // change the size checked below.
    category.functions.emplace_back();
    EXPECT_EQ(readFunctionCategory(500, u"", 1, category), 11u);  // no line
    EXPECT_EQ(readFunctionCategory(200, u"", 1, category), 11u);  // no comma
    EXPECT_EQ(category.name.str(), u"untouched");
    EXPECT_EQ(category.functions.size(), 1u);

    // The list starts with two blank entries to show that failure clears it. Map 400 promises
    // three lines and has 401 and 402; the absent 403 fails the whole map, although the first two
    // lines are good. Id 500 has no count line at all, and the list is refilled before that call
    // because the first one emptied it.
    std::list<SqlTypeMapEntry> map(2);
    EXPECT_EQ(readSqlTypeMap(400, u"", map), 11u);
    EXPECT_TRUE(map.empty());
    map.resize(2);
    EXPECT_EQ(readSqlTypeMap(500, u"", map), 11u);
    EXPECT_TRUE(map.empty());
}

TEST_F(CatalogueText, TypeMapSkipsALineWithoutCommaAndKeepsAnUnknownType)
{
    // Guards against a malformed map line ending the map or shifting the entries.
    std::list<SqlTypeMapEntry> map;
    ASSERT_EQ(readSqlTypeMap(300, u"", map), 0u);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.front().sqlTypeName.str(), u"SQL_Z");
    EXPECT_EQ(map.front().valueType, static_cast<uint32_t>(int32sValue));
    EXPECT_EQ(map.back().sqlTypeName.str(), u"SQL_A");
    EXPECT_EQ(map.back().valueType, static_cast<uint32_t>(unknownValue));
}

// ---- the exports on the engines

struct CatalogueList {
    CatalogueList() = default;
    // The holder owns the list, so a copy would free the same list twice.
    CatalogueList(const CatalogueList&) = delete;
    CatalogueList& operator=(const CatalogueList&) = delete;
    // Runs also when an ASSERT leaves the test early. The list is still null when the flags select
    // nothing, and freeing null is expected to succeed with 0.
    ~CatalogueList() { DbFreeServerFunctionInfo(list); }
    DbServerFunctionCategoryList* list = nullptr;
};

// Searches the categories in order and returns the first function of that exact name, or null if
// there is none or the list itself is null. The result points into the list, so it is valid only
// while the owning CatalogueList lives.
const DbServerFunctionInfo* FindFunction(const DbServerFunctionCategoryList* list, const std::u16string& name)
{
    for (uint32_t c = 0; list && c < list->count; ++c)
        for (uint32_t f = 0; f < list->categories[c]->nFunctions; ++f)
            if (list->categories[c]->functions[f]->name == name) return list->categories[c]->functions[f];
    return nullptr;
}

std::vector<uint32_t> ArgumentTypes(const DbServerFunctionInfo* function)
{
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < function->nArguments; ++i) types.push_back(function->arguments[i]->valueType);
    return types;
}

// Runs each test once per engine, over the server_ handle that the exports take.
class ServerFunctions : public RoadFixture {
protected:
    // True for both roads to a SQLite file, the provider and ODBC, since the limits of stored
    // values come from the database and not from the road.
    bool sqlite() const { return GetParam() != Engine::PostgreSQL; }

    // The field the server gives the expression over the tables.
    uint32_t describe(const std::u16string& expression, std::vector<DbTableInfo*> tables, DbFieldInfo& field,
                      ErrorChain& errors)
    {
        // The field owns its expression as an array made with new[], so the earlier text is
        // released before a new one is set. This lets a test describe several expressions with the
        // same field.
        delete[] field.expression;
        field.expression = duplicateWideString(expression.c_str());
        const uint32_t status = DbParseExpressionOnServer(server_, &field, static_cast<uint32_t>(tables.size()),
                                                          tables.empty() ? nullptr : tables.data(), &errors.info);
        // This helper takes over the tables: they are deleted whatever the status, so a caller
        // must create new ones for each call and not touch them afterwards.
        for (DbTableInfo* table : tables) delete table;
        return status;
    }

    // The fields of the text's rowset as DbFetchRowsetFields lists them.
    std::vector<std::vector<uint32_t>> rowsetFields(const std::u16string& sql) { return RowsetFieldShapes(server_, sql); }

    // The literal of the value through the export; "" with the status in `status`.
    std::u16string literal(const DbValue* value, uint32_t& status, ErrorChain& errors)
    {
        WCHAR* text = nullptr;
        status = DbConvertValueToString(server_, value, 0, 0, 0, &text, &errors.info);
        std::u16string out = text ? text : u"";
        // The export must give a string exactly when it reports success; a status of 0 without
        // text, or text beside a failure, fails here for each value tried.
        EXPECT_EQ(status == 0, text != nullptr);
        DbFreeString(text);
        return out;
    }
};

// Bit 1 of the flags asks for the ordinary categories and bit 2 for the aggregates, so 3 lists
// both, with Aggregate first. Flags of 0 are no error: the call succeeds and the list stays null.
TEST_P(ServerFunctions, CatalogueListsItsCategoriesInOrder)
{
    // Guards against categories missing, reordered or cut short.
    const struct {
        uint32_t flags;
        std::vector<std::pair<std::u16string, uint32_t>> categories;
    } cases[] = {
        {3, {{u"Aggregate", 5}, {u"Conversion", 1}, {u"Numeric", 24}, {u"String", 19}, {u"System", 3}, {u"Date/Time", 17}}},
        {1, {{u"Conversion", 1}, {u"Numeric", 24}, {u"String", 19}, {u"System", 3}, {u"Date/Time", 17}}},
        {2, {{u"Aggregate", 5}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        CatalogueList got;
        ErrorChain errors;
        ASSERT_EQ(DbGetServerFunctionInfo(server_, c.flags, &got.list, &errors.info), 0u) << c.flags;
        if (c.categories.empty()) {
            EXPECT_EQ(got.list, nullptr);
            continue;
        }
        ASSERT_NE(got.list, nullptr);
        EXPECT_EQ(got.list->size, 16u);
        std::vector<std::pair<std::u16string, uint32_t>> listed;
        for (uint32_t i = 0; i < got.list->count; ++i)
            listed.emplace_back(got.list->categories[i]->name, got.list->categories[i]->nFunctions);
        EXPECT_EQ(listed, c.categories) << "flags " << c.flags;
    }
    // The address 1 is a marker that is never dereferenced. It shows that the out-pointer is set
    // to null even when the call is refused for a null server, so a caller cannot go on to free a
    // stale pointer.
    auto* none = reinterpret_cast<DbServerFunctionCategoryList*>(1);
    EXPECT_EQ(DbGetServerFunctionInfo(nullptr, 3, &none, nullptr), 12u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(DbGetServerFunctionInfo(server_, 3, nullptr, nullptr), 12u);
    EXPECT_EQ(DbFreeServerFunctionInfo(nullptr), 0u);
}

TEST_P(ServerFunctions, FunctionsCarryTheirTypesAndTheCapabilityBit)
{
    // Guards against signatures read wrongly and the evaluate flag ignoring the logon's capability.
    const uint32_t saved = server_->sqlSupport;
    for (const bool capable : {true, false}) {
        // Only bit 0x100 of the logon's capabilities changes; the others keep their values. The
        // catalogue is fetched anew in each pass, and the flags of the functions must turn from 2
        // to 0 with it.
        server_->sqlSupport = capable ? (saved | 0x100) : (saved & ~0x100u);
        CatalogueList got;
        ASSERT_EQ(DbGetServerFunctionInfo(server_, 3, &got.list, nullptr), 0u);
        const uint32_t evaluates = capable ? 2 : 0;
        const struct {
            const char16_t* name;
            uint32_t result;
            std::vector<uint32_t> arguments;
        } cases[] = {
            {u"LEFT", stringValue, {stringValue, int32uValue}},
            {u"SUM", numberValue, {unknownValue}},
            {u"MOD", int32sValue, {int32sValue, int32sValue}},
            {u"SIGN", int8sValue, {currencyValue}},
            {u"PI", currencyValue, {}},
            {u"TRUNCATE", currencyValue, {currencyValue, int32uValue}},
            {u"DAYNAME", stringValue, {dateValue}},
            {u"HOUR", int32sValue, {timeValue}},
            {u"TIMESTAMPADD", datetimeValue, {unknownValue, int32uValue, datetimeValue}},
            {u"IFNULL", sameAsInputValue, {unknownValue, unknownValue}},
            {u"Convert", unknownValue, {unknownValue, unknownValue}},
        };
        for (const auto& c : cases) {
            const DbServerFunctionInfo* function = FindFunction(got.list, c.name);
            ASSERT_NE(function, nullptr) << ToUtf8(c.name);
            EXPECT_EQ(function->resultType, c.result) << ToUtf8(c.name);
            EXPECT_EQ(ArgumentTypes(function), c.arguments) << ToUtf8(c.name);
            EXPECT_EQ(function->flags, evaluates) << ToUtf8(c.name);
            // Among these functions only Convert has additional information, the SQL type map; the
            // others must leave the pointer null.
            EXPECT_EQ(function->addInfo != nullptr, std::u16string_view(c.name) == u"Convert") << ToUtf8(c.name);
        }
    }
    server_->sqlSupport = saved;
}

TEST_P(ServerFunctions, ConvertCarriesTheSqlTypeMapSortedByName)
{
    // Guards against a type map cut short, unsorted or with unknown types.
    CatalogueList got;
    ASSERT_EQ(DbGetServerFunctionInfo(server_, 1, &got.list, nullptr), 0u);
    const DbServerFunctionInfo* convert = FindFunction(got.list, u"Convert");
    ASSERT_NE(convert, nullptr);
    ASSERT_NE(convert->addInfo, nullptr);
    EXPECT_EQ(convert->addInfo->size, 24u);
    EXPECT_EQ(convert->addInfo->typeIndex, 2u);
    ASSERT_EQ(convert->addInfo->nEntries, 35u);
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 35; ++i) {
        names.emplace_back(convert->addInfo->entries[i]->name);
        EXPECT_NE(convert->addInfo->entries[i]->valueType, static_cast<uint32_t>(unknownValue)) << ToUtf8(names.back());
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), u"SQL_BIGINT");
    EXPECT_EQ(names.back(), u"SQL_WVARCHAR");
    const auto at = [&](const std::u16string& name) {
        // Position i in names is position i in entries, so the offset of the found name picks the
        // entry. The name must be in the map: a miss gives offset 35, one past the last entry.
        return convert->addInfo->entries[std::find(names.begin(), names.end(), name) - names.begin()]->valueType;
    };
    EXPECT_EQ(at(u"SQL_INTEGER"), static_cast<uint32_t>(int32sValue));
    EXPECT_EQ(at(u"SQL_TYPE_TIMESTAMP"), static_cast<uint32_t>(datetimeValue));
    EXPECT_EQ(at(u"SQL_LONGVARBINARY"), static_cast<uint32_t>(blobValue));

    DbServerFunctionAddInfo* none = reinterpret_cast<DbServerFunctionAddInfo*>(1);
    // Asking for the type map of a function that has none is a success with a null result, and the
    // marker must be overwritten to show it.
    EXPECT_EQ(server_->getSqlTypeMapInfo(u"LEFT", 1, none), 0u);
    EXPECT_EQ(none, nullptr);
}

// Each expression takes two roads that must agree. One describes it through
// DbParseExpressionOnServer with its tables; the other opens a real query, for instance SELECT
// p.price * 2 AS expr1 FROM products p, order_lines l, and lists the rowset's single field. Value
// type, byte size, flags and word4 are all compared, so a new case needs a `from` that matches its
// tables and aliases.
TEST_P(ServerFunctions, ExpressionsAreTypedAsTheServerTypesTheirColumns)
{
    // Guards against an expression described differently from the same column read from the server.
    const struct {
        const char16_t* expression;
        std::vector<std::pair<std::u16string, std::u16string>> tables;  // name, alias
        const char16_t* from;
    } cases[] = {
        {u"1+1", {}, u""},
        {u"CURRENT_DATE", {}, u""},
        {u"'a' || 'b'", {}, u""},
        {u"i16 * 2", {{u"allvalues", u""}}, u" FROM allvalues"},
        {u"dbl", {{u"allvalues", u""}}, u" FROM allvalues"},
        {u"c.name || ' ' || o.order_date", {{u"customers", u"c"}, {u"orders", u"o"}},
         u" FROM customers c, orders o"},
        {u"p.price * 2", {{u"products", u"p"}, {u"order_lines", u"l"}}, u" FROM products p, order_lines l"},
    };
    for (const auto& c : cases) {
        std::vector<DbTableInfo*> tables;
        for (const auto& [name, alias] : c.tables) tables.push_back(qbtest::NewTable(name, alias));
        DbFieldInfo field;
        ErrorChain errors;
        ASSERT_EQ(describe(c.expression, tables, field, errors), 0u) << ToUtf8(c.expression) << ": "
                                                                    << Messages(errors.info);
        EXPECT_NE(field.valueType, static_cast<uint32_t>(unknownValue)) << ToUtf8(c.expression);
        const auto columns =
            rowsetFields(u"SELECT " + std::u16string(c.expression) + u" AS expr1" + std::u16string(c.from));
        ASSERT_EQ(columns.size(), 1u) << ToUtf8(c.expression);
        EXPECT_EQ(columns[0], (std::vector<uint32_t>{field.valueType, field.nBytesInField, field.flags, field.word4}))
            << ToUtf8(c.expression);
    }
    // The loop above proves only that both roads agree, so fixed types are checked here as well.
    // They hold for PostgreSQL, where 1+1 is an integer and CURRENT_DATE a date; SQLite has no
    // date type and gives CURRENT_DATE as text.
    if (GetParam() == Engine::PostgreSQL) {
        DbFieldInfo field;
        ErrorChain errors;
        ASSERT_EQ(describe(u"1+1", {}, field, errors), 0u);
        EXPECT_EQ(field.valueType, static_cast<uint32_t>(int32sValue));
        ASSERT_EQ(describe(u"CURRENT_DATE", {}, field, errors), 0u);
        EXPECT_EQ(field.valueType, static_cast<uint32_t>(dateValue));
    }
}

TEST_P(ServerFunctions, WrongExpressionsGiveTheServersErrorAndEmptyOnesNothing)
{
    // Guards against a refused expression reported as success, and a missing one touching the field.
    for (const char16_t* expression : {u"no_such_column + 1", u"1 +", u"no_such_function(1)"}) {
        DbFieldInfo field;
        ErrorChain errors;
        EXPECT_NE(describe(expression, {qbtest::NewTable(u"customers")}, field, errors), 0u) << ToUtf8(expression);
        ASSERT_NE(errors.info, nullptr) << ToUtf8(expression);
        EXPECT_FALSE(Messages(errors.info).empty());
        // The same answer without the error out-parameter.
        DbTableInfo* table = qbtest::NewTable(u"customers");
        // A second field keeps this call apart from the one made through describe(). Here the test
        // owns the table itself and deletes it after the call.
        DbFieldInfo again;
        again.expression = duplicateWideString(expression);
        const uint32_t withRecords = describe(expression, {qbtest::NewTable(u"customers")}, field, errors);
        EXPECT_EQ(DbParseExpressionOnServer(server_, &again, 1, &table, nullptr), withRecords) << ToUtf8(expression);
        delete table;
    }
    // Type and size are preset to values that a description would overwrite, so finding them
    // unchanged shows that the empty expression was turned away before the field was written.
    DbFieldInfo field;
    field.valueType = stringValue;
    field.nBytesInField = 7;
    ErrorChain errors;
    EXPECT_EQ(describe(u"", {}, field, errors), 12u);
    EXPECT_EQ(field.valueType, static_cast<uint32_t>(stringValue));
    EXPECT_EQ(field.nBytesInField, 7u);
    // The text is released and the pointer cleared, which makes this the case of a missing
    // expression as opposed to an empty one; both give 12.
    delete[] field.expression;
    field.expression = nullptr;
    EXPECT_EQ(DbParseExpressionOnServer(server_, &field, 0, nullptr, nullptr), 12u);
    EXPECT_EQ(DbParseExpressionOnServer(nullptr, &field, 0, nullptr, nullptr), 12u);
    EXPECT_EQ(DbParseExpressionOnServer(server_, nullptr, 0, nullptr, nullptr), 12u);
}

TEST_P(ServerFunctions, ExpressionQueryAsksForAtMostOneRowByItsText)
{
    // Guards against describing an expression by reading the whole table, and
    // by evaluating it where the server describes it for no row (PostgreSQL).
    SWCharString query;
    ErrorChain errors;
    DbTableInfo* table = qbtest::NewTable(u"order_lines");
    ASSERT_EQ(server_->buildExpressionQuery(u"quantity", 1, &table, query, &errors.info), 0u);
    delete table;
    std::string error;
    const Rows rows = ExecuteAndRead(server_, DbQueryKind_CommandText, nullptr, query.str(), {Kind::Int}, error);
    EXPECT_EQ(error, "");
    // PostgreSQL describes the columns of a result without rows, so its query returns none; on
    // SQLite the query returns one row of order_lines.
    EXPECT_EQ(rows.size(), GetParam() == Engine::PostgreSQL ? 0u : 1u) << ToUtf8(query.str());
}

// A value of the type holding the bytes of `v`.
template <typename T>
std::shared_ptr<DbValue> Typed(uint32_t type, T v)
{
    // The type number alone says how the bytes at &v are read, so T must be that type's storage
    // form: uint16_t for booleanValue, or int64_t in ten-thousandths for currencyValue, where
    // -123456789012345 stands for -12345678901.2345.
    return std::shared_ptr<DbValue>(new DbValue(type, &v, 1));
}

std::shared_ptr<DbValue> Bytes(const std::vector<uint8_t>& bytes)
{
    // A blob value is built from the address of a global memory handle. A movable handle is not
    // itself a pointer to the data, so it must be locked before the bytes are copied in. The
    // helper frees its own handle once the value is made.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(handle), bytes.data(), bytes.size());
    GlobalUnlock(handle);
    std::shared_ptr<DbValue> value(new DbValue(blobValue, &handle, 1));
    GlobalFree(handle);
    return value;
}

std::shared_ptr<DbValue> Moment(uint32_t type, int y, int mo, int d, int h, int mi, int s)
{
    // Days and seconds of the day are kept apart: 23:59:58 becomes 23 * 3600 + 59 * 60 + 58 =
    // 86398. For timeValue the day is 0 and y, mo and d are ignored.
    DbDateTime value{type == timeValue ? 0 : JulianDayFromDate(y, mo, d), h * 3600 + mi * 60 + s, 0};
    return Typed(type, value);
}

TEST_P(ServerFunctions, LiteralsReadBackAsTheirValues)
{
    // Guards against literals that the server reads as another value than the one written.
    const std::u16string text = u"O'Neil \"q\" back\\slash \\' end\\ tab\tcr\rlf\n\x01\x1f Zoë 顧客 😀 𝄞";
    // The integers sit at the ends of their ranges, where a wrong sign or width shows. The largest
    // int64u is expected in full on SQLite too, although a bare number above 9223372036854775807
    // would become a REAL there. The text mixes both kinds of quotes, backslashes before a quote
    // and before a space, control characters and characters outside the basic plane, which take
    // two UTF-16 units each.
    const struct {
        const char* what;
        std::shared_ptr<DbValue> value;
        Kind kind;
        std::string expected;
        bool exactOnly;  // beyond what SQLite's REAL keeps: PostgreSQL only
    } cases[] = {
        {"int8s min", Typed(int8sValue, int8_t{-128}), Kind::Int, "-128", false},
        {"int8u max", Typed(int8uValue, uint8_t{255}), Kind::Int, "255", false},
        {"int16s min", Typed(int16sValue, int16_t{-32768}), Kind::Int, "-32768", false},
        {"int16u max", Typed(int16uValue, uint16_t{65535}), Kind::Int, "65535", false},
        {"int32s min", Typed(int32sValue, int32_t{-2147483647 - 1}), Kind::Int, "-2147483648", false},
        {"int32s max", Typed(int32sValue, int32_t{2147483647}), Kind::Int, "2147483647", false},
        {"int32u max", Typed(int32uValue, uint32_t{4294967295u}), Kind::Int, "4294967295", false},
        {"int64s min", Typed(int64sValue, int64_t{-9223372036854775807 - 1}), Kind::Int, "-9223372036854775808", false},
        {"int64s max", Typed(int64sValue, int64_t{9223372036854775807}), Kind::Int, "9223372036854775807", false},
        {"int64u max", Typed(int64uValue, uint64_t{18446744073709551615ull}), Kind::Int, "18446744073709551615", false},
        {"number", Typed(numberValue, 0.1), Kind::Dbl, Fifteen(0.1), false},
        {"large number", Typed(numberValue, -1.5e300), Kind::Dbl, Fifteen(-1.5e300), false},
        {"small number", Typed(numberValue, 2.5e-300), Kind::Dbl, Fifteen(2.5e-300), false},
        {"currency", Typed(currencyValue, int64_t{-123456789012345}), Kind::Dec, "-12345678901.2345", false},
        {"currency min", Typed(currencyValue, int64_t{-9223372036854775807 - 1}), Kind::Dec, "-922337203685477.5808",
         true},
        {"decimal with scale", std::shared_ptr<DbValue>(qbtest::Dec(u"1234.5600")), Kind::Dec, "1234.56", false},
        {"wide decimal", std::shared_ptr<DbValue>(qbtest::Dec(u"-12345678901234567890.125")), Kind::Dec,
         "-12345678901234567890.125", true},
        {"true", Typed(booleanValue, uint16_t{1}), Kind::Bool, "true", false},
        {"false", Typed(booleanValue, uint16_t{0}), Kind::Bool, "false", false},
        {"date", Moment(dateValue, 2024, 2, 29, 0, 0, 0), Kind::Date, "2024-02-29", false},
        {"date zero", Moment(dateValue, 1899, 12, 30, 0, 0, 0), Kind::Date, "1899-12-30", false},
        {"time", Moment(timeValue, 0, 0, 0, 23, 59, 58), Kind::Time, "23:59:58", false},
        {"date-time", Moment(datetimeValue, 2099, 12, 31, 23, 59, 59), Kind::Stamp, "2099-12-31 23:59:59", false},
        {"text", std::shared_ptr<DbValue>(qbtest::Str(text)), Kind::Text, ToUtf8(text), false},
        {"empty text", std::shared_ptr<DbValue>(qbtest::Str(u"")), Kind::Text, "", false},
        {"memo", std::shared_ptr<DbValue>(new DbValue(memoValue, const_cast<char16_t*>(text.c_str()), 1)), Kind::Text,
         ToUtf8(text), false},
        {"bytes", Bytes({0x00, 0xAB, 0x27, 0x5C, 0xFF}), Kind::Blob, "00ab275cff", false},
    };
    for (const auto& c : cases) {
        // A double keeps about 15 to 17 significant digits. The ordinary currency value has 15 and
        // passes everywhere; the smallest currency has 19 and the wide decimal 23, so those two
        // are tried on PostgreSQL alone.
        if (c.exactOnly && sqlite()) continue;
        uint32_t status = 0;
        ErrorChain errors;
        const std::u16string sql = u"SELECT " + literal(c.value.get(), status, errors);
        ASSERT_EQ(status, 0u) << c.what << ": " << Messages(errors.info);
        std::string error;
        const Rows rows = ExecuteAndRead(server_, DbQueryKind_CommandText, nullptr, sql, {c.kind}, error);
        EXPECT_EQ(error, "") << c.what << ": " << ToUtf8(sql);
        // Stops the test unless there is exactly one row, because the next check indexes it.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0][0], c.expected) << c.what << ": " << ToUtf8(sql);
    }
}

TEST_P(ServerFunctions, ValuesNoLiteralCarriesAreRefused)
{
    // Guards against a literal written for a value the server would read as something else.
    const double inf = std::numeric_limits<double>::infinity();
    // A high surrogate followed by an ordinary letter is half a character: it has no valid UTF-8
    // form, so no literal could bring the same text back.
    const std::u16string broken = std::u16string(u"a") + char16_t(0xD800) + u"b";
    std::shared_ptr<DbValue> range(qbtest::Range(qbtest::Int(1), true, qbtest::Int(2), true));
    const struct {
        const char* what;
        std::shared_ptr<DbValue> value;
        uint32_t status;
        // Whether an error record must come with the status. Status 600, for a value of a
        // supported type that cannot be written, brings one; status 13, for a range, comes
        // without.
        bool record;
    } cases[] = {
        {"NaN", Typed(numberValue, std::numeric_limits<double>::quiet_NaN()), 600, true},
        {"infinity", Typed(numberValue, inf), 600, true},
        {"minus infinity", Typed(numberValue, -inf), 600, true},
        {"broken surrogate", std::shared_ptr<DbValue>(qbtest::Str(broken)), 600, true},
        {"range", range, 13, false},
    };
    for (const auto& c : cases) {
        uint32_t status = 0;
        ErrorChain errors;
        EXPECT_EQ(literal(c.value.get(), status, errors), u"") << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(errors.info != nullptr, c.record) << c.what;
    }
    const std::shared_ptr<DbValue> nan = Typed(numberValue, std::numeric_limits<double>::quiet_NaN());
    // Starts as a non-null marker to show that a refusal clears the out-pointer. The call also
    // passes no error out-parameter, and the status must still be 600.
    WCHAR* text = reinterpret_cast<WCHAR*>(1);
    EXPECT_EQ(DbConvertValueToString(server_, nan.get(), 0, 0, 0, &text, nullptr), 600u);
    EXPECT_EQ(text, nullptr);
    // With a server this range would give 13; the 12 shows that the missing server is noticed
    // before the value's type is looked at.
    EXPECT_EQ(DbConvertValueToString(nullptr, range.get(), 0, 0, 0, &text, nullptr), 12u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(DbConvertValueToString(server_, nullptr, 0, 0, 0, &text, nullptr), 12u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerFunctions,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
