// The provider over psqlODBC's Unicode driver (wide API), against the server
// that the test script starts. One database per test program.
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "msdasql/odbcconnection.h"
#include "odbc_fixture.h"

using namespace dbprov;
using namespace odbctest;

namespace {

// Keeps one open source per test and the command made last by query. Tests that need a command of
// their own, to cancel it or to have two at once, create it from source_.
class PgOdbc : public PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skip inside PgTest::SetUp returns from that function only, so without this check a
        // skipped test would still try to connect.
        if (!IsSkipped()) source_ = OpenSource(PgConnect(database_));
    }
    // Runs one text statement and returns its rows. The command stays in command_ after the
    // return, until the next call replaces it.
    std::unique_ptr<RowStream> query(const std::u16string& sql, std::span<const Value> params = {})
    {
        command_ = source_->createCommand();
        command_->setText(CommandKind::Text, sql);
        return command_->execute(params);
    }

    // Members are destroyed in reverse order, so the command goes before the source that made it.
    std::unique_ptr<DataSource> source_;
    std::unique_ptr<Command> command_;
};

TEST_F(PgOdbc, UnicodeDriverIsReachedThroughTheWideApi)
{
    // The connection class is used directly because the check needs isWide, which is asked of
    // OdbcConnection and not of a DataSource.
    msdasql::OdbcConnection c;
    c.open(u"DRIVER={PostgreSQL Unicode};Server=" + U(Env("VXDB_PG_HOST")) + u";Port=" + U(Env("VXDB_PG_PORT")) +
               u";Database=" + U(database_) + u";UID=" + U(Env("VXDB_PG_USER")) + u";",
           {});
    EXPECT_TRUE(c.isWide());
}

TEST_F(PgOdbc, OpensByDsn)
{
    // The user name is stored in the DSN, so the connection strings below need nothing but the
    // DSN's name.
    OdbcEnvironment::instance->writeOdbcIni("[pg_dsn]\nDriver=PostgreSQL Unicode\nServername=" + Env("VXDB_PG_HOST") +
                                            "\nPort=" + Env("VXDB_PG_PORT") + "\nDatabase=" + database_ +
                                            "\nUsername=" + Env("VXDB_PG_USER") + "\n");
    msdasql::OdbcConnection c;
    c.open(u"DSN=pg_dsn;", {});
    EXPECT_TRUE(c.isWide());
    // The same DSN is opened again through the provider, where it arrives as Data Source and must
    // come back under both property names.
    auto source = OpenSource(u"Data Source=pg_dsn");
    Exec(*source, u"SELECT 1");
    std::map<std::u16string, Value> byName;
    for (auto& p : source->dataSourceProperties()) byName[p.name] = p.value;
    EXPECT_EQ(byName[u"Data Source Name"].text, u"pg_dsn");
    EXPECT_EQ(byName[u"Data Source"].text, u"pg_dsn");
}

// Rows come through a server-side cursor in blocks: every block must be read,
// a failed statement must not leave the connection in a failed transaction,
// and a write after an open cursor must still commit on its own.
TEST_F(PgOdbc, CursorReadsKeepEveryRowAndAutocommit)
{
    // At 2000 rows a block, the size WithStreamingOptions writes, 4500 rows make two full blocks
    // and a last one of 500, so a lost partial block would show.
    auto rows = query(u"SELECT x FROM generate_series(1, 4500) AS x ORDER BY x");
    int64_t expected = 1;
    while (rows->next()) ASSERT_EQ(CellValue(*rows, 0).i, expected++);
    // expected is raised after each match, so it ends one past the last row.
    EXPECT_EQ(expected, 4501);
    // The stream is released before the next query replaces the command it came from.
    rows.reset();

    EXPECT_THROW(query(u"SELECT * FROM no_such_table"), std::exception);
    // PostgreSQL refuses every statement in a failed transaction until it is rolled back, so this
    // plain query succeeds only if the error above left none behind.
    rows = query(u"SELECT 7");
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(CellValue(*rows, 0).i, 7);

    Exec(*source_, u"CREATE TABLE autocommitted (i integer)");
    // Only one of the 5000 rows is read, so the result is still unfinished when the insert runs.
    auto open = query(u"SELECT x FROM generate_series(1, 5000) AS x");
    ASSERT_TRUE(open->next());
    // A separate command is used because query would replace the one behind the open rows.
    auto writer = source_->createCommand();
    writer->setText(CommandKind::Text, u"INSERT INTO autocommitted VALUES (1)");
    writer->execute({});
    // Another session sees committed rows only, so a count of 1 proves that the insert was
    // committed while the first result was still open.
    auto other = OpenSource(PgConnect(database_));
    auto check = other->createCommand();
    check->setText(CommandKind::Text, u"SELECT count(*) FROM autocommitted");
    auto counted = check->execute({});
    ASSERT_TRUE(counted->next());
    EXPECT_EQ(CellValue(*counted, 0).i, 1);
}

TEST_F(PgOdbc, TypesNullsAndUnicode)
{
    auto rows = query(u"SELECT id, name, balance, born, seen, vip, photo, ref FROM sales.customer ORDER BY id");
    const auto& cols = rows->columns();
    ASSERT_EQ(cols.size(), 8u);
    EXPECT_EQ(cols[0].type, adInteger);
    EXPECT_EQ(cols[1].type, adVarWChar);
    EXPECT_EQ(cols[1].definedSize, 40);
    EXPECT_EQ(cols[2].type, adNumeric);
    EXPECT_EQ(cols[2].precision, 12);
    EXPECT_EQ(cols[2].scale, 2);
    EXPECT_EQ(cols[3].type, adDBDate);
    EXPECT_EQ(cols[4].type, adDBTimeStamp);
    EXPECT_EQ(cols[7].type, adGUID);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(CellValue(*rows, 0).i, 1);
    EXPECT_EQ(Text(*rows, 1), u"é ß 顧客");
    auto balance = CellValue(*rows, 2);
    ASSERT_EQ(balance.kind, Value::Kind::Decimal);
    // The decimal is an integer with a scale: 123450 at scale 2 is 1234.50.
    EXPECT_EQ(balance.dec.Lo64, 123450u);
    EXPECT_EQ(balance.dec.scale, 2);
    // Dates are counted in days from 30 December 1899, so 45351 is 29 February 2024. The time is a
    // fraction of a day: 12.5 / 24 is 12:30.
    EXPECT_DOUBLE_EQ(CellValue(*rows, 3).d, 45351.0);
    EXPECT_DOUBLE_EQ(CellValue(*rows, 4).d, 45351.0 + 12.5 / 24);
    auto vip = CellValue(*rows, 5);
    // Either kind is accepted, as the driver's settings decide whether a boolean is reported as a
    // bit or as characters.
    EXPECT_TRUE(vip.kind == Value::Kind::Bool || vip.kind == Value::Kind::Text);
    // The leading zero byte must survive, which it would not if the data were handled as a
    // terminated string.
    EXPECT_EQ(CellValue(*rows, 6).bytes, (std::vector<uint8_t>{0x00, 0xff}));
    auto ref = CellValue(*rows, 7);
    ASSERT_EQ(ref.kind, Value::Kind::Guid);
    EXPECT_EQ(ref.guid.Data1, 0x556u);
    ASSERT_TRUE(rows->next());
    // The second row holds null in each column after the name, which covers null for every type
    // from the decimal to the GUID.
    for (uint32_t c = 2; c < 8; ++c) EXPECT_EQ(CellValue(*rows, c).kind, Value::Kind::Null) << c;
    EXPECT_FALSE(rows->next());
}

TEST_F(PgOdbc, LongTextsReadInFullBesideOtherColumns)
{
    // The texts have 0, 1000, 2000 and 3000 characters, and y stands after them in the row, so
    // reading a long value in pieces must not disturb the column that follows.
    auto rows = ReadAll(*query(u"SELECT x, repeat('顧', x * 1000) AS t, x + 1 AS y FROM generate_series(0, 3) AS x"));
    ASSERT_EQ(rows.size(), 4u);
    for (int64_t x = 0; x < 4; ++x) {
        EXPECT_EQ(rows[x][1].text, std::u16string(static_cast<size_t>(x * 1000), u'顧'));
        EXPECT_EQ(rows[x][2].i, x + 1);
    }
}

TEST_F(PgOdbc, DatesOutsideTheDateRangeStayReadable)
{
    auto rows = ReadAll(*query(u"SELECT date '0050-03-01', timestamp '2024-01-02 03:04:05'"));
    ASSERT_EQ(rows.size(), 1u);
    // An automation date starts at the year 100, so the year 50 cannot be held as one. The value
    // comes back as text with a time part, while the ordinary timestamp beside it stays a date.
    EXPECT_EQ(rows[0][0].text, u"0050-03-01 00:00:00");
    EXPECT_EQ(rows[0][1].kind, Value::Kind::Date);
}

TEST_F(PgOdbc, UnicodeParametersRoundTrip)
{
    // A temporary table exists only in its own session, so the insert and the later query must
    // both run on the connection of source_.
    Exec(*source_, u"CREATE TEMP TABLE u (s varchar(20))");
    auto cmd = source_->createCommand();
    cmd->setText(CommandKind::Text, u"INSERT INTO u VALUES (?)");
    // The parameters are described before a value is given; one marker yields one input parameter.
    auto described = cmd->describeParameters();
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].direction, adParamInput);
    std::vector<Value> v = {Value::ofText(u"é ß 顧客")};
    cmd->execute(v);
    std::vector<Value> w = {Value::ofText(u"é ß 顧客")};
    // The text also goes in as a search value, so it has to match on the server and not only
    // survive the way back.
    auto rows = ReadAll(*query(u"SELECT s, length(s) FROM u WHERE s = ?", w));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].text, u"é ß 顧客");
    // The server counts six characters, two of them spaces. Text stored with the wrong encoding
    // could read back equal and still give another length.
    EXPECT_EQ(rows[0][1].i, 6);
}

TEST_F(PgOdbc, FailingStatementGivesSqlStateAndNativeError)
{
    try {
        query(u"SELECT * FROM sales.missing");
        // FAIL returns from the test without throwing, so the handler below sees provider errors
        // only.
        FAIL() << "no error";
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.hr(), DB_E_ERRORSINCOMMAND);
        ASSERT_FALSE(e.records().empty());
        // 42P01 is PostgreSQL's SQLSTATE for an undefined table.
        EXPECT_EQ(e.records()[0].sqlState, u"42P01");
        EXPECT_NE(e.records()[0].nativeError, 0);
        EXPECT_NE(e.records()[0].description.find(u"sales.missing"), std::u16string::npos);
    }
}

TEST_F(PgOdbc, WrongPasswordIsNeverEchoed)
{
    // The server trusts loopback logins, so provoke a failure with an unknown
    // database; the password must not appear in any record.
    try {
        OpenSource(PgConnect("no_such_database_x") + u"|Password=hunter2-secret");
        FAIL() << "no error";
    } catch (const ProviderError& e) {
        ASSERT_FALSE(e.records().empty());
        // Every record is searched, as the password could appear in a later one as well as in the
        // first.
        for (const auto& r : e.records()) EXPECT_EQ(r.description.find(u"hunter2-secret"), std::u16string::npos);
    }
}

TEST_F(PgOdbc, MultipleResults)
{
    auto rows = query(u"SELECT 1 AS a; UPDATE sales.orderxx SET id = id; SELECT 'two' AS b, 3 AS c");
    ASSERT_EQ(rows->columns().size(), 1u);
    ASSERT_TRUE(rows->next());
    // Whether the number arrives as text or as an integer is left open; only its value matters.
    EXPECT_EQ(Text(*rows, 0) == u"1" || CellValue(*rows, 0).i == 1, true);
    ASSERT_TRUE(rows->nextResult());
    // An empty column list marks a result that carries a row count and no rows. It still takes its
    // own place between the two SELECTs.
    EXPECT_TRUE(rows->columns().empty());
    EXPECT_EQ(rows->rowsAffected(), 0);
    ASSERT_TRUE(rows->nextResult());
    ASSERT_EQ(rows->columns().size(), 2u);
    EXPECT_EQ(rows->columns()[1].name, u"c");
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(Text(*rows, 0), u"two");
    EXPECT_FALSE(rows->nextResult());
}

TEST_F(PgOdbc, CancelStopsALongStatementFromAnotherThread)
{
    // The worker runs this command while the main thread cancels it, so it is held here and not in
    // command_.
    auto cmd = source_->createCommand();
    cmd->setText(CommandKind::Text, u"SELECT pg_sleep(60)");
    std::atomic<bool> failed{false};
    HRESULT hr = S_OK;
    std::thread worker([&] {
        try {
            cmd->execute({});
        } catch (const ProviderError& e) {
            // hr is not atomic. It is written before failed is set and read only after the join,
            // so the two threads do not touch it at once.
            hr = e.hr();
            failed = true;
        }
    });
    // Cancel until the statement has started and been stopped.
    for (int i = 0; i < 600 && !failed; ++i) {
        // One cancel is not enough, since it may come before the statement has started and then
        // stop nothing. The loop gives up after 600 rounds of 100 ms, about the 60 seconds after
        // which pg_sleep would end by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cmd->cancel();
    }
    worker.join();
    EXPECT_TRUE(failed);
    EXPECT_EQ(hr, DB_E_CANCELED);
    // The connection is still usable.
    EXPECT_EQ(ReadAll(*query(u"SELECT 5")).at(0).at(0).i, 5);
}

TEST_F(PgOdbc, QueryTimeoutIsHonoured)
{
    auto cmd = source_->createCommand();
    cmd->setText(CommandKind::Text, u"SELECT pg_sleep(30)");
    // The limit is one second against a sleep of thirty, so only the time-out can end the
    // statement early.
    cmd->setTimeout(1);
    try {
        cmd->execute({});
        FAIL() << "no time-out";
    } catch (const ProviderError& e) {
        // A time-out has its own code, distinct from the DB_E_CANCELED that a call to cancel
        // gives, and the first record repeats it.
        EXPECT_EQ(e.hr(), DB_E_ABORTLIMITREACHED);
        ASSERT_FALSE(e.records().empty());
        EXPECT_EQ(e.records()[0].hr, DB_E_ABORTLIMITREACHED);
    }
}

TEST_F(PgOdbc, ParametersDescribedAndStoredProcedureCalled)
{
    auto cmd = source_->createCommand();
    // The text is just the procedure's name; its parameters are found out by describeParameters.
    cmd->setText(CommandKind::StoredProc, u"sales.add_tax");
    auto infos = cmd->describeParameters();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].direction, adParamReturnValue);
    EXPECT_EQ(infos[1].name, u"amount");
    EXPECT_EQ(infos[1].type, adNumeric);
    EXPECT_EQ(infos[2].type, adInteger);
    // The values follow the described order, so the first place belongs to the return value and is
    // filled with an empty Value.
    std::vector<Value> args = {Value{}, Value::ofInt(200), Value::ofInt(10)};
    auto rows = cmd->execute(args);
    // ODBC promises output values only once all results have been passed, so they are drained
    // before outputValues is called.
    while (rows->nextResult()) {
    }
    auto out = cmd->outputValues();
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(out[0].kind, Value::Kind::Decimal);
    // Dividing by ten to the scale makes the check independent of the scale returned: 22000 at
    // scale 2 and 220 at scale 0 both give 220. 200 with a tax of 10 percent is 220.
    EXPECT_EQ(out[0].dec.Lo64 / static_cast<uint64_t>(std::pow(10, out[0].dec.scale)), 220u);

    // The text must be a procedure name. Arguments and a second statement added to it have to
    // raise an error.
    cmd->setText(CommandKind::StoredProc, u"sales.add_tax(1,1); DROP TABLE x");
    EXPECT_THROW(cmd->execute({}), ProviderError);
}

TEST_F(PgOdbc, SchemaRowsetsMatchInformationSchema)
{
    // Restrictions go by position: catalog, schema, then table. An empty Value leaves its place
    // unrestricted.
    std::vector<Value> salesTables = {Value{}, Value::ofText(u"sales")};
    auto tables = ReadAll(*source_->openSchema(adSchemaTables, salesTables));
    auto expected = ReadAll(*query(u"SELECT table_name FROM information_schema.tables WHERE table_schema = 'sales' "
                                   u"ORDER BY table_name"));
    std::vector<std::u16string> got, want;
    for (auto& r : tables) got.push_back(r[2].text);
    for (auto& r : expected) want.push_back(r[0].text);
    // Schema rows need not arrive in name order, so they are sorted to line up with the ORDER BY
    // of the other query.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // "_" is a character in a restriction: order_x, not orderxx.
    std::vector<Value> orderX = {Value{}, Value::ofText(u"sales"), Value::ofText(u"order_x")};
    auto only = ReadAll(*source_->openSchema(adSchemaTables, orderX));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0][2].text, u"order_x");
    EXPECT_EQ(only[0][3].text, u"TABLE");

    std::vector<Value> customer = {Value{}, Value::ofText(u"sales"), Value::ofText(u"customer")};
    auto columns = ReadAll(*source_->openSchema(adSchemaColumns, customer));
    auto infoColumns = ReadAll(*query(u"SELECT column_name, ordinal_position, is_nullable, character_maximum_length "
                                      u"FROM information_schema.columns WHERE table_schema = 'sales' AND "
                                      u"table_name = 'customer' ORDER BY ordinal_position"));
    // The loop reads both lists with one index, so a different length has to stop the test here.
    ASSERT_EQ(columns.size(), infoColumns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i][3].text, infoColumns[i][0].text);
        EXPECT_EQ(columns[i][6].i, infoColumns[i][1].i);
        EXPECT_EQ(columns[i][10].i != 0, infoColumns[i][2].text == u"YES") << i;
    }
    // These are the type, length, precision and scale that TypesNullsAndUnicode expects from a
    // query on the same table, so the schema and the result description agree.
    EXPECT_EQ(columns[1][11].i, adVarWChar);
    EXPECT_EQ(columns[1][13].i, 40);
    EXPECT_EQ(columns[2][11].i, adNumeric);
    EXPECT_EQ(columns[2][15].i, 12);
    EXPECT_EQ(columns[2][16].i, 2);

    auto schemata = ReadAll(*source_->openSchema(adSchemaSchemata, {}));
    bool sawSales = false;
    for (auto& r : schemata) {
        sawSales = sawSales || r[1].text == u"sales";
        // The driver's schema list has no catalogs: they are the current one.
        EXPECT_EQ(r[0].text, U(database_)) << TamLib500::ToUtf8(r[1].text);
    }
    EXPECT_TRUE(sawSales);

    // For indexes the table name is the fifth restriction; the third and fourth, the index name
    // and type, stay open.
    std::vector<Value> orderIndexes = {Value{}, Value::ofText(u"sales"), Value{}, Value{}, Value::ofText(u"order_x")};
    auto indexes = ReadAll(*source_->openSchema(adSchemaIndexes, orderIndexes));
    std::map<std::u16string, std::pair<bool, std::u16string>> byName;
    // Rows are keyed by index name, so an index over several columns would keep only its last one.
    // Both indexes here have a single column.
    for (auto& r : indexes) byName[r[5].text] = {r[6].i != 0, r[17].text};
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName[u"order_customer"], std::make_pair(false, std::u16string(u"customer_id")));
    EXPECT_EQ(byName[u"order_x_pkey"], std::make_pair(true, std::u16string(u"id")));

    // The restriction names the table that is referred to, so customer finds the key held by
    // order_x.
    auto fks = ReadAll(*source_->openSchema(adSchemaForeignKeys, customer));
    ASSERT_EQ(fks.size(), 1u);
    EXPECT_EQ(fks[0][8].text, u"order_x");
    EXPECT_EQ(fks[0][9].text, u"customer_id");
    EXPECT_EQ(fks[0][14].text, u"CASCADE");
    EXPECT_EQ(fks[0][15].text, u"customer_pkey");

    std::vector<Value> addTax = {Value{}, Value::ofText(u"sales"), Value::ofText(u"add_tax")};
    auto procs = ReadAll(*source_->openSchema(adSchemaProcedures, addTax));
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs[0][0].text, U(database_));
    EXPECT_EQ(procs[0][2].text, u"add_tax");
    auto params = ReadAll(*source_->openSchema(adSchemaProcedureParameters, addTax));
    ASSERT_EQ(params.size(), 3u);
    std::map<int64_t, std::pair<std::u16string, int64_t>> byOrdinal;
    // The return value has ordinal 0 and the arguments count from 1. Keying by ordinal makes the
    // order of the rows irrelevant.
    for (auto& r : params) byOrdinal[r[4].i] = {r[3].text, r[5].i};
    EXPECT_EQ(byOrdinal[0].second, 4);  // return value
    EXPECT_EQ(byOrdinal[1], std::make_pair(std::u16string(u"amount"), int64_t{1}));
    EXPECT_EQ(byOrdinal[2], std::make_pair(std::u16string(u"rate"), int64_t{1}));

    auto catalogs = ReadAll(*source_->openSchema(adSchemaCatalogs, {}));
    bool sawOwn = false;
    for (auto& r : catalogs) sawOwn = sawOwn || r[0].text == U(database_);
    EXPECT_TRUE(sawOwn);
}

// Databases of the test's own, one of them closed to PUBLIC; dropped with the object.
class PgSideDatabases {
public:
    // The process id in the names keeps test programs running at the same time apart. admin is
    // held by reference and must outlive this object, as the destructor runs statements on it.
    explicit PgSideDatabases(DataSource& admin)
        : admin_(admin),
          open_("vxcat_open_" + std::to_string(getpid())),
          shut_("vxcat_shut_" + std::to_string(getpid()))
    {
        for (const auto& name : {open_, shut_}) {
            // An earlier process with the same id may have left its databases behind. FORCE ends
            // sessions still connected to them, which would otherwise block the drop.
            Exec(admin_, u"DROP DATABASE IF EXISTS " + U(name) + u" WITH (FORCE)");
            // template0 is the template PostgreSQL allows for an encoding other than that of
            // template1.
            Exec(admin_, u"CREATE DATABASE " + U(name) + u" ENCODING 'UTF8' TEMPLATE template0");
        }
        // PostgreSQL lets PUBLIC connect to a new database by default, so the right has to be
        // taken away.
        Exec(admin_, u"REVOKE CONNECT ON DATABASE " + U(shut_) + u" FROM PUBLIC");
    }
    ~PgSideDatabases()
    {
        // A template cannot be dropped.
        Exec(admin_, u"ALTER DATABASE " + U(open_) + u" IS_TEMPLATE false");
        for (const auto& name : {open_, shut_}) Exec(admin_, u"DROP DATABASE IF EXISTS " + U(name) + u" WITH (FORCE)");
    }
    const std::string& open() const { return open_; }
    const std::string& shut() const { return shut_; }

private:
    DataSource& admin_;
    std::string open_, shut_;
};

TEST_F(PgOdbc, CatalogsAreTheDatabasesTheRoleMayConnectTo)
{
    // The driver names only the connected database; CATALOGS must list every one the role may open, and no other.
    if (Env("VXDB_PG_PASSWORD_USER").empty()) GTEST_SKIP() << "the server has no password role";
    // Declared before role, so the role's connection is closed before the databases are dropped.
    PgSideDatabases side(*source_);
    // Opens a database as the password role, with a complete ODBC string in the extended
    // properties. The answers then depend on what that role may do, not on the rights of the user
    // behind source_.
    const auto asRole = [](const std::string& database) {
        return OpenSource(u"Extended Properties=Driver=PostgreSQL Unicode;Server=" + U(Env("VXDB_PG_HOST")) +
                          u";Port=" + U(Env("VXDB_PG_PORT")) + u";Database=" + U(database) + u";UID=" +
                          U(Env("VXDB_PG_PASSWORD_USER")) + u";PWD=" + U(Env("VXDB_PG_PASSWORD")));
    };
    auto role = asRole(database_);
    // Collects the catalog names into a set, so their order does not matter, and checks the shape
    // of the rowset on the way: two columns, with the description null in every row.
    const auto names = [](DataSource& source, std::vector<Value> restrictions) {
        auto rowset = source.openSchema(adSchemaCatalogs, restrictions);
        EXPECT_EQ(rowset->columns().size(), 2u);
        std::set<std::u16string> out;
        for (auto& r : ReadAll(*rowset)) {
            EXPECT_EQ(r[1].kind, Value::Kind::Null);  // DESCRIPTION
            out.insert(r[0].text);
        }
        return out;
    };
    const auto all = names(*role, {});
    for (const auto& name : {database_, side.open(), std::string("postgres")})
        EXPECT_EQ(all.count(U(name)), 1u) << name;
    for (const auto& name : {side.shut(), std::string("template0"), std::string("template1")})
        EXPECT_EQ(all.count(U(name)), 0u) << name;
    // The superuser may open the closed one too.
    EXPECT_EQ(names(*source_, {}).count(U(side.shut())), 1u);

    // The restriction is one name.
    struct Case {
        std::string restriction;
        std::set<std::u16string> expected;
    };
    // A database the role may not open stays hidden even when named outright, and "%" is a plain
    // character here: "vxcat_%" would otherwise match both databases.
    const Case cases[] = {{side.open(), {U(side.open())}}, {side.shut(), {}}, {"vxcat_%", {}}};
    for (const Case& c : cases) EXPECT_EQ(names(*role, {Value::ofText(U(c.restriction))}), c.expected) << c.restriction;

    // Templates are left out, save the one the connection is on.
    Exec(*source_, u"ALTER DATABASE " + U(side.open()) + u" IS_TEMPLATE true");
    // The role could see this database before; only the template mark has changed.
    EXPECT_EQ(names(*role, {}).count(U(side.open())), 0u);
    // Connected to the template itself, the role sees it again, while template1 is still left out.
    // The mark stays set until the destructor removes it.
    const auto onTemplate = names(*asRole(side.open()), {});
    EXPECT_EQ(onTemplate.count(U(side.open())), 1u);
    EXPECT_EQ(onTemplate.count(u"template1"), 0u);
}

TEST_F(PgOdbc, ProcedureColumnsAreTheResultColumns)
{
    // The declared names cid and cname differ from the selected id and name, so the rows below
    // show which of the two are reported.
    Exec(*source_, u"CREATE OR REPLACE FUNCTION sales.top_customers(n integer) RETURNS TABLE(cid integer, cname varchar) "
                   u"AS 'SELECT id, name FROM sales.customer LIMIT n' LANGUAGE sql");
    std::vector<Value> proc = {Value{}, Value::ofText(u"sales"), Value::ofText(u"top_customers")};
    auto columns = source_->openSchema(adSchemaProcedureColumns, proc);
    EXPECT_EQ(columns->columns().size(), SchemaColumns(adSchemaProcedureColumns).size());
    auto rows = ReadAll(*columns);
    // Only the two result columns are listed; the argument n is not among them.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3].text, u"cid");
    EXPECT_EQ(rows[0][7].i, 1);
    EXPECT_EQ(rows[0][9].i, adInteger);
    EXPECT_EQ(rows[1][3].text, u"cname");
    EXPECT_EQ(rows[1][7].i, 2);
    EXPECT_EQ(rows[1][9].i, adVarWChar);
    auto params = ReadAll(*source_->openSchema(adSchemaProcedureParameters, proc));
    // PostgreSQL stores the columns of RETURNS TABLE together with the arguments, so they must be
    // filtered out here. Unlike add_tax, this function has no row for a return value.
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0][3].text, u"n");
    EXPECT_EQ(params[0][4].i, 1);
    EXPECT_EQ(params[0][5].i, 1);
}

TEST_F(PgOdbc, DataSourceProperties)
{
    auto props = source_->dataSourceProperties();
    std::map<std::u16string, Value> byName;
    // Looking up a name that is not in the map gives an empty Value, so a missing property fails
    // its comparison below and does not crash the test.
    for (auto& p : props) byName[p.name] = p.value;
    EXPECT_EQ(byName[u"DBMS Name"].text, u"PostgreSQL");
    // The first two characters are compared, which ties this test to a PostgreSQL 15 server.
    EXPECT_EQ(byName[u"DBMS Version"].text.substr(0, 2), u"15");
    // Only the lowest bit is tested; the others may differ.
    EXPECT_EQ(byName[u"Schema Usage"].i & 1, 1);
    EXPECT_EQ(byName[u"Catalog Location"].i, 1);
    EXPECT_EQ(byName[u"Server Name"].text, U(Env("VXDB_PG_HOST")));
    auto literals = source_->literalInfo();
    std::map<std::u16string, std::u16string> lit;
    for (auto& l : literals) lit[l.name] = l.value;
    // PostgreSQL quotes identifiers with the same character on both sides, so the prefix and the
    // suffix are equal.
    EXPECT_EQ(lit[u"QUOTE"], u"\"");
    EXPECT_EQ(lit[u"QUOTE_SUFFIX"], u"\"");
    EXPECT_EQ(lit[u"SCHEMA_SEPARATOR"], u".");
}

}  // namespace
