// SQL written by the module runs on SQLite (through its provider and through
// ODBC) and PostgreSQL and selects the right rows.
#include <functional>

#include "engines.h"
#include "win32/globalmem.h"

using namespace qbtest;

namespace {

constexpr const char* SQLITE_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* PG_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// One scratch folder, private ODBC and settings files, one PostgreSQL database
// and the data of every engine for the whole program.
class EngineEnvironment : public ::testing::Environment {
public:
    // The four variables are set before the first engine opens, because unixODBC reads ODBCSYSINI
    // and ODBCINI to find its drivers and data sources. ODBCSYSINI names the folder that holds
    // odbcinst.ini, while ODBCINI names a file. Moving an open above them would let the machine's
    // own settings into the tests.
    void SetUp() override
    {
        dir_ = std::make_unique<vxtest::ScratchDir>();
        std::ofstream(dir_->file("odbcinst.ini")) << "[SQLite3 Test]\nDriver=" << SQLITE_ODBC_DRIVER
                                                  << "\n\n[PostgreSQL Unicode]\nDriver=" << PG_DRIVER << "\n";
        // Creates an empty file, so the path given in ODBCINI exists. The temporary stream is
        // closed at the end of the statement, so nothing is left unwritten when the driver manager
        // looks at it.
        std::ofstream(dir_->file("odbc.ini")) << "";
        setenv("ODBCSYSINI", dir_->path().c_str(), 1);
        setenv("ODBCINI", dir_->file("odbc.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_USER", dir_->file("user.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_MACHINE", dir_->file("machine.ini").c_str(), 1);
        if (!Env("VXDB_PG_PORT").empty()) {
            Engine admin(EngineKind::PostgreSQL, *dir_);
            adminSource_ = dbprov::FindProvider(u"MSDASQL")->create();
            dbprov::ConnectionKeys keys;
            // The administrative connection goes to the "postgres" database, since PostgreSQL
            // cannot drop a database that the session itself is connected to.
            keys.set(u"Extended Properties", Engine::PgConnect("postgres"));
            adminSource_->open(keys);
            // A run that ended before TearDown may have left its database behind, and CREATE
            // DATABASE fails on an existing name.
            Admin(u"DROP DATABASE IF EXISTS " + SWCharString::fromMBCS(Engine::Database()).str());
            Admin(u"CREATE DATABASE " + SWCharString::fromMBCS(Engine::Database()).str() + u" ENCODING 'UTF8'");
        }
        // The numeric value of the kind is the index into engines_. An engine that does not open
        // leaves its slot null, which the fixture turns into a skipped test. The PostgreSQL engine
        // comes after the block above because that block creates its database.
        for (auto kind : {EngineKind::SQLite, EngineKind::SQLiteOdbc, EngineKind::PostgreSQL}) {
            auto engine = std::make_unique<Engine>(kind, *dir_);
            if (!engine->open()) continue;
            engine->createData();
            engines_[static_cast<int>(kind)] = std::move(engine);
        }
    }

    // The order matters: the engines give up their connections before the database is dropped, and
    // FORCE ends sessions that still linger, which would otherwise make the DROP fail. The folder
    // goes last because the engines were built on it and the ODBC settings live in it.
    void TearDown() override
    {
        for (auto& engine : engines_) engine.reset();
        if (adminSource_) Admin(u"DROP DATABASE IF EXISTS " + SWCharString::fromMBCS(Engine::Database()).str() + u" WITH (FORCE)");
        adminSource_.reset();
        dir_.reset();
    }

    // Returns a borrowed pointer, null for an engine that did not open. The array has three slots,
    // so a new EngineKind needs a larger array as well as an entry in the loop of SetUp.
    static Engine* Get(EngineKind kind) { return engines_[static_cast<int>(kind)].get(); }

private:
    // Runs one statement without parameters on the administrative connection, which must be open.
    // Statements are sent one at a time because PostgreSQL refuses CREATE DATABASE and DROP
    // DATABASE inside a transaction block, and several statements sent as one text count as one.
    void Admin(const std::u16string& sql)
    {
        auto command = adminSource_->createCommand();
        command->setText(dbprov::CommandKind::Text, sql);
        command->execute({});
    }

    std::unique_ptr<vxtest::ScratchDir> dir_;
    std::unique_ptr<dbprov::DataSource> adminSource_;
    // Static, so that fixtures reach the engines through Get() without holding the environment
    // object, which belongs to googletest.
    static inline std::unique_ptr<Engine> engines_[3];
};

// The initialiser registers the environment before main starts, and so before the tests run.
// googletest takes ownership of the object and deletes it; the variable exists just to have
// something to initialise.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// One row of a table of conditions: the column, operator and value to compare, and the ids
// expected back. The ids may be listed in any order, since checkSelections sorts both sides.
struct SelectionCase {
    const char* what;
    const char16_t* column;
    uint32_t op;
    // A function instead of a finished value, so each query gets a DbValue of its own. The lambdas
    // in the tables must not capture anything, or they would not convert to this pointer type.
    DbValue* (*value)();
    Rows ids;
};

// Fixture of the tests that run once per engine. A test builds a Query, passes it to run() and
// compares the rows; engine_ and last_ carry the engine and the latest statement between the
// helpers.
class GeneratedSql : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override
    {
        engine_ = EngineEnvironment::Get(GetParam());
        // A skip in SetUp also keeps the test body from running, so the bodies use engine_ without
        // checking it for null.
        if (!engine_) GTEST_SKIP() << "no PostgreSQL server (VXDB_PG_PORT unset)";
    }

    // Runs the definition's statement; a failure to generate fails the test.
    Rows run(const Query& query, uint32_t maxRecords = 0)
    {
        const Result result = Generate(engine_->target(), *query.def, maxRecords);
        // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in
        // a function returning Rows. After a failed generation the text, whatever it holds, is
        // therefore still sent to the engine.
        EXPECT_EQ(result.code, 0u) << Utf8(result.message);
        // Stored before the statement runs, so that sql() can show it even when the engine throws.
        last_ = result.text;
        try {
            return engine_->rows(result.text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the engine refused " << Utf8(result.text) << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the engine refused " << Utf8(result.text);
        }
        // Reached only after a recorded failure. A test that expects no rows would find this empty
        // result equal, but it still fails because of ADD_FAILURE.
        return {};
    }

    // The text of the latest run(). Used behind << on an EXPECT it is read after the comparison
    // has been evaluated, so it belongs to the run inside that comparison.
    std::string sql() const { return Utf8(last_); }

    // Each case as the only condition on the table's ids.
    template <size_t N>
    void checkSelections(const char16_t* table, const SelectionCase (&cases)[N])
    {
        // A new Query for each case keeps the conditions from adding up. A mismatch is reported
        // with the case's name and the loop goes on, so one run shows all the differing cases.
        for (const auto& c : cases) {
            Query q;
            DbTableInfo* t = q.table(table, u"t");
            q.select(t, u"id");
            q.where(Leaf(NewField(t, c.column), c.op, c.value()));
            EXPECT_EQ(Sorted(run(q)), Sorted(c.ids)) << c.what << ": " << sql();
        }
    }

    Engine* engine_ = nullptr;
    std::u16string last_;
};

std::string Name(const ::testing::TestParamInfo<EngineKind>& info)
{
    switch (info.param) {
    case EngineKind::SQLite: return "SQLite";
    case EngineKind::SQLiteOdbc: return "SQLiteOdbc";
    case EngineKind::PostgreSQL: return "PostgreSQL";
    }
    // googletest accepts only letters, digits and underscores in these names, so a kind missing
    // from the switch stops the program at registration instead of running under an unclear name.
    return "?";
}

// customers c joined to orders o on c.id = o.customer_id; selects both ids.
Query CustomerOrders(uint32_t joinKind)
{
    // The join tree is set on the definition directly, with the two tables as leaves and the link
    // as the ON condition. The column order gives rows such as "1|10", customer before order.
    Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    DbTableInfo* o = q.table(u"orders", u"o");
    q.select(c, u"id");
    q.select(o, u"id");
    q.def->joinTree = Join(joinKind, JoinLeaf(c), JoinLeaf(o),
                           Link(DbLinkOp_Equal, LinkValue(FieldRef(c, u"id")), LinkValue(FieldRef(o, u"customer_id"))));
    return q;
}

}  // namespace

// PostgreSQL is listed whether or not a server is there; without one its tests appear as skipped
// instead of vanishing from the report.
INSTANTIATE_TEST_SUITE_P(Engines, GeneratedSql,
                         ::testing::Values(EngineKind::SQLite, EngineKind::SQLiteOdbc, EngineKind::PostgreSQL), Name);

TEST_P(GeneratedSql, EveryJoinKind)
{
    // Customers 3 and 5 have no orders, and order 14 belongs to customer 99, who does not exist.
    // The left join thus adds two rows to these five, the right join one, and the full join all
    // three, giving eight.
    const Rows inner = {"1|10", "1|11", "2|12", "4|13", "4|15"};
    Rows left = inner, right = inner, full = inner;
    left.insert(left.end(), {"3|NULL", "5|NULL"});
    right.push_back("NULL|14");
    full.insert(full.end(), {"3|NULL", "5|NULL", "NULL|14"});
    const struct {
        uint32_t kind;
        Rows expected;
    } cases[] = {{DbJoinOp_Inner, inner}, {DbJoinOp_LeftOuter, left}, {DbJoinOp_RightOuter, right}, {DbJoinOp_FullOuter, full}};
    for (const auto& c : cases) {
        EXPECT_EQ(Sorted(run(CustomerOrders(c.kind))), Sorted(c.expected)) << sql();
    }
}

// Checks that a join can be the left side of another and that a link may compare a field with a
// constant. The orders table appears twice, as o and p, so the columns must be qualified by alias
// to be unambiguous.
TEST_P(GeneratedSql, NestedJoinsAndConstantsInTheLink)
{
    Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    DbTableInfo* o = q.table(u"orders", u"o");
    DbTableInfo* p = q.table(u"orders", u"p");
    q.select(c, u"id");
    q.select(o, u"id");
    q.select(p, u"id");
    // c with its orders over 60, each paired with the same customer's later orders.
    DbJoinTree* co = Join(DbJoinOp_Inner, JoinLeaf(c), JoinLeaf(o),
                          Link(DbLinkOp_And,
                               Link(DbLinkOp_Equal, LinkValue(FieldRef(c, u"id")), LinkValue(FieldRef(o, u"customer_id"))),
                               Link(DbLinkOp_Greater, LinkValue(FieldRef(o, u"amount")), LinkValue(Int(60)))));
    q.def->joinTree = Join(DbJoinOp_LeftOuter, co, JoinLeaf(p),
                           Link(DbLinkOp_And,
                                Link(DbLinkOp_Equal, LinkValue(FieldRef(p, u"customer_id")), LinkValue(FieldRef(c, u"id"))),
                                Link(DbLinkOp_Greater, LinkValue(FieldRef(p, u"id")), LinkValue(FieldRef(o, u"id")))));
    // Orders 10 (100), 12 (350) and 15 (300) pass the limit of 60; order 11 (50) does not.
    // Customer 1 has order 11 after 10. Customers 2 and 4 have nothing later than 12 and 15, and
    // the outer join keeps them with NULL.
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"1|10|11", "2|12|NULL", "4|15|NULL"})) << sql();
}

// Customer 3 has no city, which decides several cases. The record is absent from "not in list",
// because a comparison with NULL is not true, yet "equal to no value" must find it, so that case
// has to become a test for NULL. In "starts with a wildcard" the percent sign is plain text: read
// as a pattern it would match every name.
TEST_P(GeneratedSql, EverySelectionOperatorWithValuesOfEveryType)
{
    // Range takes the lower bound, whether it is included, then the same for the upper bound;
    // nullptr leaves a side open. From 2 excluded to 4 included gives 3 and 4. Cur counts
    // ten-thousandths: 552500 is 55.25, so ">=" finds customer 4 with exactly that balance and
    // customer 2 above it, matching the two decimal cases before it.
    const SelectionCase cases[] = {
        {"int =", u"id", DbSelectionOp_Equal, [] { return Int(2); }, {"2"}},
        {"int <>", u"id", DbSelectionOp_NotEqual, [] { return Int(2); }, {"1", "3", "4", "5"}},
        {"int <", u"id", DbSelectionOp_Less, [] { return Int(2); }, {"1"}},
        {"int <=", u"id", DbSelectionOp_LessOrEqual, [] { return Int(2); }, {"1", "2"}},
        {"int >", u"id", DbSelectionOp_Greater, [] { return Int(4); }, {"5"}},
        {"int >=", u"id", DbSelectionOp_GreaterOrEqual, [] { return Int(4); }, {"4", "5"}},
        {"not <", u"id", DbSelectionOp_Not | DbSelectionOp_Less, [] { return Int(4); }, {"4", "5"}},
        {"int64", u"id", DbSelectionOp_Equal, [] { return Int64(5); }, {"5"}},
        {"text = with a quote", u"name", DbSelectionOp_Equal, [] { return Str(u"O'Neil"); }, {"4"}},
        {"unicode text", u"name", DbSelectionOp_Equal, [] { return Str(u"Zoë 顧客"); }, {"5"}},
        {"like", u"name", DbSelectionOp_Like, [] { return Str(u"%i%"); }, {"3", "4"}},
        {"not like", u"name", DbSelectionOp_NotLike, [] { return Str(u"%i%"); }, {"1", "2", "5"}},
        {"starts with a quote", u"name", DbSelectionOp_StartsWith, [] { return Str(u"O'"); }, {"4"}},
        {"starts with a wildcard", u"name", DbSelectionOp_StartsWith, [] { return Str(u"%"); }, {}},
        {"not starts with", u"name", DbSelectionOp_NotStartsWith, [] { return Str(u"O'"); }, {"1", "2", "3", "5"}},
        {"in list", u"id", DbSelectionOp_InList, [] { return List({Int(1), Int(3), Int(5)}); }, {"1", "3", "5"}},
        {"not in list", u"city", DbSelectionOp_NotInList, [] { return List({Str(u"Oslo"), Str(u"Rome")}); }, {"5"}},
        {"empty list", u"id", DbSelectionOp_InList, [] { return List({}); }, {}},
        {"between", u"id", DbSelectionOp_Between, [] { return Range(Int(2), true, Int(4), true); }, {"2", "3", "4"}},
        {"half-open range", u"id", DbSelectionOp_Between, [] { return Range(Int(2), false, Int(4), true); }, {"3", "4"}},
        {"range without start", u"id", DbSelectionOp_Between, [] { return Range(nullptr, true, Int(2), false); }, {"1"}},
        {"not between", u"id", DbSelectionOp_NotBetween, [] { return Range(Int(2), true, Int(4), true); }, {"1", "5"}},
        {"is null", u"city", DbSelectionOp_IsNull, [] { return Null(); }, {"3"}},
        {"is not null", u"city", DbSelectionOp_IsNotNull, [] { return Null(); }, {"1", "2", "4", "5"}},
        {"equal to no value", u"city", DbSelectionOp_Equal, [] { return Null(); }, {"3"}},
        {"date", u"born", DbSelectionOp_Less, [] { return Date(1985, 1, 1); }, {"1", "2"}},
        {"date between", u"born", DbSelectionOp_Between, [] { return Range(Date(1990, 1, 15), true, Date(2000, 2, 29), true); }, {"4", "5"}},
        {"decimal", u"balance", DbSelectionOp_Greater, [] { return Dec(u"55.25"); }, {"2"}},
        {"decimal =", u"balance", DbSelectionOp_Equal, [] { return Dec(u"55.25"); }, {"4"}},
        {"currency", u"balance", DbSelectionOp_GreaterOrEqual, [] { return Cur(552500); }, {"2", "4"}},
        {"double", u"score", DbSelectionOp_Less, [] { return Dbl(1.5); }, {"4", "5"}},
        {"negative double", u"score", DbSelectionOp_Equal, [] { return Dbl(-3); }, {"4"}},
        {"boolean", u"vip", DbSelectionOp_Equal, [] { return Bool(true); }, {"1", "4"}},
        {"boolean false", u"vip", DbSelectionOp_Equal, [] { return Bool(false); }, {"2", "5"}},
    };
    checkSelections(u"customers", cases);
}

TEST_P(GeneratedSql, TimesMemosAndSmallIntegers)
{
    // The integer cases go through the signed and unsigned widths not used for customers, each
    // against the same id column. The time range includes both ends. The memo passes its character
    // pointer directly, while the integers pass the address of a variable.
    const SelectionCase cases[] = {
        {"time", u"starts", DbSelectionOp_Greater, [] { return Time(12, 0, 0); }, {"2"}},
        {"time range", u"starts", DbSelectionOp_Between, [] { return Range(Time(7, 0, 0), true, Time(8, 0, 0), true); }, {"1"}},
        {"memo", u"note", DbSelectionOp_Equal, [] { return new DbValue(memoValue, const_cast<char16_t*>(u"late"), 1); }, {"2"}},
        {"int8s", u"id", DbSelectionOp_Equal, [] { int8_t v = 1; return new DbValue(int8sValue, &v, 1); }, {"1"}},
        {"int8u", u"id", DbSelectionOp_Equal, [] { uint8_t v = 2; return new DbValue(int8uValue, &v, 1); }, {"2"}},
        {"int16s", u"id", DbSelectionOp_Less, [] { int16_t v = 2; return new DbValue(int16sValue, &v, 1); }, {"1"}},
        {"int16u", u"id", DbSelectionOp_Greater, [] { uint16_t v = 2; return new DbValue(int16uValue, &v, 1); }, {"3"}},
        {"int32u", u"id", DbSelectionOp_GreaterOrEqual, [] { uint32_t v = 2; return new DbValue(int32uValue, &v, 1); }, {"2", "3"}},
        {"int64u", u"id", DbSelectionOp_LessOrEqual, [] { uint64_t v = 2; return new DbValue(int64uValue, &v, 1); }, {"1", "2"}},
    };
    checkSelections(u"shifts", cases);
}

TEST_P(GeneratedSql, DateTimesAndBinaryValues)
{
    Query q;
    DbTableInfo* t = q.table(u"orders");
    q.select(t, u"id");
    // The bound is midnight at the start of 1 March, given as a date with a time, and the
    // comparison includes it.
    q.where(Leaf(NewField(t, u"placed"), DbSelectionOp_GreaterOrEqual, Stamp(2024, 3, 1, 0, 0, 0)));
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"13", "14", "15"})) << sql();

    Query b;
    DbTableInfo* c = b.table(u"customers");
    b.select(c, u"id");
    const uint8_t bytes[] = {0x00, 0xFF, 0x27};
    // The block is movable, so its bytes may be touched only between GlobalLock and GlobalUnlock.
    // The data begins with a zero byte, so code that stops at a terminator would lose the whole
    // value.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof bytes);
    std::memcpy(GlobalLock(handle), bytes, sizeof bytes);
    GlobalUnlock(handle);
    // A blob value is built from the address of the handle, not from the address of the bytes.
    b.where(Leaf(NewField(c, u"photo"), DbSelectionOp_Equal, new DbValue(blobValue, &handle, 1)));
    // The handle is released before run() generates the statement, so nothing from here on may
    // reach the bytes through it.
    GlobalFree(handle);
    EXPECT_EQ(run(b), Rows{"2"}) << sql();
}

TEST_P(GeneratedSql, AndOrTreesAndEmptyNodes)
{
    Query q;
    DbTableInfo* t = q.table(u"customers");
    q.select(t, u"id");
    // (city = Oslo AND vip) OR id IN (2, 3) OR (an empty AND) is every record
    q.where(Any({All({Leaf(NewField(t, u"city"), DbSelectionOp_Equal, Str(u"Oslo")),
                      Leaf(NewField(t, u"id"), DbSelectionOp_Greater, Int(1))}),
                 Leaf(NewField(t, u"id"), DbSelectionOp_InList, List({Int(2), Int(3)}))}));
    // Oslo has customers 1 and 4, and the condition id > 1 leaves 4. The list adds 2 and 3. Losing
    // the grouping of the inner AND, or swapping the two operators, would change this set.
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"2", "3", "4"})) << sql();

    Query empty;
    DbTableInfo* e = empty.table(u"customers");
    empty.select(e, u"id");
    // An OR without children is false, so the AND around it is false whatever the node of kind
    // None contributes. Dropping the empty OR as "no condition" would select all five customers
    // instead.
    empty.where(All({Group(DbSelectionNodeKind_None, {}), Any({})}));
    EXPECT_EQ(run(empty), Rows{}) << "an OR without children selects nothing: " << sql();
}

TEST_P(GeneratedSql, GroupingWithEverySummaryAndHaving)
{
    Query q;
    DbTableInfo* o = q.table(u"orders", u"o");
    q.select(o, u"customer_id");
    // The order of this list is the order of the expected columns: sum, count, distinct count,
    // average, minimum, maximum. For customer 4, with amounts 50 and 300, that is 350, 2, 2, 175,
    // 50, 300.
    for (uint32_t op : {DbSummaryOp_Sum, DbSummaryOp_Count, DbSummaryOp_DistinctCount, DbSummaryOp_Average,
                        DbSummaryOp_Minimum, DbSummaryOp_Maximum})
        q.select(o, u"amount", op);
    q.group(o, u"customer_id");
    q.sort(o, u"customer_id");
    // Compared without Sorted, because the query itself asks for the order by customer_id.
    EXPECT_EQ(run(q), (Rows{"1|150|2|2|75|50|100", "2|350|1|1|350|350|350", "4|350|2|2|175|50|300", "99|20|1|1|20|20|20"}))
        << sql();

    // Added to the same query, so everything else stays equal. The condition is on the sum of a
    // group, not on a record: customers 1 (150) and 99 (20) drop out. Order 13 has an amount of
    // only 50 and still counts in customer 4's sum.
    q.having(Leaf(NewField(o, u"amount", DbSummaryOp_Sum), DbSelectionOp_Greater, Int(200)));
    EXPECT_EQ(run(q), (Rows{"2|350|1|1|350|350|350", "4|350|2|2|175|50|300"})) << sql();
}

TEST_P(GeneratedSql, SortAscendingAndDescending)
{
    Query q;
    DbTableInfo* t = q.table(u"customers");
    q.select(t, u"id");
    // The customer without a city is left out because the engines place NULL differently by
    // default: SQLite sorts it first in ascending order, PostgreSQL last.
    q.where(Leaf(NewField(t, u"city"), DbSelectionOp_IsNotNull, nullptr));
    q.sort(t, u"city");
    q.sort(t, u"id", false);
    // Oslo, Paris, Rome ascending; within Oslo the second key runs downwards, so 4 comes before 1.
    // The rows are not sorted before comparing, since their order is what is tested.
    EXPECT_EQ(run(q), (Rows{"4", "1", "5", "2"})) << sql();
}

TEST_P(GeneratedSql, TopNWithAndWithoutTies)
{
    auto topQuery = [](int32_t count, bool ties, bool top) {
        Query q;
        DbTableInfo* o = q.table(u"orders", u"o");
        q.select(o, u"id");
        q.group(o, u"customer_id");
        q.topN(NewField(o, u"customer_id"), NewField(o, u"amount", DbSummaryOp_Sum), count, ties, top);
        return q;
    };
    // Sums: customer 1 150, 2 350, 4 350, 99 20. Grouping is done on the
    // records here: the rule only selects them.
    auto plain = [&](int32_t count, bool ties, bool top) {
        // Removes the grouping by hand. The pointer and the count must be cleared together with
        // the memory, or later code would go through fields that are already deleted.
        Query q = topQuery(count, ties, top);
        for (uint32_t i = 0; i < q.def->nGroupFields; ++i) delete q.def->groupFields[i];
        delete[] q.def->groupFields;
        q.def->groupFields = nullptr;
        q.def->nGroupFields = 0;
        return q;
    };
    // Customers 2 and 4 tie at 350. With ties, one place admits both, hence orders 12, 13 and 15.
    // Without ties, one place goes to customer 2 alone, and two places take both customers.
    EXPECT_EQ(Sorted(run(plain(1, true, true))), Sorted(Rows{"12", "13", "15"})) << sql();
    EXPECT_EQ(Sorted(run(plain(1, false, true))), Sorted(Rows{"12"})) << sql();
    EXPECT_EQ(Sorted(run(plain(2, false, true))), Sorted(Rows{"12", "13", "15"})) << sql();
    EXPECT_EQ(Sorted(run(plain(1, false, false))), Sorted(Rows{"14"})) << "bottom 1: " << sql();
    // A count of zero selects nothing even with ties allowed, whereas a negative count sets no
    // limit and returns all six orders.
    EXPECT_EQ(Sorted(run(plain(0, true, true))), Rows{}) << sql();
    EXPECT_EQ(Sorted(run(plain(-1, false, true))).size(), 6u) << "every group: " << sql();
}

// A rule asking for an "Others" group came back with every group and no
// such row, as success.
TEST_P(GeneratedSql, TopNWithAnOthersGroupIsRefused)
{
    Query q;
    DbTableInfo* o = q.table(u"orders", u"o");
    q.select(o, u"customer_id");
    q.select(o, u"amount", DbSummaryOp_Sum);
    q.group(o, u"customer_id");
    q.topN(NewField(o, u"customer_id"), NewField(o, u"amount", DbSummaryOp_Sum), 1, false);
    q.def->topNInfos[0]->includeOthers = 1;
    // Calls Generate directly, because run() would record the expected refusal as a failure.
    const Result result = Generate(engine_->target(), *q.def);
    EXPECT_EQ(result.code, static_cast<uint32_t>(DbErr_NotSupported)) << Utf8(result.text);
    // The message has to name the setting, so that the caller can tell which part of the rule was
    // refused.
    EXPECT_NE(Utf8(result.message).find("Others"), std::string::npos) << Utf8(result.message);
}

// The NULL group was ranked, took one of the places and was then dropped by
// an equality that is never true for NULL.
TEST_P(GeneratedSql, TopNKeepsTheNullGroup)
{
    // Largest id per city: Paris 5, Oslo 4, no city 3, Rome 2.
    Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    q.select(c, u"id");
    q.topN(NewField(c, u"city"), NewField(c, u"id", DbSummaryOp_Maximum), 3, false);
    // The three places go to Paris, Oslo and the group without a city; Rome is fourth. Both Oslo
    // customers come back, since the rule keeps whole groups and not just the record with the
    // largest id.
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"1", "3", "4", "5"})) << sql();

    // The same within parent groups that are NULL themselves: customers by
    // city and id, the largest id of each city kept.
    Query nested;
    DbTableInfo* n = nested.table(u"customers", u"c");
    nested.select(n, u"city");
    nested.select(n, u"id");
    nested.group(n, u"city");
    nested.group(n, u"id");
    // The rule is on id, the inner group, so the ranking starts anew in each city. The NULL city
    // counts as one parent group and keeps customer 3; Oslo keeps 4 over 1.
    nested.topN(NewField(n, u"id"), NewField(n, u"id", DbSummaryOp_Maximum), 1, false);
    EXPECT_EQ(Sorted(run(nested)), Sorted(Rows{"NULL|3", "Oslo|4", "Paris|5", "Rome|2"})) << sql();
}

namespace {

// Customers grouped by city and id, with a rule keeping the customer of the
// greatest order sum in each city.
Query BestCustomerOfEachCity(const std::u16string& customersAlias, const std::u16string& ordersAlias)
{
    Query q;
    DbTableInfo* c = q.table(u"customers", customersAlias);
    DbTableInfo* o = q.table(u"orders", ordersAlias);
    q.select(c, u"city");
    q.select(c, u"id");
    q.select(o, u"amount", DbSummaryOp_Sum);
    // The inner join drops customers 3 and 5, who have no orders. That is why neither the missing
    // city nor Paris appears in the expected rows of the tests using this query.
    q.def->joinTree = Join(DbJoinOp_Inner, JoinLeaf(c), JoinLeaf(o),
                           Link(DbLinkOp_Equal, LinkValue(FieldRef(c, u"id")), LinkValue(FieldRef(o, u"customer_id"))));
    // City before id: the first group is the parent within which the rule on the second one ranks.
    // In the other order each customer would be a parent of its own and nothing would be cut.
    q.group(c, u"city");
    q.group(c, u"id");
    q.topN(NewField(c, u"id"), NewField(o, u"amount", DbSummaryOp_Sum), 1, false);
    return q;
}

}  // namespace

TEST_P(GeneratedSql, TopNWithinParentGroups)
{
    // The best customer of each city: Oslo 4 (350 against 150), Rome 2.
    Query q = BestCustomerOfEachCity(u"c", u"o");
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"Oslo|4|350", "Rome|2|350"})) << sql();
}

// The same with the host's tables aliased as the rule's own helper names
// would be.
TEST_P(GeneratedSql, TopNHelperNamesDoNotMeetTheHostsNames)
{
    // One alias is in capitals because SQLite compares identifiers without regard to case, even
    // quoted ones, so names differing only in case still collide there.
    for (const std::u16string alias : {u"qb_ranked", u"QB_G"}) {
        Query q = BestCustomerOfEachCity(alias, u"qb_r");
        EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"Oslo|4|350", "Rome|2|350"})) << sql();
    }
}

TEST_P(GeneratedSql, ExpressionsAndParameters)
{
    Query q;
    DbTableInfo* o = q.table(u"orders");
    q.select(o, u"id");
    q.expression(u"expr1", u"amount * 2");
    q.parameter(u"minimum", DbParameterDirection_Input, Int(300));
    q.where(Leaf(NewField(o, u"amount"), DbSelectionOp_GreaterOrEqual, ParamRef(u"minimum")));
    // run() sends nothing but the text, so the parameter's value of 300 must already be in it.
    // Orders 12 (350) and 15 (300) reach that minimum, and the expression doubles them to 700 and
    // 600.
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"12|700", "15|600"})) << sql();

    // Without a table the statement must do without a FROM clause too.
    Query bare;
    bare.expression(u"expr1", u"1 + 2");
    EXPECT_EQ(run(bare), Rows{"3"}) << "an expression without tables: " << sql();
}

TEST_P(GeneratedSql, StoredProcedureCallsWithParameterValues)
{
    Query q;
    DbTableInfo* p = q.table(u"Proc(big orders)");
    p->tableType = TableType_StoredProc;
    q.parameter(u"minimum", DbParameterDirection_Input, Int(300));
    q.parameter(u"label", DbParameterDirection_Input, Str(u"it's; --"));
    // SQLite has no stored procedures, so there the definition must be refused with a message
    // instead of yielding SQL that fails later.
    if (GetParam() != EngineKind::PostgreSQL) {
        const Result refused = Generate(engine_->target(), *q.def);
        EXPECT_EQ(refused.code, DbErr_NotSupported);
        EXPECT_FALSE(refused.message.empty());
        return;
    }
    // The label comes back in each row with its quote, semicolon and dashes, which shows that it
    // reached the procedure unchanged.
    EXPECT_EQ(Sorted(run(q)), Sorted(Rows{"12|it's; --", "15|it's; --"})) << sql();
}

// Fault guarded: a double written so that the engine reads another type or
// value back: a whole number as an integer (7 / 2.0 giving 3), 2^53+2 as an
// integer, -0.0 without its sign, or every double as an exact numeric on
// PostgreSQL (1e308 back as 309 digits).
TEST_P(GeneratedSql, DoubleLiteralsReadBackAsTheSameDouble)
{
    const bool pg = GetParam() == EngineKind::PostgreSQL;
    const std::u16string typeOf = pg ? u"pg_typeof" : u"typeof";
    const std::string doubleType = pg ? "double precision" : "real";
    const double cases[] = {2.0, -0.0, 0.0, 0.1, -3.0, 9007199254740994.0, 1e308, -1.5e-300, 123456789.125,
                            1.7976931348623157e308, 4.9406564584124654e-324, 1e15, 1e16};
    for (const double value : cases) {
        const std::unique_ptr<DbValue> literal(Dbl(value));
        const Result result = Literal(engine_->target(), literal.get());
        ASSERT_EQ(result.code, 0u) << Utf8(result.message);
        const std::string text = Utf8(result.text);
        double back = 0;
        // A literal that gives no double is reported and the loop moves on to the next value, as
        // back holds nothing to compare.
        if (!engine_->firstDouble(u"SELECT " + result.text, back)) {
            ADD_FAILURE() << text << " reads back as no double";
            continue;
        }
        double expected = value;
        if (GetParam() == EngineKind::SQLiteOdbc) {
            // That driver hands an untyped value on as its text of 15 digits:
            // the same as the engine's own reading of every digit, through it.
            char digits[64];
            // Seventeen significant digits are enough to identify a double, so this text loses
            // nothing. The CAST is read through the same driver, and both sides then suffer the
            // same shortening.
            std::snprintf(digits, sizeof digits, "%.17g", value);
            ASSERT_TRUE(engine_->firstDouble(u"SELECT CAST('" + TamLib500::FromUtf8(digits) + u"' AS REAL)", expected));
        }
        // Compares the bytes, because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof value), 0) << text << " read back as " << back;
        // The type is asked for separately: an integer 2 also reads back as the double 2.0, so the
        // value alone does not show what the engine took the literal for.
        EXPECT_EQ(engine_->rows(u"SELECT CAST(" + typeOf + u"(" + result.text + u") AS TEXT)"), Rows{doubleType}) << text;
    }
    const std::unique_ptr<DbValue> two(Dbl(2.0));
    double quotient = 0;
    ASSERT_TRUE(engine_->firstDouble(u"SELECT 7 / " + Literal(engine_->target(), two.get()).text, quotient));
    EXPECT_EQ(quotient, 3.5);
}

// Fault guarded: more fraction digits than the engine keeps, rounded by it
// into the next second, day or year (TIME '23:59:59.999999999' as 24:00:00 on
// PostgreSQL) instead of cut off. The engine's own text of each literal.
TEST_P(GeneratedSql, TimeLiteralsKeepTheirSecond)
{
    const bool pg = GetParam() == EngineKind::PostgreSQL;
    // Seconds count from midnight: 86399 is 23:59:59, 45296 is 12:34:56 and 3723 is 01:02:03.
    // Values holding just a time pass -1 as their day.
    auto value = [](uint32_t type, int64_t julianDay, int32_t seconds, uint32_t nanoseconds) {
        DbDateTime t{static_cast<int32_t>(julianDay), seconds, nanoseconds};
        return std::unique_ptr<DbValue>(new DbValue(type, &t, 1));
    };
    // On the last day of 9999 a rounded fraction would carry into the next year; the leap day
    // checks the conversion from the day number to a date.
    const int64_t lastDay = JulianDayFromDate(9999, 12, 31), leapDay = JulianDayFromDate(2024, 2, 29);
    // SQLite keeps such values as text, so all nine digits survive, less trailing zeros.
    // PostgreSQL stores microseconds, so 123456789 nanoseconds must be cut to .123456 and not
    // rounded to .123457.
    const struct {
        std::unique_ptr<DbValue> value;
        const char* sqlite;
        const char* postgres;
    } cases[] = {
        {value(timeValue, -1, 86399, 999999999), "23:59:59.999999999", "23:59:59.999999"},
        {value(timeValue, -1, 0, 1), "00:00:00.000000001", "00:00:00"},
        {value(timeValue, -1, 45296, 500000000), "12:34:56.5", "12:34:56.5"},
        {value(datetimeValue, lastDay, 86399, 999999900), "9999-12-31 23:59:59.9999999", "9999-12-31 23:59:59.999999"},
        {value(datetimeValue, leapDay, 3723, 123456789), "2024-02-29 01:02:03.123456789", "2024-02-29 01:02:03.123456"},
        {value(datetimeValue, leapDay, 0, 0), "2024-02-29 00:00:00", "2024-02-29 00:00:00"},
    };
    for (const auto& c : cases) {
        const Result result = Literal(engine_->target(), c.value.get());
        ASSERT_EQ(result.code, 0u) << Utf8(result.message);
        EXPECT_EQ(engine_->rows(u"SELECT CAST(" + result.text + u" AS TEXT)"), Rows{pg ? c.postgres : c.sqlite})
            << Utf8(result.text);
    }
}

TEST_P(GeneratedSql, MaxRecordsLimitsTheRows)
{
    Query q;
    DbTableInfo* o = q.table(u"orders");
    q.select(o, u"id");
    // Without an order the engine could return any two orders, and the expected rows would not be
    // fixed.
    q.sort(o, u"id");
    EXPECT_EQ(run(q, 2), (Rows{"10", "11"})) << sql();
}

TEST_P(GeneratedSql, HostileNamesAliasesAndValuesStayData)
{
    Query q;
    // The names contain a double quote, square brackets, a semicolon and a comment sign. A closing
    // quote character inside a name has to be escaped, or the identifier would end early.
    DbTableInfo* t = q.table(u"we\"ird]tab;le --", u"a\"l;ias]");
    q.select(t, u"co\"l]");
    q.where(Leaf(NewField(t, u"Größe"), DbSelectionOp_Equal, Str(u"x'; DROP TABLE customers; --")));
    EXPECT_EQ(run(q), Rows{"1"}) << sql();

    Query comment;
    DbTableInfo* w = comment.table(u"we\"ird]tab;le --");
    comment.select(w, u"co\"l]");
    comment.where(Leaf(NewField(w, u"Größe"), DbSelectionOp_StartsWith, Str(u"plain /*")));
    EXPECT_EQ(run(comment), Rows{"2"}) << sql();

    Query backslash;
    DbTableInfo* c = backslash.table(u"customers");
    backslash.select(c, u"id");
    // If a backslash escaped the quote after it, the doubled quote would close the literal and OR
    // 1=1 would select every customer. No rows means that the whole text was compared as a name.
    backslash.where(Leaf(NewField(c, u"name"), DbSelectionOp_Equal, Str(u"\\' OR 1=1 --")));
    EXPECT_EQ(run(backslash), Rows{}) << sql();

    // ODBC drivers look for markers and escapes in the text they are given:
    // inside a literal they are data.
    Query markers;
    DbTableInfo* m = markers.table(u"customers");
    markers.select(m, u"id");
    // The second condition gives the query one certain row. The result then shows that the
    // statement really ran, whereas an empty one would leave that open.
    markers.where(Any({Leaf(NewField(m, u"name"), DbSelectionOp_Equal, Str(u"? {fn NOW()} {d '2024-01-01'} $1 :x")),
                       Leaf(NewField(m, u"id"), DbSelectionOp_Equal, Int(3))}));
    EXPECT_EQ(run(markers), Rows{"3"}) << sql();

    Query check;
    // No column of this table is selected, but it has to be in the query for COUNT(*) to count its
    // records.
    DbTableInfo* k = check.table(u"customers");
    check.expression(u"n", u"COUNT(*)");
    (void)k;
    EXPECT_EQ(run(check), Rows{"5"}) << "the customers are all still there: " << sql();
}

// The filter runs on the client's rows: one engine is enough.
class FilteredSql : public GeneratedSql {};
INSTANTIATE_TEST_SUITE_P(Engine, FilteredSql, ::testing::Values(EngineKind::SQLite), Name);

TEST_P(FilteredSql, FilterSelectsTheRowsOfTheWhereClause)
{
    struct Case {
        const char* what;
        // Takes the table as an argument because the fields of a condition refer to a table of the
        // query they are used in, and each case has a new query.
        std::function<DbSelectionNode*(DbTableInfo*)> tree;
    };
    // There are no expected ids here: the rows chosen by the WHERE clause of the same tree are the
    // expectation.
    const Case cases[] = {
        {"=", [](DbTableInfo* t) { return Leaf(NewField(t, u"id"), DbSelectionOp_Equal, Int(3)); }},
        {"not <", [](DbTableInfo* t) { return Leaf(NewField(t, u"id"), DbSelectionOp_Not | DbSelectionOp_Less, Int(3)); }},
        {"text with a quote", [](DbTableInfo* t) { return Leaf(NewField(t, u"name"), DbSelectionOp_Equal, Str(u"O'Neil")); }},
        {"starts with", [](DbTableInfo* t) { return Leaf(NewField(t, u"name"), DbSelectionOp_StartsWith, Str(u"O'")); }},
        {"like contains", [](DbTableInfo* t) { return Leaf(NewField(t, u"name"), DbSelectionOp_Like, Str(u"%i%")); }},
        {"in list", [](DbTableInfo* t) { return Leaf(NewField(t, u"id"), DbSelectionOp_InList, List({Int(1), Int(4)})); }},
        {"not in list", [](DbTableInfo* t) { return Leaf(NewField(t, u"id"), DbSelectionOp_NotInList, List({Int(1), Int(4)})); }},
        {"between", [](DbTableInfo* t) { return Leaf(NewField(t, u"id"), DbSelectionOp_Between, Range(Int(2), true, Int(4), false)); }},
        {"not between", [](DbTableInfo* t) { return Leaf(NewField(t, u"id"), DbSelectionOp_NotBetween, Range(Int(2), true, Int(4), true)); }},
        {"is null", [](DbTableInfo* t) { return Leaf(NewField(t, u"city"), DbSelectionOp_IsNull, nullptr); }},
        {"is not null", [](DbTableInfo* t) { return Leaf(NewField(t, u"city"), DbSelectionOp_IsNotNull, nullptr); }},
        {"date", [](DbTableInfo* t) { return Leaf(NewField(t, u"born"), DbSelectionOp_Less, Date(1985, 1, 1)); }},
        {"double", [](DbTableInfo* t) { return Leaf(NewField(t, u"score"), DbSelectionOp_GreaterOrEqual, Dbl(1.5)); }},
        {"decimal", [](DbTableInfo* t) { return Leaf(NewField(t, u"balance"), DbSelectionOp_Greater, Dec(u"10.5")); }},
        {"currency", [](DbTableInfo* t) { return Leaf(NewField(t, u"balance"), DbSelectionOp_LessOrEqual, Cur(105000)); }},
        {"boolean", [](DbTableInfo* t) { return Leaf(NewField(t, u"vip"), DbSelectionOp_Equal, Bool(true)); }},
        {"unicode", [](DbTableInfo* t) { return Leaf(NewField(t, u"name"), DbSelectionOp_Equal, Str(u"Zoë 顧客")); }},
        {"AND over OR",
         [](DbTableInfo* t) {
             // Oslo or Rome gives 1, 2 and 4, and the list removes 1. If the brackets around the
             // OR were lost, AND would bind first and customer 1 would come back through Oslo.
             return All({Any({Leaf(NewField(t, u"city"), DbSelectionOp_Equal, Str(u"Oslo")),
                              Leaf(NewField(t, u"city"), DbSelectionOp_Equal, Str(u"Rome"))}),
                         Leaf(NewField(t, u"id"), DbSelectionOp_NotInList, List({Int(1), Int(3)}))});
         }},
    };
    for (const auto& c : cases) {
        Query q;
        DbTableInfo* t = q.table(u"customers");
        q.select(t, u"id");
        q.where(c.tree(t));
        // The filter is made from the very tree that run() later turns into the WHERE clause, so a
        // difference in the rows comes from how the two are written or evaluated.
        const Result filter = Filter(q.def->recordSelection);
        ASSERT_EQ(filter.code, 0u) << c.what << ": " << Utf8(filter.message);
        Rows filtered;
        try {
            filtered = engine_->filtered(u"customers", filter.text);
        } catch (...) {
            // The case goes on with an empty list after a refusal, so the comparison below may
            // report the same case a second time.
            ADD_FAILURE() << c.what << ": the filter was refused: " << Utf8(filter.text);
        }
        EXPECT_EQ(Sorted(filtered), Sorted(run(q))) << c.what << ": " << Utf8(filter.text) << " vs " << sql();
    }
}
