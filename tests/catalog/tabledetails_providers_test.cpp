// Table details through providers that the tests register under the names of
// providers the driver treats apart (SQL Server, Oracle, ODBC to Sybase, a
// custom-fields provider), over a real engine: the synonym lookups read
// catalog views made as PostgreSQL views in schemas of those names, COLUMNS
// gains SQL Server's XML schema-collection column, and rowsets whose rows a
// test gives stand for providers that describe things their own way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/tabledetails_fixture.h"
#include "support/psql.h"
#include "support/testprovider.h"
#include "dbcommon/dbtrace.h"

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;
using vxtest::FieldSeen;
using vxtest::ParameterSeen;

namespace {

using dbprov::Value;

Value T(const char16_t* text) { return text ? Value::ofText(text) : Value::null(); }
Value I(int64_t n) { return Value::ofInt(n); }
Value B(bool b) { return Value::ofBool(b); }

std::u16string PgDriverString(const std::string& database)
{
    return FromUtf8("Driver=PostgreSQL Unicode;Server=" + vxtest::PgEnv("VXDB_PG_HOST", "127.0.0.1") +
                    ";Port=" + vxtest::PgEnv("VXDB_PG_PORT", "5432") + ";Database=" + database);
}

class RegisteredDetails : public vxtest::TableDetails {
protected:
    void TearDown() override
    {
        TableDetails::TearDown();
        for (const std::u16string& name : registered_) dbprov::UnregisterProvider(name);
    }
    void registerProvider(vxtest::TestProviderOptions options)
    {
        registered_.push_back(options.name);
        vxtest::RegisterTestProvider(std::move(options));
    }
    // Name, value type and flags of each field.
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> typedFields(const DbTableInfo* record)
    {
        uint32_t count = 0;
        DbFieldInfo** array = nullptr;
        vxtest::DetailErrors errors;
        EXPECT_EQ(DbFetchTableFields(handle_, record, 0, nullptr, nullptr, &count, &array, &errors.info), 0u)
            << errors.text();
        std::vector<std::tuple<std::string, uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < count; ++i)
            out.emplace_back(vxtest::Utf8(array[i]->name), array[i]->valueType, array[i]->flags);
        DbFreeFieldList(count, array);
        return out;
    }
    std::vector<std::string> fieldNames(const DbTableInfo* record)
    {
        std::vector<std::string> out;
        for (const FieldSeen& f : fields(record)) out.push_back(f.name);
        return out;
    }

    std::vector<std::u16string> registered_;
};

// ---- over PostgreSQL: synonyms and the XML collection column ------------------

class PgRegistered : public RegisteredDetails {
protected:
    static void SetUpTestSuite()
    {
        if (!vxtest::HavePgServer()) return;
        database_ = new vxtest::PgDatabase("registered");
        const std::string db = database_->name();
        database_->run(
            "CREATE SCHEMA sales; CREATE SCHEMA \"Hr ß\";"
            "CREATE TABLE sales.customers(id int PRIMARY KEY, name text, code varchar(12));"
            "CREATE TABLE sales.notes(id int, body text);"
            "CREATE TABLE sales.empty(a int);"
            "CREATE TABLE \"Hr ß\".customers(staff_id int, \"Grüße\" text);"
            // SQL Server's synonym catalog.
            "CREATE SCHEMA sys; CREATE VIEW sys.synonyms AS SELECT * FROM (VALUES"
            " ('Clients', '[" + db + "].[sales].[customers]'), ('Staff', '[Hr ß].[customers]'),"
            " ('Remote', '[srv].[" + db + "].[sales].[notes]'), ('Broken', NULL), ('O''Brien', '[sales].[empty]'),"
            " ('Two' || chr(10) || 'Lines', '[sales].[notes]')) AS s(name, base_object_name);"
            // Oracle's, in the schema PUBLIC as Oracle spells it.
            "CREATE SCHEMA \"PUBLIC\"; CREATE VIEW \"PUBLIC\".\"ALL_SYNONYMS\" AS SELECT * FROM (VALUES"
            " ('sales', 'HR_EMP', 'Hr ß', 'customers'), ('sales', 'O''Brien', 'sales', 'notes'),"
            " ('PUBLIC', 'EVERYONE', 'sales', 'empty')) AS s(owner, synonym_name, table_owner, table_name);");
    }
    static void TearDownTestSuite()
    {
        delete database_;
        database_ = nullptr;
    }
    void SetUp() override
    {
        RegisteredDetails::SetUp();
        if (!database_) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    }
    DbServerHandle* logonAs(vxtest::TestProviderOptions options)
    {
        const std::u16string name = options.name;
        options.inner = u"MSDASQL";
        registerProvider(std::move(options));
        const std::u16string driver = PgDriverString(database_->name());
        const std::u16string user = FromUtf8(vxtest::PgEnv("VXDB_PG_USER", "postgres"));
        return logon({{u"Provider", name.c_str()}, {u"Extended Properties", driver.c_str()}, {u"User ID", user.c_str()}});
    }
    const DbTableInfo* synonym(const std::u16string& name, std::vector<std::u16string> qualifiers,
                               uint32_t type = TableType_Synonym)
    {
        return ownRecord(name, type, std::move(qualifiers));
    }
    std::vector<std::string> engineColumns(const std::string& schema, const std::string& table)
    {
        std::vector<std::string> out;
        for (const auto& row : database_->run("SELECT column_name FROM information_schema.columns WHERE table_schema = '" +
                                              schema + "' AND table_name = '" + table + "' ORDER BY ordinal_position"))
            out.push_back(row[0]);
        return out;
    }

    static vxtest::PgDatabase* database_;
};
vxtest::PgDatabase* PgRegistered::database_ = nullptr;

vxtest::TestProviderOptions SqlServerOptions()
{
    vxtest::TestProviderOptions options;
    options.name = u"SQLOLEDB";
    options.progId = u"SQLOLEDB.1";
    return options;
}

// Fault guarded: a SQL Server synonym's columns asked under the synonym's own
// name (none), or its base name split wrongly.
TEST_F(PgRegistered, SqlServerSynonymsReadTheirBaseTable)
{
    ASSERT_NE(logonAs(SqlServerOptions()), nullptr);
    const std::u16string db = FromUtf8(database_->name());
    struct Case {
        const char16_t* name;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {u"Clients", engineColumns("sales", "customers")},
        // Two parts keep the record's catalog; four ignore the server.
        {u"Staff", engineColumns("Hr ß", "customers")},
        {u"Remote", engineColumns("sales", "notes")},
        {u"O'Brien", engineColumns("sales", "empty")},
        // Nothing found: the synonym's own name, which has no columns.
        {u"Broken", {}},
        {u"Unknown", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldNames(synonym(c.name, {db, u"sales"})), c.expected) << ToUtf8(c.name);
    // Only synonyms are looked up on SQL Server.
    EXPECT_TRUE(fieldNames(synonym(u"Clients", {db, u"sales"}, TableType_Table)).empty());
}

// A logger bound at the start; it binds only at the process's first start.
class TracedPgRegistered : public PgRegistered {
protected:
    void SetUp() override
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), 31, false);
        PgRegistered::SetUp();
        if (!IsSkipped() && !IsLoggingLevelEnabled(30)) GTEST_SKIP() << "the logger was not bound at the first start";
    }
};

// Fault guarded: server text that starts a trace line of its own.
TEST_F(TracedPgRegistered, SynonymTracesEscapeControlCharacters)
{
    ASSERT_NE(logonAs(SqlServerOptions()), nullptr);
    const std::u16string db = FromUtf8(database_->name());
    EXPECT_EQ(fieldNames(synonym(u"Two\nLines", {db, u"sales"})), engineColumns("sales", "notes"));
    EXPECT_TRUE(fieldNames(synonym(u"Broken", {db, u"sales"})).empty());
    DbLogoffServer(handle_, nullptr);
    handle_ = nullptr;
    DbTerminate();  // the log is complete once the logger is unloaded
    const std::string log = settings_.log();
    EXPECT_NE(log.find("Synonym: Two\\x0ALines Base Table: [sales].[notes]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Two\nLines"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to find the corresponding base table for synonym Broken"), std::string::npos) << log;
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);  // for the fixture's end
}

// Fault guarded: an Oracle synonym read under its own name, or the owner
// condition lost.
TEST_F(PgRegistered, OracleSynonymsReadTheirBaseTable)
{
    vxtest::TestProviderOptions options;
    options.name = u"OraOLEDB.Oracle";
    options.progId = u"OraOLEDB.Oracle.1";
    // Oracle has schemas and no catalogs: a record's first qualifier is its owner.
    options.dataSourceProperties = {{u"Catalog Usage", Value::ofInt(0)}};
    ASSERT_NE(logonAs(std::move(options)), nullptr);
    EXPECT_EQ(fieldNames(synonym(u"HR_EMP", {u"sales"})), engineColumns("Hr ß", "customers"));
    EXPECT_EQ(fieldNames(synonym(u"O'Brien", {u"sales"})), engineColumns("sales", "notes"));
    // The owner must match when one is given; without one the name alone.
    EXPECT_TRUE(fieldNames(synonym(u"HR_EMP", {u"Hr ß"})).empty());
    EXPECT_EQ(fieldNames(synonym(u"EVERYONE", {u""})), engineColumns("sales", "empty"));
    // Every table is looked up; one that is no synonym keeps its own names.
    EXPECT_EQ(fieldNames(synonym(u"customers", {u"sales"}, TableType_Table)), engineColumns("sales", "customers"));
}

// The COLUMNS rowset of SQL Server with its 36th column, naming an XML
// column's schema collection.
vxtest::TestProviderOptions::ExtraColumns XmlCollectionColumns(const char16_t* lastName)
{
    vxtest::TestProviderOptions::ExtraColumns extra;
    for (int i = 28; i < 35; ++i) extra.columns.push_back({u"SS_EXTRA_" + FromUtf8(std::to_string(i)), adVarWChar});
    extra.columns.push_back({lastName, adVarWChar});
    extra.values = [](const std::vector<Value>& row) {
        std::vector<Value> values(7, Value::null());
        values.push_back(row.at(3).text == u"code" ? T(u"dbo.OrderSchema") : T(u""));
        return values;
    };
    return extra;
}

// Fault guarded: an XML column of SQL Server read as plain text, or another
// provider's 36th column taken for SQL Server's.
TEST_F(PgRegistered, SqlServerXmlColumnsAreMarked)
{
    vxtest::TestProviderOptions options = SqlServerOptions();
    options.schemaExtraColumns[adSchemaColumns] = XmlCollectionColumns(u"SS_XML_SCHEMACOLLECTIONNAME");
    ASSERT_NE(logonAs(std::move(options)), nullptr);
    const DbTableInfo* customers = ownRecord(u"customers", TableType_Table, {FromUtf8(database_->name()), u"sales"});
    const auto fieldsOf = typedFields(customers);
    ASSERT_EQ(fieldsOf.size(), 3u);
    // The XML type is read as text without the wide-text flag that varchar has.
    EXPECT_EQ(fieldsOf[2], std::make_tuple(std::string("code"), uint32_t{stringValue}, uint32_t{0}));
    EXPECT_EQ(std::get<2>(fieldsOf[1]), 2u);  // name: wide text, not in a collection
}

TEST_F(PgRegistered, SqlServersColumnOfAnotherNameIsNotRead)
{
    vxtest::TestProviderOptions options = SqlServerOptions();
    options.schemaExtraColumns[adSchemaColumns] = XmlCollectionColumns(u"ss_xml_schemacollectionname");
    ASSERT_NE(logonAs(std::move(options)), nullptr);
    const auto fieldsOf = typedFields(ownRecord(u"customers", TableType_Table, {FromUtf8(database_->name()), u"sales"}));
    ASSERT_EQ(fieldsOf.size(), 3u);
    EXPECT_EQ(std::get<2>(fieldsOf[2]), 2u);
}

TEST_F(PgRegistered, OtherProvidersCollectionColumnIsNotRead)
{
    vxtest::TestProviderOptions options;
    options.name = u"MSDASQLXML";
    options.progId = u"MSDASQLXML.1";
    options.schemaExtraColumns[adSchemaColumns] = XmlCollectionColumns(u"SS_XML_SCHEMACOLLECTIONNAME");
    ASSERT_NE(logonAs(std::move(options)), nullptr);
    const auto fieldsOf = typedFields(ownRecord(u"customers", TableType_Table, {FromUtf8(database_->name()), u"sales"}));
    ASSERT_EQ(fieldsOf.size(), 3u);
    EXPECT_EQ(std::get<2>(fieldsOf[2]), 2u);
}

// ---- over SQLite: rowsets a test gives ------------------------------------------

class GivenDetails : public RegisteredDetails {
protected:
    DbServerHandle* logonGiven(const char16_t* name, std::vector<dbprov::Property> properties,
                               std::map<SchemaEnum, std::vector<std::vector<Value>>> rows,
                               const char* sql = "CREATE TABLE t(v INTEGER)")
    {
        vxtest::TestProviderOptions options;
        options.name = name;
        options.progId = std::u16string(name) + u".1";
        // Providers of the ODBC kind reach the file through the SQLite3 ODBC driver.
        const bool odbc = std::u16string_view(name).starts_with(u"MSDASQL");
        options.inner = odbc ? u"MSDASQL" : u"SQLite";
        options.dataSourceProperties = std::move(properties);
        options.schemaRows = std::move(rows);
        options.plainRowsAsRecords = true;
        registerProvider(std::move(options));
        const std::string path = settings_.dir().file("given" + std::to_string(++files_) + ".db");
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        if (odbc) {
            const std::u16string driver = u"Driver=SQLite3 Test;Database=" + FromUtf8(path);
            return logon({{u"Provider", name}, {u"Extended Properties", driver.c_str()}});
        }
        return logon({{u"Provider", name}, {u"Data Source", FromUtf8(path).c_str()}});
    }
    // A PROCEDURE_PARAMETERS row of procedure calc in main.dbo.
    static std::vector<Value> Parameter(const char16_t* schema, const char16_t* name, int64_t oledbDirection,
                                        int64_t dataType, const char16_t* typeName, bool nullable = true,
                                        const char16_t* defaultText = nullptr)
    {
        return {T(u"main"), T(schema), T(u"calc"), T(name), I(1), I(oledbDirection), B(defaultText != nullptr),
                T(defaultText), B(nullable), I(dataType), I(40), Value::null(), Value::null(), Value::null(),
                T(u""), T(typeName), T(typeName)};
    }
    int files_ = 0;
};

const std::vector<dbprov::Property> WITH_SCHEMAS = {{u"Catalog Usage", Value::ofInt(1)},
                                                    {u"Schema Usage", Value::ofInt(1)}};

// Fault guarded: money and decimal parameters that a provider reports by
// their storage read as that storage; SQL Server rows of another schema lost.
TEST_F(GivenDetails, TypeNamesCorrectReportedTypes)
{
    ASSERT_NE(logonGiven(u"SQLOLEDB", WITH_SCHEMAS,
                         {{adSchemaProcedureParameters,
                           {Parameter(u"dbo", u"@price", 1, adNumeric, u"money"),
                            Parameter(u"dbo", u"@cash", 1, adNumeric, u"Currency"),
                            Parameter(u"dbo", u"@ratio", 1, adBinary, u"decimal"),
                            Parameter(u"dbo", u"@rate", 1, adVarBinary, u"NUMERIC"),
                            Parameter(u"dbo", u"@plain", 1, adNumeric, u"int"),
                            Parameter(u"other", u"@elsewhere", 3, adInteger, u"int"),
                            Parameter(u"dbo", u"@strange", 9, adInteger, u"int")}}}),
              nullptr);
    const DbTableInfo* calc = ownRecord(u"calc", TableType_StoredProc, {u"main", u"dbo"});
    EXPECT_EQ(parameters(calc), (std::vector<ParameterSeen>{{"@price", 1, currencyValue, "-", true},
                                                            {"@cash", 1, currencyValue, "-", true},
                                                            {"@ratio", 1, decimalValue, "-", true},
                                                            {"@rate", 1, decimalValue, "-", true},
                                                            {"@plain", 1, decimalValue, "-", true},
                                                            {"@elsewhere", 2, int32sValue, "-", true}}));
}

TEST_F(GivenDetails, OtherProvidersCompareTheSchemaBack)
{
    ASSERT_NE(logonGiven(u"MSDASQLGIVEN", WITH_SCHEMAS,
                         {{adSchemaProcedureParameters, {Parameter(u"dbo", u"@here", 1, adInteger, u"int"),
                                                         Parameter(u"other", u"@elsewhere", 1, adInteger, u"int")}}}),
              nullptr);
    const DbTableInfo* calc = ownRecord(u"calc", TableType_StoredProc, {u"main", u"dbo"});
    EXPECT_EQ(parameters(calc), (std::vector<ParameterSeen>{{"@here", 1, int32sValue, "-", true}}));
}

class SybaseRule : public GivenDetails {
protected:
    std::vector<ParameterSeen> bitParameters(const char16_t* provider, const char16_t* dbms)
    {
        std::vector<dbprov::Property> properties = WITH_SCHEMAS;
        properties.push_back({u"DBMS Name", Value::ofText(dbms)});
        properties.push_back({u"DBMS Version", Value::ofText(u"12.5.0")});
        EXPECT_NE(logonGiven(provider, properties,
                             {{adSchemaProcedureParameters, {Parameter(u"dbo", u"@flag", 1, adBoolean, u"bit", true),
                                                             Parameter(u"dbo", u"@n", 1, adInteger, u"int", true)}}}),
                  nullptr);
        return parameters(ownRecord(u"calc", TableType_StoredProc, {u"main", u"dbo"}));
    }
};

// Fault guarded: the Sybase rule for bit parameters applied to other
// databases or providers, or not at all.
TEST_F(SybaseRule, BitParametersOfSybaseOverOdbcAreNotNullable)
{
    EXPECT_EQ(bitParameters(u"MSDASQLSYB", u"Sybase SQL Server"),
              (std::vector<ParameterSeen>{{"@flag", 1, booleanValue, "-", false}, {"@n", 1, int32sValue, "-", true}}));
}

TEST_F(SybaseRule, OtherDatabasesKeepTheirNullability)
{
    EXPECT_EQ(bitParameters(u"MSDASQLOTHER", u"Informix"),
              (std::vector<ParameterSeen>{{"@flag", 1, booleanValue, "-", true}, {"@n", 1, int32sValue, "-", true}}));
}

TEST_F(SybaseRule, OtherProvidersKeepTheirNullability)
{
    EXPECT_EQ(bitParameters(u"SQLOLEDB", u"Sybase SQL Server"),
              (std::vector<ParameterSeen>{{"@flag", 1, booleanValue, "-", true}, {"@n", 1, int32sValue, "-", true}}));
}

// Fault guarded: a default cut at a fixed buffer size, or a default that does
// not convert handed out as a value.
TEST_F(GivenDetails, DefaultsOfEveryLength)
{
    const std::u16string longText(300, u'x');
    const std::u16string longNumber = u"1234567890123456789012345678.5";
    ASSERT_NE(logonGiven(u"SQLOLEDB", WITH_SCHEMAS,
                         {{adSchemaProcedureParameters,
                           {Parameter(u"dbo", u"@note", 1, adLongVarWChar, u"ntext", true, longText.c_str()),
                            Parameter(u"dbo", u"@name", 1, adVarWChar, u"nvarchar", true, longText.c_str()),
                            Parameter(u"dbo", u"@n", 1, adInteger, u"int", true, u"42"),
                            Parameter(u"dbo", u"@bad", 1, adInteger, u"int", true, u"abc"),
                            Parameter(u"dbo", u"@big", 1, adNumeric, u"numeric", true, longNumber.c_str())}}}),
              nullptr);
    const std::vector<ParameterSeen> got = parameters(ownRecord(u"calc", TableType_StoredProc, {u"main", u"dbo"}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].defaultText, ToUtf8(longText));
    EXPECT_EQ(got[1].defaultText, ToUtf8(longText));
    EXPECT_EQ(got[2].defaultText, "42");
    EXPECT_EQ(got[3].defaultText, "-");
    EXPECT_NE(got[4].defaultText, "-");
}

// Fault guarded: rows that do not follow each other as promised grouped into
// the wrong index or key.
TEST_F(GivenDetails, GroupingFollowsTheRowOrder)
{
    auto index = [](const char16_t* name, bool primary, int64_t ordinal, const char16_t* column) {
        return std::vector<Value>{T(u"main"), Value::null(), T(u"t"), T(u"main"), Value::null(), T(name),
                                  B(primary), B(true), B(false), I(1), Value::null(), Value::null(),
                                  Value::null(), B(false), B(true), I(4), I(ordinal), T(column)};
    };
    ASSERT_NE(logonGiven(u"SQLOLEDB", {},
                         {{adSchemaIndexes,
                           {index(u"pk", true, 1, u"a"), index(u"pk", true, 2, u"b"), index(u"ix", false, 0, u"z"),
                            index(u"late", false, 2, u"d"), index(u"late", false, 1, u"c")}}}),
              nullptr);
    const auto got = indexes(ownRecord(u"t", TableType_Table, {u"main"}));
    EXPECT_EQ(got.at("pk"), (vxtest::IndexSeen{true, true, {"a", "b"}}));
    // The position-2 row came first and found no index of its name to continue.
    EXPECT_EQ(got.at("late"), (vxtest::IndexSeen{false, true, {"c"}}));
    EXPECT_EQ(got.count("ix"), 0u);
}

TEST_F(GivenDetails, KeyWithoutItsFirstRowFails)
{
    auto key = [](int64_t ordinal) {
        return std::vector<Value>{T(u"main"), Value::null(), T(u"p"), T(u"id"), Value::null(), Value::null(),
                                  T(u"main"), Value::null(), T(u"c"), T(u"pid"), Value::null(), Value::null(),
                                  I(ordinal), T(u"NO ACTION"), T(u"NO ACTION"), T(u"pk_p"), T(u"fk_c")};
    };
    ASSERT_NE(logonGiven(u"SQLOLEDB", {}, {{adSchemaForeignKeys, {key(2), key(1)}}}), nullptr);
    uint32_t count = 0;
    DbForeignKeyInfo** keys = nullptr;
    vxtest::DetailErrors errors;
    EXPECT_EQ(DbGetForeignKeyInfo(handle_, nullptr, nullptr, &count, &keys, &errors.info), 11u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(keys, nullptr);
    EXPECT_EQ(errors.info, nullptr);
}

// Fault guarded: a column a provider lists twice handed out twice, columns
// left in the provider's order, or one column of an unknown type losing the
// others.
TEST_F(GivenDetails, ColumnsOnceInOrdinalOrder)
{
    auto column = [](const char16_t* name, int64_t ordinal, int64_t type, const char16_t* description) {
        std::vector<Value> row(28, Value::null());
        row[0] = T(u"main");
        row[2] = T(u"t");
        row[3] = T(name);
        row[6] = I(ordinal);
        row[9] = I(0);
        row[11] = I(type);
        row[13] = I(20);
        row[27] = T(description);
        return row;
    };
    ASSERT_NE(logonGiven(u"SQLOLEDB", {},
                         {{adSchemaColumns,
                           {column(u"c", 3, adVarWChar, u"third"), column(u"a", 1, adInteger, u"first"),
                            column(u"odd", 2, 9999, u"unknown type"), column(u"a", 4, adInteger, u"again"),
                            column(u"b", 2, adDouble, u"second"), column(u"x", 1, adInteger, u"other table")}}}),
              nullptr);
    uint32_t count = 0;
    DbFieldInfo** array = nullptr;
    vxtest::DetailErrors errors;
    ASSERT_EQ(DbFetchTableFields(handle_, ownRecord(u"t", TableType_Table, {u"main"}), 0, nullptr, nullptr, &count,
                                 &array, &errors.info),
              0u)
        << errors.text();
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < count; ++i) seen.push_back(vxtest::Utf8(array[i]->name) + "/" + vxtest::Utf8(array[i]->description));
    DbFreeFieldList(count, array);
    // "x" is in t too: the given rows stand for one table whatever is asked.
    EXPECT_EQ(seen, (std::vector<std::string>{"a/first", "x/other table", "b/second", "c/third"}));
}

// Fault guarded: a custom-fields table without rows failing instead of
// answering that it has no fields.
TEST_F(GivenDetails, CustomFieldsComeFromTheRows)
{
    ASSERT_NE(logonGiven(u"EXOLEDB", {}, {},
                         "CREATE TABLE mail(subject TEXT, sender TEXT); INSERT INTO mail VALUES ('hi', 'me');"
                         "CREATE TABLE quiet(a TEXT);"),
              nullptr);
    EXPECT_EQ(fieldNames(ownRecord(u"mail", TableType_Table, {u"main"})),
              (std::vector<std::string>{"subject", "sender"}));
    EXPECT_TRUE(fieldNames(ownRecord(u"quiet", TableType_Table, {u"main"})).empty());
}

}  // namespace
