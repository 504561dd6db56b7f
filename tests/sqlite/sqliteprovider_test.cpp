/*
 * Runs the SQLite provider from lookup and opening through commands, parameters, results and
 * errors to cancelling and closing. Most tests prepare a file with the raw SQLite library, open it
 * through the provider and compare rows as tagged strings, while others work in memory. Failures
 * arrive as ProviderError, which a helper turns into a result code and, on request, a copy holding
 * the engine's own records. Tests of cancelling and locking add a second thread or a second raw
 * connection, and these must be joined, rolled back or closed before the final checks.
 */
#include <atomic>
#include <thread>

#include "sqlitetestutil.h"
#include "tamlib/strconv.h"

using namespace dbprov;
using namespace sqlitetest;

namespace {

// SetUp only chooses a path and creates no file. Tests that need a file to be missing rely on
// this; the others create it through RawExec or by opening it.
class SqliteProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("test.db");
    }
    vxtest::ScratchDir dir;
    std::string path;
};

// Gives S_OK when nothing is thrown and lets exceptions of other types pass on to googletest. out
// is written only when a ProviderError arrives, so a variable used for several calls keeps the
// previous error if a later call succeeds.
HRESULT ErrorOf(const std::function<void()>& f, ProviderError* out = nullptr)
{
    try {
        f();
    } catch (const ProviderError& e) {
        if (out) *out = e;
        return e.hr();
    }
    return S_OK;
}

TEST_F(SqliteProvider, IsRegisteredUnderItsNameAndProgramId)
{
    auto byName = FindProvider(u"SQLite");
    // The spelling differs in case from the program id "SQLite.1", so the lookup has to ignore
    // case. Both lookups must return the same provider object.
    auto byProgId = FindProvider(u"sqlite.1");
    ASSERT_NE(byName, nullptr);
    ASSERT_NE(byProgId, nullptr);
    EXPECT_EQ(byName->progId, u"SQLite.1");
    EXPECT_EQ(byName.get(), byProgId.get());
}

TEST_F(SqliteProvider, ReadOnlyModeNeverCreatesAMissingFile)
{
    ProviderError error(S_OK, {});
    EXPECT_EQ(ErrorOf([&] { OpenSqlite(path, u"Read"); }, &error), E_FAIL);
    ASSERT_EQ(error.records().size(), 1u);
    EXPECT_EQ(error.records()[0].source, u"SQLite");
    // The low byte of an extended SQLite code is its primary code, so the mask accepts any
    // variant. For example SQLITE_CANTOPEN_ISDIR is 526, and 526 & 0xFF is 14, SQLITE_CANTOPEN.
    EXPECT_EQ(error.records()[0].nativeError & 0xFF, SQLITE_CANTOPEN);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The mode may be given as a number as well; 1 has to behave like "Read".
    EXPECT_EQ(ErrorOf([&] { OpenSqlite(path, u"1"); }), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Read-write mode makes a new database.
    auto ds = OpenSqlite(path, u"ReadWrite");
    ASSERT_TRUE(ds);
    EXPECT_TRUE(ds->isOpen());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SqliteProvider, ReadOnlyModeRefusesWrites)
{
    RawExec(path, "CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (1);");
    // A mode may join several flags with a bar. The sharing flag must not weaken the read-only
    // part.
    auto ds = OpenSqlite(path, u"Read|Share Deny None");
    ProviderError error(S_OK, {});
    EXPECT_EQ(ErrorOf([&] { Execute(*ds, u"INSERT INTO t VALUES (2)"); }, &error), DB_SEC_E_PERMISSIONDENIED);
    EXPECT_EQ(error.records().at(0).nativeError & 0xFF, SQLITE_READONLY);
    // Reading still works after the refused write, and the count shows that the row was not added.
    auto s = Execute(*ds, u"SELECT count(*) FROM t");
    EXPECT_EQ(ReadRows(*s), (Rows{{"i:1"}}));
}

TEST_F(SqliteProvider, BadDataSourcesAndModesAreRefused)
{
    std::string notDb = dir.file("junk.db");
    RawExec(dir.file("other.db"), "CREATE TABLE x(a)");
    FILE* f = std::fopen(notDb.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("this is not a database file, only some text long enough to fill a header", f);
    std::fclose(f);
    ProviderError error(S_OK, {});
    EXPECT_NE(ErrorOf([&] { OpenSqlite(notDb); }, &error), S_OK);
    // SQLite looks at a file's header only when it first reads the file, so the provider has to
    // read during open for the error to appear here and not at the first command.
    EXPECT_EQ(error.records().at(0).nativeError & 0xFF, SQLITE_NOTADB);

    auto ds = FindProvider(u"SQLite")->create();
    // The same keys are filled step by step so that each call has one thing wrong: no data source,
    // then an empty one, then a usable path with an unknown mode. The path must be set before the
    // mode is tested, or the earlier error would hide the later one.
    ConnectionKeys keys;
    EXPECT_EQ(ErrorOf([&] { ds->open(keys); }), E_INVALIDARG);
    keys.set(u"Data Source", u"");
    EXPECT_EQ(ErrorOf([&] { ds->open(keys); }), E_INVALIDARG);
    keys.set(u"Data Source", TamLib500::FromUtf8(path));
    keys.set(u"Mode", u"Sideways");
    EXPECT_EQ(ErrorOf([&] { ds->open(keys); }), E_INVALIDARG);
    // After the refused attempts the object still counts as closed, and asking it for a command
    // gives the closed-object error.
    EXPECT_FALSE(ds->isOpen());
    EXPECT_EQ(ErrorOf([&] { ds->createCommand(); }), adErrObjectClosed);
}

TEST_F(SqliteProvider, OpensMemoryDatabasesAndUnicodePaths)
{
    auto mem = OpenSqlite(":memory:");
    auto s = Execute(*mem, u"SELECT 40 + 2");
    EXPECT_EQ(ReadRows(*s), (Rows{{"i:42"}}));

    // The name holds characters outside ASCII and the raw library creates the file from UTF-8. The
    // provider gets the name as UTF-16 and has to arrive at the same file.
    std::string unicodePath = dir.file("顧客-é.db");
    RawExec(unicodePath, "CREATE TABLE t(a); INSERT INTO t VALUES ('ß');");
    auto ds = OpenSqlite(unicodePath, u"Read");
    auto rows = Execute(*ds, u"SELECT a FROM t");
    EXPECT_EQ(ReadRows(*rows), (Rows{{"t:ß"}}));
}

TEST_F(SqliteProvider, NamesThatLookLikeUrisStayFileNames)
{
    // The engine's build reads "file:" names as URIs with options; a data
    // source is always a file name.
    std::filesystem::path start = std::filesystem::current_path();
    // The name must begin with "file:" to be mistaken for a URI, so no directory can be put before
    // it. The working directory is moved to the scratch directory instead and set back afterwards.
    std::filesystem::current_path(dir.path());
    auto ds = OpenSqlite("file:uri.db?mode=memory", u"ReadWrite");
    Execute(*ds, u"CREATE TABLE t(a)");
    ds.reset();
    std::filesystem::current_path(start);
    // Read as a URI, mode=memory would give a database in memory and leave no file. A file bearing
    // the whole text as its name shows that it was taken literally.
    EXPECT_TRUE(std::filesystem::exists(dir.file("file:uri.db?mode=memory")));
}

TEST_F(SqliteProvider, FilesFromOutsideCannotReachUnsafeEngineFeatures)
{
    auto ds = OpenSqlite(path);
    EXPECT_EQ(ReadRows(*Execute(*ds, u"PRAGMA trusted_schema")), (Rows{{"i:0"}}));
    // Handing the full-text engine a tokenizer by address is refused.
    EXPECT_EQ(ErrorOf([&] { Execute(*ds, u"SELECT fts3_tokenizer('simple', x'0000000000000000')"); }),
              DB_E_ERRORSINCOMMAND);
    // So is writing the schema table by hand.
    Execute(*ds, u"PRAGMA writable_schema = ON");
    EXPECT_NE(ErrorOf([&] { Execute(*ds, u"UPDATE sqlite_schema SET sql = 'x'"); }), S_OK);
    // The file's own views may not reach a virtual table that is not known
    // to be harmless; the table itself stays usable directly.
    RawExec(dir.file("view.db"),
            "CREATE VIRTUAL TABLE f USING fts4(x); INSERT INTO f VALUES ('a'); CREATE VIEW v AS SELECT count(*) FROM f");
    // The same full-text table is reached in two ways: through the view stored in the file, which
    // is refused, and by a statement given directly, which returns its one row.
    auto other = OpenSqlite(dir.file("view.db"));
    EXPECT_EQ(ErrorOf([&] { Execute(*other, u"SELECT * FROM v"); }), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(ReadRows(*Execute(*other, u"SELECT count(*) FROM f")), (Rows{{"i:1"}}));
}

TEST_F(SqliteProvider, InitialisationAndDataSourceProperties)
{
    auto ds = FindProvider(u"SQLite")->create();
    ConnectionKeys keys;
    keys.set(u"Data Source", TamLib500::FromUtf8(path));
    keys.set(u"Mode", u"3");
    // Called before open, so these values come from the keys alone. Mode is given as the text "3"
    // and has to come back as the number 3.
    auto init = ds->initProperties(keys);
    // Returns a pointer into the vector passed in, or null if the name is absent. The vector must
    // outlive the pointer, which is why init and props are kept in variables.
    auto find = [](const std::vector<Property>& props, std::u16string_view name) -> const Value* {
        for (const Property& p : props)
            if (p.name == name) return &p.value;
        return nullptr;
    };
    ASSERT_TRUE(find(init, u"Data Source"));
    EXPECT_EQ(find(init, u"Data Source")->text, TamLib500::FromUtf8(path));
    ASSERT_TRUE(find(init, u"Prompt"));
    EXPECT_EQ(find(init, u"Mode")->i, 3);

    ds->open(keys);
    auto props = ds->dataSourceProperties();
    struct Expected {
        const char16_t* name;
        Value::Kind kind;
        int64_t i;
    };
    // Booleans are compared through the same integer field as numbers, with 1 for true.
    for (const Expected& e : {Expected{u"Catalog Usage", Value::Kind::Int, 7}, {u"Schema Usage", Value::Kind::Int, 0},
                              {u"Catalog Location", Value::Kind::Int, 1},
                              {u"Quoted Catalog Names", Value::Kind::Bool, 1}, {u"SQL Support", Value::Kind::Int, 0x13}}) {
        const Value* v = find(props, e.name);
        ASSERT_TRUE(v) << TamLib500::ToUtf8(e.name);
        EXPECT_EQ(v->kind, e.kind);
        EXPECT_EQ(v->i, e.i);
    }
    EXPECT_EQ(find(props, u"DBMS Name")->text, u"SQLite");
    // Taken from the linked library, so a newer SQLite does not break the test.
    EXPECT_EQ(find(props, u"DBMS Version")->text, TamLib500::FromUtf8(sqlite3_libversion()));
    EXPECT_EQ(find(props, u"Data Source Name")->text, TamLib500::FromUtf8(path));
    EXPECT_EQ(find(props, u"Server Name")->text, TamLib500::FromUtf8(path));
    // Escape clauses ({fn ...}, {d ...}) are not understood by the engine.
    EXPECT_EQ(find(props, u"SQL Support")->i & 0x100, 0);
}

TEST_F(SqliteProvider, DeclaredTypesDescribeColumnsAndConvertValues)
{
    // The first row holds values that fit their declared types, the second NULL wherever that is
    // allowed, and the third values that mostly do not fit. SQLite accepts the third row because a
    // declared type only suggests how to store a value.
    RawExec(path,
            "CREATE TABLE t(i INTEGER NOT NULL, r REAL, tx TEXT, vc VARCHAR(10), n NUMERIC(10,2), b BLOB, "
            "bo BOOLEAN, d DATE, dt DATETIME, ts TIMESTAMP, tm TIME, u);"
            "INSERT INTO t VALUES (7, 2.5, 'text', 'short', 12.25, x'00ff', 1, '2024-02-29', "
            "'2024-01-31 12:00:00', '1899-12-29 12:00:00', '06:00:00', 'any');"
            "INSERT INTO t VALUES (8, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
            "INSERT INTO t VALUES (9, 3, 42, 'x', 5, 'abc', 'false', 2460341.5, 'not a date', 2451544.5, '', x'01');");
    auto ds = OpenSqlite(path);
    // The order matters for the column "u", which has no declared type. Row 7 comes first, so its
    // text 'any' fixes the column as text, although row 9 holds a blob there.
    auto s = Execute(*ds, u"SELECT * FROM t ORDER BY i");
    struct Col {
        const char16_t* name;
        DataTypeEnum type;
        int64_t size;
        uint8_t precision;
        int8_t scale;
        bool isLong;
        bool nullable;
    };
    const Col expected[] = {
        {u"i", adBigInt, 8, 19, 0, false, false},
        {u"r", adDouble, 8, 15, 0, false, true},
        {u"tx", adLongVarWChar, 0x3FFFFFFF, 0, 0, true, true},
        {u"vc", adVarWChar, 10, 0, 0, false, true},
        {u"n", adNumeric, 19, 10, 2, false, true},
        {u"b", adLongVarBinary, 0x7FFFFFFF, 0, 0, true, true},
        {u"bo", adBoolean, 2, 1, 0, false, true},
        {u"d", adDBDate, 6, 10, 0, false, true},
        {u"dt", adDBTimeStamp, 16, 23, 3, false, true},
        {u"ts", adDBTimeStamp, 16, 23, 3, false, true},
        {u"tm", adDBTime, 6, 8, 0, false, true},
        // No declared type: typed from the first value.
        {u"u", adLongVarWChar, 0x3FFFFFFF, 0, 0, true, true},
    };
    // Fatal, because the loop indexes the columns by the position in expected.
    ASSERT_EQ(s->columns().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ColumnInfo& c = s->columns()[i];
        // Adds the column's name to any failure message inside the loop.
        SCOPED_TRACE(TamLib500::ToUtf8(expected[i].name));
        EXPECT_EQ(c.name, expected[i].name);
        EXPECT_EQ(c.type, expected[i].type);
        EXPECT_EQ(c.definedSize, expected[i].size);
        EXPECT_EQ(c.precision, expected[i].precision);
        EXPECT_EQ(c.scale, expected[i].scale);
        EXPECT_EQ((c.flags & DBCOLUMNFLAGS_ISLONG) != 0, expected[i].isLong);
        EXPECT_EQ((c.flags & DBCOLUMNFLAGS_ISNULLABLE) != 0, expected[i].nullable);
    }
    Rows rows = ReadRows(*s);
    ASSERT_EQ(rows.size(), 3u);
    // 2024-02-29 is OLE day 45351; 29 Dec 1899 12:00 is -1.5 (the fraction counts away from zero).
    EXPECT_EQ(rows[0], (std::vector<std::string>{"i:7", "d:2.5", "t:text", "t:short", "dec:12.25", "x:00ff", "b:1",
                                                 "date:45351", "date:45322.5", "date:-1.5", "date:0.25", "t:any"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"i:8", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                                                 "NULL", "NULL", "NULL"}));
    // Values the declared type does not describe keep what is stored: a Julian
    // day number is a date, a text that is no date stays a text.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"i:9", "d:3", "t:42", "t:x", "dec:5", "x:616263", "b:0", "date:45323",
                                                 "t:not a date", "date:36526", "t:", "x:01"}));
}

TEST_F(SqliteProvider, ExpressionColumnsAreTypedFromTheirFirstValue)
{
    auto ds = OpenSqlite(":memory:");
    auto s = Execute(*ds, u"SELECT 1 + 1 AS a, 2.5 AS b, 'x' AS c, NULL AS d, x'01' AS e");
    // Expressions have no declared type, so the value in the first row decides. NULL tells nothing
    // and falls back to long text, as does a result with no rows, checked below.
    const DataTypeEnum types[] = {adBigInt, adDouble, adLongVarWChar, adLongVarWChar, adLongVarBinary};
    ASSERT_EQ(s->columns().size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(s->columns()[i].type, types[i]) << i;
    EXPECT_EQ(ReadRows(*s), (Rows{{"i:2", "d:2.5", "t:x", "NULL", "x:01"}}));
    auto empty = Execute(*ds, u"SELECT 1 AS a WHERE 0");
    ASSERT_EQ(empty->columns().size(), 1u);
    EXPECT_EQ(empty->columns()[0].type, adLongVarWChar);
    EXPECT_FALSE(empty->next());
}

TEST_F(SqliteProvider, UnicodeTextAndBlobsRoundTrip)
{
    RawExec(path, "CREATE TABLE t(id INTEGER, name TEXT, data BLOB)");
    auto ds = OpenSqlite(path);
    const std::u16string names[] = {u"é", u"ß", u"顧客", u"Grüße 顧客 😀", u""};
    auto cmd = ds->createCommand();
    // The text is set once and the command is run five times with new values, so one execution
    // must leave nothing behind that upsets the next.
    cmd->setText(CommandKind::Text, u"INSERT INTO t VALUES (?, ?, ?)");
    for (size_t i = 0; i < std::size(names); ++i) {
        Value blob;
        blob.kind = Value::Kind::Bytes;
        blob.bytes.assign(i, static_cast<uint8_t>(0xA0 + i));  // the first is a zero-length blob
        auto r = cmd->execute(std::vector<Value>{Value::ofInt(static_cast<int64_t>(i)), Value::ofText(names[i]), blob});
        EXPECT_TRUE(r->columns().empty());
        EXPECT_EQ(r->rowsAffected(), 1);
    }
    // id >= 0 is true for each inserted row, so all five come back whatever the parameter matches.
    // The parameter is there to be bound next to an OR without changing the result.
    auto s = Execute(*ds, u"SELECT name, data, length(name) FROM t WHERE name = ? OR id >= 0 ORDER BY id",
                 {Value::ofText(u"顧客")});
    Cell c;
    for (size_t i = 0; i < std::size(names); ++i) {
        ASSERT_TRUE(s->next());
        s->cell(0, c);
        ASSERT_EQ(c.kind, Cell::Kind::Text8);
        // The length is passed explicitly, as the cell gives a pointer and a count of bytes. This
        // covers the empty string too.
        EXPECT_EQ(TamLib500::FromUtf8(std::string_view(static_cast<const char*>(c.s.p), c.s.n)), names[i]);
        s->cell(1, c);
        ASSERT_EQ(c.kind, Cell::Kind::Bytes) << "an empty blob is a value, not NULL";
        // The blob written for row i has i bytes: none for row 0, then A1, then A2 A2, and so on.
        EXPECT_EQ(c.s.n, i);
    }
    EXPECT_FALSE(s->next());
    // The engine counts characters: the text was stored as UTF-8, not as mangled bytes.
    auto len = Execute(*ds, u"SELECT length(name) FROM t WHERE id = 3");
    // The text of row 3 has 10 characters. It takes 11 UTF-16 units, because the emoji needs two,
    // and 19 bytes in UTF-8, so a count of either kind would show here.
    EXPECT_EQ(ReadRows(*len), (Rows{{"i:10"}}));
}

TEST_F(SqliteProvider, ParametersAreDescribedAndBound)
{
    auto ds = OpenSqlite(":memory:");
    auto cmd = ds->createCommand();
    cmd->setText(CommandKind::Text, u"SELECT ?, :name, @x; SELECT :last");
    auto params = cmd->describeParameters();
    // Parameters are counted over the whole batch: three in the first statement and one in the
    // second. A plain question mark has no name, while the others keep their leading sign as part
    // of it.
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].name, u"");
    EXPECT_EQ(params[1].name, u":name");
    EXPECT_EQ(params[2].name, u"@x");
    EXPECT_EQ(params[3].name, u":last");
    for (const auto& p : params) {
        EXPECT_EQ(p.direction, adParamInput);
        EXPECT_EQ(p.type, adVariant);
    }

    Value cy;
    cy.kind = Value::Kind::Currency;
    cy.i = 123456;  // 12.3456
    // A decimal keeps its sign apart from its digits: 1250 with scale 2 is 12.50, and the sign
    // field makes it negative.
    Value dec;
    dec.kind = Value::Kind::Decimal;
    dec.dec.scale = 2;
    dec.dec.sign = DECIMAL_NEG;
    dec.dec.Lo64 = 1250;  // -12.50
    // Numbered parameters can be used more than once, so nine values fill ten columns, with ?1
    // appearing twice.
    cmd->setText(CommandKind::Text,
                 u"SELECT typeof(?1), ?1, ?2, ?3, ?4, ?5, ?6, ?7, typeof(?8), ?9");
    auto s = cmd->execute(std::vector<Value>{Value::null(), Value::ofInt(-5), Value::ofDouble(0.5),
                                             Value::ofBool(true), Value::ofDate(45351.0), Value::ofDate(45322.75),
                                             cy, Value(), dec});
    // A whole date is bound as a date alone, and 45322.75 gains the time 18:00:00 from its
    // fraction. A boolean becomes 1, and an empty Value is bound as NULL just like Value::null().
    // Currency and decimal arrive as floating point, so 12.3456 prints as 12.345599999999999.
    EXPECT_EQ(ReadRows(*s), (Rows{{"t:null", "NULL", "i:-5", "d:0.5", "i:1", "t:2024-02-29", "t:2024-01-31 18:00:00",
                                   "d:12.345599999999999", "t:null", "d:-12.5"}}));

    cmd->setText(CommandKind::Text, u"SELECT ?, ?");
    // Two parameters and one value: the missing one is an error and is not quietly taken as NULL.
    EXPECT_EQ(ErrorOf([&] { cmd->execute(std::vector<Value>{Value::ofInt(1)}); }), DB_E_PARAMNOTOPTIONAL);
    // A billion days lies far beyond the year 9999, where OLE dates end at 2958465.
    EXPECT_EQ(ErrorOf([&] { cmd->execute(std::vector<Value>{Value::ofDate(1e9), Value::ofInt(1)}); }),
              DISP_E_OVERFLOW);
    Value badScale = dec;
    // A DECIMAL allows a scale of at most 28.
    badScale.dec.scale = 40;
    EXPECT_EQ(ErrorOf([&] { cmd->execute(std::vector<Value>{badScale, Value::ofInt(1)}); }), E_INVALIDARG);
}

TEST_F(SqliteProvider, SeveralStatementsGiveSeveralResults)
{
    RawExec(path, "CREATE TABLE t(a INTEGER)");
    auto ds = OpenSqlite(path);
    // The batch gives four results: a query, an insert, a query and a create. Comments and the
    // empty statement between two semicolons produce none.
    auto s = Execute(*ds, u"SELECT 1 AS one; INSERT INTO t VALUES (1), (2); -- a comment\n"
                      u"SELECT a FROM t ORDER BY a; ; CREATE TABLE u(b); /* trailing */");
    ASSERT_EQ(s->columns().size(), 1u);
    EXPECT_EQ(s->columns()[0].name, u"one");
    // A result with columns reports -1, so 0 and 2 are left to mean real row counts.
    EXPECT_EQ(s->rowsAffected(), -1);
    EXPECT_EQ(ReadRows(*s), (Rows{{"i:1"}}));
    ASSERT_TRUE(s->nextResult());
    EXPECT_TRUE(s->columns().empty());
    EXPECT_EQ(s->rowsAffected(), 2);
    EXPECT_FALSE(s->next());
    ASSERT_TRUE(s->nextResult());
    ASSERT_EQ(s->columns().size(), 1u);
    // Stepping on without reading skips the rest of a result.
    ASSERT_TRUE(s->next());
    ASSERT_TRUE(s->nextResult());
    EXPECT_TRUE(s->columns().empty());
    EXPECT_EQ(s->rowsAffected(), 0) << "a statement that changes no rows does not report the last count";
    EXPECT_FALSE(s->nextResult());
    // Asked again after the end, the stream must keep saying that there is nothing more.
    EXPECT_FALSE(s->nextResult());

    EXPECT_EQ(ErrorOf([&] { Execute(*ds, u"  -- nothing\n ;"); }), E_INVALIDARG);
    // A failing statement later in the batch fails when it is reached.
    auto bad = Execute(*ds, u"SELECT 1; SELECT * FROM missing");
    EXPECT_EQ(ReadRows(*bad), (Rows{{"i:1"}}));
    EXPECT_EQ(ErrorOf([&] { bad->nextResult(); }), DB_E_ERRORSINCOMMAND);
}

TEST_F(SqliteProvider, ErrorsCarryTheEngineMessageAndExtendedCode)
{
    RawExec(path, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT UNIQUE); INSERT INTO t VALUES (1, 'x');");
    auto ds = OpenSqlite(path);
    ProviderError error(S_OK, {});
    EXPECT_EQ(ErrorOf([&] { Execute(*ds, u"SELEC 1"); }, &error), DB_E_ERRORSINCOMMAND);
    ASSERT_EQ(error.records().size(), 1u);
    EXPECT_NE(TamLib500::ToUtf8(error.records()[0].description).find("syntax error"), std::string::npos);
    // The full code is compared here without a mask, as a syntax error has no extended variant.
    // Further down, SQLITE_CONSTRAINT_UNIQUE is 2067, which is 19 + 8 * 256; a provider passing on
    // only the primary code would give 19 and fail.
    EXPECT_EQ(error.records()[0].nativeError, SQLITE_ERROR);
    EXPECT_EQ(error.records()[0].source, u"SQLite");
    EXPECT_EQ(ErrorOf([&] { Execute(*ds, u"INSERT INTO t VALUES (2, 'x')"); }, &error), DB_E_INTEGRITYVIOLATION);
    EXPECT_EQ(error.records()[0].nativeError, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_NE(TamLib500::ToUtf8(error.records()[0].description).find("UNIQUE"), std::string::npos);

    auto cmd = ds->createCommand();
    // Setting an unsupported kind of command is accepted; the error comes when it is executed.
    cmd->setText(CommandKind::StoredProc, u"anything");
    EXPECT_EQ(ErrorOf([&] { cmd->execute({}); }), adErrFeatureNotAvailable);
}

// The recursion has no end condition and count(*) gives its row only after the last input row, so
// the first step never finishes by itself. A test that uses this must stop it from outside.
const char16_t* const ENDLESS = u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

TEST_F(SqliteProvider, CancelInterruptsARunningStatement)
{
    auto ds = OpenSqlite(":memory:");
    auto cmd = ds->createCommand();
    cmd->setText(CommandKind::Text, ENDLESS);
    // Written by this thread and read by the other, so it has to be atomic.
    std::atomic<bool> done{false};
    // Cancels until the execution has ended: a cancel before it starts is lost.
    std::thread canceller([&] {
        while (!done.load()) {
            cmd->cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ProviderError error(S_OK, {});
    HRESULT hr = ErrorOf([&] { cmd->execute({}); }, &error);
    // Set after execute has returned or thrown, then joined before the checks, because the thread
    // uses cmd and done by reference. Leaving the scope with the thread still joinable would end
    // the program.
    done.store(true);
    canceller.join();
    EXPECT_EQ(hr, DB_E_CANCELED);
    EXPECT_EQ(error.records().at(0).sqlState, u"HY008");
    // The connection works on afterwards.
    EXPECT_EQ(ReadRows(*Execute(*ds, u"SELECT 1")), (Rows{{"i:1"}}));
}

TEST_F(SqliteProvider, CancelStopsAStreamBeingRead)
{
    auto ds = OpenSqlite(":memory:");
    // Unlike ENDLESS this returns a row at each step, so execute comes back at once and the cancel
    // strikes while the rows are being read.
    auto s = Execute(*ds, u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c");
    ASSERT_TRUE(s->next());
    s->cancel();
    // The cancel came between two reads on the same thread, so a later next() has to report it. If
    // it were lost, this loop would never end.
    EXPECT_EQ(ErrorOf([&] {
                  while (s->next()) {
                  }
              }),
              DB_E_CANCELED);
}

TEST_F(SqliteProvider, CommandTimeoutEndsALongStatement)
{
    auto ds = OpenSqlite(":memory:");
    auto cmd = ds->createCommand();
    cmd->setText(CommandKind::Text, ENDLESS);
    // The statement cannot finish by itself, so only the limit can end it. Running out of time has
    // its own result code and the state HYT00, which keeps it apart from a cancel with HY008.
    cmd->setTimeout(1);
    ProviderError error(S_OK, {});
    EXPECT_EQ(ErrorOf([&] { cmd->execute({}); }, &error), DB_E_ABORTLIMITREACHED);
    EXPECT_EQ(error.records().at(0).sqlState, u"HYT00");
}

TEST_F(SqliteProvider, BusyDatabaseFailsAfterWaitingInsteadOfHanging)
{
    RawExec(path, "CREATE TABLE t(a)");
    // Opened before the lock is taken, so the wait under test happens in the command and not in
    // open.
    auto ds = OpenSqlite(path, u"ReadWrite");
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto cmd = ds->createCommand();
    cmd->setText(CommandKind::Text, u"INSERT INTO t VALUES (1)");
    cmd->setTimeout(1);
    EXPECT_EQ(ErrorOf([&] { cmd->execute({}); }), DB_E_ABORTLIMITREACHED);
    // The lock has to go before the command is run again. The second run shows that a command
    // remains usable after its limit was reached.
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_TRUE(cmd->execute({})->columns().empty());
}

TEST_F(SqliteProvider, CancelEndsAnOpenWaitingForALockedFile)
{
    RawExec(path, "CREATE TABLE t(a)");
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &locker), SQLITE_OK);
    // The exclusive transaction is left open on purpose and keeps other connections from reading
    // the file, so the open below has to wait.
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    auto ds = FindProvider(u"SQLite")->create();
    ConnectionKeys keys;
    keys.set(u"Data Source", TamLib500::FromUtf8(path));
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done.load()) {
            ds->cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The canceller calls into ds from its own thread while open is still running in this one, so
    // cancel must work before the source counts as open.
    HRESULT hr = ErrorOf([&] { ds->open(keys); });
    done.store(true);
    canceller.join();
    EXPECT_EQ(hr, DB_E_CANCELED);
    EXPECT_FALSE(ds->isOpen());
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    // The same object and keys are used again once the lock is gone, so a cancelled open must
    // leave nothing that blocks a new one.
    ds->open(keys);
    EXPECT_TRUE(ds->isOpen());
}

TEST_F(SqliteProvider, StreamsOutliveTheClosedDataSource)
{
    auto ds = OpenSqlite(":memory:");
    auto s = Execute(*ds, u"SELECT 1 UNION ALL SELECT 2");
    auto cmd = ds->createCommand();
    // Closed before any row has been fetched from s. The stream must still deliver both rows, so
    // closing the source cannot take the engine's connection away from it, while the command made
    // earlier and new schema requests are refused.
    ds->close();
    EXPECT_FALSE(ds->isOpen());
    EXPECT_EQ(ReadRows(*s), (Rows{{"i:1"}, {"i:2"}}));
    EXPECT_EQ(ErrorOf([&] { cmd->execute({}); }), adErrObjectClosed);
    EXPECT_EQ(ErrorOf([&] { ds->openSchema(adSchemaTables, {}); }), adErrObjectClosed);
}

}  // namespace
