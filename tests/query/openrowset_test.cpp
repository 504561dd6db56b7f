// Recordsets opened on the server handle's connection: row limits, cursor
// kinds and bookmarks, tables opened directly, asynchronous opens and their
// refusal, parameters, and stored procedures of the own rowset provider.
#include <unistd.h>

#include <memory>

#include "dbcommon/dbdllcommon.h"
#include "server_fixture.h"
#include "support/testprovider.h"

using namespace querytest;

namespace {

// Number of rows in items, and the count expected when no limit applies. Several tests have ids
// near the end written out, such as 28 to 30, and need changing along with it.
constexpr uint32_t ROWS = 30;

// Builds the statements behind the logged-on tests: items with ids 1 to 30, where row 4 is (4,
// 'item 4', 4.5), and a table whose name holds a space and a double quote, with the single value
// 7.
std::vector<std::string> ItemStatements()
{
    std::vector<std::string> sql{"CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(40), price REAL)",
                                 "CREATE TABLE \"odd \"\"name\" (v INTEGER)", "INSERT INTO \"odd \"\"name\" VALUES (7)"};
    // Starts at 1 so that in id order the id equals the row's position; the bookmark test relies
    // on this when it expects 3 on the third row.
    for (uint32_t i = 1; i <= ROWS; ++i)
        sql.push_back("INSERT INTO items VALUES (" + std::to_string(i) + ", 'item " + std::to_string(i) + "', " +
                      std::to_string(i) + ".5)");
    return sql;
}

// Reads from the current row to the end and leaves the recordset at EOF, so a second call on the
// same recordset would return nothing unless the cursor is moved back.
std::vector<int64_t> FirstColumn(_Recordset* records)
{
    std::vector<int64_t> values;
    // One Field object serves the whole loop, since its value follows the recordset's current row.
    FieldPtr first = records->GetFields()->GetItem(_variant_t(int32_t{0}));
    for (; !records->GetEOF(); records->MoveNext()) values.push_back(static_cast<int64_t>(first->GetValue()));
    return values;
}

// Reads the setting from the recordset's dynamic properties, where it is looked up by name.
bool UseBookmarksOf(_Recordset* records)
{
    return static_cast<bool>(records->GetProperties()->GetItem(_variant_t(u"Use Bookmarks"))->GetValue());
}

// Parameter descriptions and values, owned.
class ParameterSet {
public:
    // Adds a description and its value at the same index of the two arrays. A null value is
    // allowed and leaves a null pointer in its slot, so the arrays stay the same length.
    void add(uint32_t direction, uint32_t valueType, const char16_t* name, std::unique_ptr<DbValue> value)
    {
        auto info = std::make_unique<DbParameterInfo>();
        info->direction = direction;
        info->valueType = valueType;
        info->name = duplicateWideString(name);
        // The raw pointers are taken before the moves below; after a move, get() would return
        // null.
        infos_.push_back(info.get());
        values_.push_back(value.get());
        ownedInfos_.push_back(std::move(info));
        ownedValues_.push_back(std::move(value));
    }
    void addInt(uint32_t direction, int32_t v, const char16_t* name = u"p")
    {
        add(direction, int32sValue, name, std::make_unique<DbValue>(int32sValue, &v, 1));
    }
    void addText(uint32_t direction, const char16_t* text, const char16_t* name = u"p")
    {
        add(direction, stringValue, name, std::make_unique<DbValue>(stringValue, const_cast<char16_t*>(text), 1));
    }
    uint32_t count() const { return static_cast<uint32_t>(infos_.size()); }
    // The array pointer is valid until the next add, which may reallocate the vector, so take it
    // once the set is complete.
    DbParameterInfo** infos() { return infos_.data(); }
    DbValue** values() { return values_.data(); }

private:
    // Plain pointers in the layout that openRowset takes; the owned vectors below keep the objects
    // alive.
    std::vector<DbParameterInfo*> infos_;
    std::vector<DbValue*> values_;
    std::vector<std::unique_ptr<DbParameterInfo>> ownedInfos_;
    std::vector<std::unique_ptr<DbValue>> ownedValues_;
};

class OpenRowset : public ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // The skip returns from SetUp before the database is made, so handle_ stays null and the test
    // body does not run.
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        std::string message;
        handle_ = logOn(makeDatabase(GetParam(), ItemStatements()), message);
        ASSERT_NE(handle_, nullptr) << message;
    }

    // Forwards to openRowset with the text and kind up front. Without a parameter set it passes a
    // count of 0 and two null arrays.
    uint32_t open(const char16_t* text, uint32_t kind, bool async, bool scrollable, bool bookmarks,
                  uint32_t maxRecords, _RecordsetPtr& records, ErrorChain& errors, ParameterSet* params = nullptr)
    {
        return handle_->openRowset(text, params ? params->count() : 0, params ? params->infos() : nullptr,
                                  params ? params->values() : nullptr, kind, async, scrollable, bookmarks, maxRecords,
                                  records, &errors.info);
    }

    // Set by logOn and not deleted in this class.
    DbServerHandle* handle_ = nullptr;
};

// The smaller of the two limits applies, and 0 on either side means no limit there: 20 against 10
// gives 10, 7 against 0 gives 7, and 0 against 0 reads all 30 rows.
TEST_P(OpenRowset, RowLimitOfTheCallerAndTheServer)
{
    struct Case {
        uint32_t caller, server, expected;
    };
    for (const Case c : {Case{0, 10, 10}, Case{5, 10, 5}, Case{20, 10, 10}, Case{0, 0, 0}, Case{7, 0, 7}}) {
        // Both cursor kinds are tried, because the limit must not depend on the kind.
        for (const bool scrollable : {false, true}) {
            // Set on the handle before the open, which combines it with the caller's limit.
            handle_->maxRowFetchLimit = c.server;
            _RecordsetPtr records;
            ErrorChain errors;
            ASSERT_EQ(open(u"SELECT id FROM items ORDER BY id", 2, false, scrollable, false, c.caller, records, errors),
                      0u)
                << errors.text();
            EXPECT_EQ(records->GetMaxRecords(), c.expected);
            EXPECT_EQ(FirstColumn(records).size(), c.expected ? c.expected : ROWS) << c.caller << " " << c.server;
        }
    }
}

TEST_P(OpenRowset, CursorKindAndBookmarks)
{
    {
        _RecordsetPtr records;
        ErrorChain errors;
        ASSERT_EQ(open(u"SELECT id FROM items", 0, false, false, false, 0, records, errors), 0u) << errors.text();
        // Asking for neither scrolling nor bookmarks gives the forward-only cursor.
        EXPECT_EQ(records->GetCursorType(), adOpenForwardOnly);
        EXPECT_EQ(records->GetLockType(), adLockReadOnly);
        EXPECT_FALSE(UseBookmarksOf(records));
    }
    {
        _RecordsetPtr records;
        ErrorChain errors;
        ASSERT_EQ(open(u"SELECT id FROM items", 0, false, true, false, 0, records, errors), 0u) << errors.text();
        EXPECT_EQ(records->GetCursorType(), adOpenStatic);
        EXPECT_FALSE(UseBookmarksOf(records));  // scrolling alone asks for no bookmarks
    }
    _RecordsetPtr records;
    ErrorChain errors;
    ASSERT_EQ(open(u"SELECT id FROM items ORDER BY id", 0, false, false, true, 0, records, errors), 0u)
        << errors.text();
    // Bookmarks alone are enough to get a static cursor, although scrollable is false.
    EXPECT_EQ(records->GetCursorType(), adOpenStatic);
    EXPECT_TRUE(UseBookmarksOf(records));
    records->MoveNext();
    records->MoveNext();
    // Two moves from the first row lead to the third, which has id 3.
    const _variant_t third = records->GetBookmark();
    records->MoveLast();
    EXPECT_EQ(static_cast<int64_t>(records->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()), ROWS);
    // The cursor is on row 30 by now, so reading 3 afterwards shows that the bookmark brought it
    // back.
    records->PutBookmark(third);
    EXPECT_EQ(static_cast<int64_t>(records->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()), 3);
    EXPECT_EQ(records->GetRecordCount(), ROWS);
}

TEST_P(OpenRowset, CommandKindsOpenThroughACommand)
{
    // Kind 5 is left out because it opens a table directly, without a Command on these providers;
    // a test of its own covers it.
    for (const uint32_t kind : {0u, 2u, 3u, 4u, 1u, 6u, 7u}) {
        _RecordsetPtr records;
        ErrorChain errors;
        ASSERT_EQ(open(u"SELECT id FROM items WHERE id <= 3 ORDER BY id", kind, false, false, false, 0, records,
                       errors),
                  0u)
            << kind << ": " << errors.text();
        _CommandPtr command(records->GetActiveCommand());
        ASSERT_TRUE(command) << kind;
        // Kinds 2 and 4 are sent as command text; the other five leave the command type unknown,
        // and the statement still runs.
        EXPECT_EQ(command->GetCommandType(), kind == 2 || kind == 4 ? adCmdText : adCmdUnknown) << kind;
        // No time limit is set on this handle, and the Command gets 0. The stored procedure test
        // sets 17 and finds 17 there.
        EXPECT_EQ(command->GetCommandTimeout(), 0);
        EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{1, 2, 3}));
    }
}

TEST_P(OpenRowset, TableOpenedDirectlyWithoutACommand)
{
    _RecordsetPtr records;
    ErrorChain errors;
    // The name is given raw, with its space and its single double quote. Quoting it for the engine
    // is left to openRowset, since an unquoted name would not parse.
    ASSERT_EQ(open(u"odd \"name", 5, false, true, false, 0, records, errors), 0u) << errors.text();
    EXPECT_FALSE(records->GetActiveCommand());
    EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{7}));

    _RecordsetPtr missing;
    ErrorChain failure;
    // The status returned and the code at the head of the error chain have to agree.
    EXPECT_EQ(open(u"no_such_table", 5, false, false, false, 0, missing, failure), 303u);
    ASSERT_NE(failure.info, nullptr);
    EXPECT_EQ(failure.info->code, 303u);
}

TEST_P(OpenRowset, AsynchronousOpenPolledToTheEnd)
{
    // Long enough to be still running when the open returns.
    const char16_t* slow = GetParam() == Engine::PostgreSQL
                               ? u"SELECT count(*) FROM generate_series(1, 3000000) AS g(x) CROSS JOIN items "
                                 u"WHERE items.id = 1 AND pg_sleep(0) IS NOT NULL"
                               : u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) "
                                 u"SELECT count(*) FROM c";
    _RecordsetPtr records;
    ErrorChain errors;
    // 300 means that the open was started and is still running. It is not a failure, so the error
    // chain stays empty.
    ASSERT_EQ(open(slow, 2, true, true, false, 0, records, errors), 300u) << errors.text();
    EXPECT_EQ(errors.info, nullptr);
    // Polls every 5 ms, at most 6000 times, which gives the query about 30 seconds before the
    // state check below fails.
    for (int i = 0; (records->GetState() & adStateExecuting) && i < 6000; ++i) usleep(5000);
    ASSERT_EQ(records->GetState(), adStateOpen);
    EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{3000000}));
    const std::string trace = log();
    EXPECT_NE(trace.find("Beginning DbServerHandle::openRowset"), std::string::npos) << trace;
    EXPECT_NE(trace.find("adoRecordset->Open succeeded with async option: " + ToUtf8(slow)), std::string::npos) << trace;
    // A pending open has logged its beginning but no finishing line, which distinguishes it in the
    // trace from one that ran to its end.
    EXPECT_EQ(trace.find("Finishing DbServerHandle::openRowset"), std::string::npos) << trace;

    // A quick one that has finished by the time the open returns is open.
    _RecordsetPtr quick;
    // Timing decides whether this short query is still running when the call returns, so both 0
    // and 300 are accepted.
    const uint32_t status = open(u"SELECT id FROM items WHERE id = 4", 2, true, false, false, 0, quick, errors);
    ASSERT_TRUE(status == 0 || status == 300) << status;
    for (int i = 0; (quick->GetState() & adStateExecuting) && i < 2000; ++i) usleep(5000);
    EXPECT_EQ(FirstColumn(quick), (std::vector<int64_t>{4}));
}

TEST_P(OpenRowset, AsynchronousFailureSurfacesWhenPolled)
{
    _RecordsetPtr records;
    ErrorChain errors;
    // A statement that fails on the worker leaves the open itself successful
    // (300, or 0 when it has already ended) and the recordset raises the
    // failure; one that the engine refuses while it is described fails the
    // open at once.
    const uint32_t status = open(u"SELECT nosuch FROM nowhere", 2, true, false, false, 0, records, errors);
    // The engine refused the statement while describing it. The error was already reported by the
    // open, so nothing is left to poll for.
    if (status == 303) {
        ASSERT_NE(errors.info, nullptr);
        return;
    }
    ASSERT_TRUE(status == 300 || status == 0) << status << errors.text();
    for (int i = 0; (records->GetState() & adStateExecuting) && i < 2000; ++i) usleep(5000);
    // The failed execution ends in the closed state, not the open one, so a caller that waits only
    // for the executing flag to clear must check the state afterwards.
    EXPECT_EQ(records->GetState(), adStateClosed);
    // Using the recordset is what raises the worker's error here, as an exception and not as a
    // status.
    EXPECT_THROW(records->GetFields(), _com_error);
}

TEST_P(OpenRowset, SynchronousFailureIsReportedNotRetried)
{
    _RecordsetPtr records;
    ErrorChain errors;
    EXPECT_EQ(open(u"SELECT nosuch FROM nowhere", 2, false, false, false, 0, records, errors), 303u);
    ASSERT_NE(errors.info, nullptr);
    EXPECT_EQ(errors.info->code, 303u);
    EXPECT_TRUE(records);  // made and left closed, for the caller to drop
    EXPECT_EQ(records->GetState(), adStateClosed);
    const std::string trace = log();
    EXPECT_NE(trace.find("adoRecordset->Open failed: SELECT nosuch FROM nowhere"), std::string::npos) << trace;
    // The retry exists to turn the async option off. This open never had it on, so a second
    // attempt would only repeat the failure.
    EXPECT_EQ(trace.find("Will retry"), std::string::npos) << trace;
}

TEST_P(OpenRowset, ParametersOfACommandTextAreNotBoundOnOtherProviders)
{
    // The descriptions would not even convert; they are not looked at.
    ParameterSet params;
    params.add(1, 999, u"x", std::make_unique<DbValue>(int32sValue, nullptr, 1));
    params.addInt(1, 5);
    _RecordsetPtr records;
    ErrorChain errors;
    // The statement has no parameter marker, yet two parameters are passed, the first with value
    // type 999. Success depends on openRowset leaving both alone for these providers.
    ASSERT_EQ(open(u"SELECT id FROM items WHERE id = 2", 3, false, false, false, 0, records, errors, &params), 0u)
        << errors.text();
    EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{2}));
}

TEST_P(OpenRowset, WithoutAConnectionTheOpenFails)
{
    // This handle was never logged on, so there is no connection for the recordset to use.
    DbServerHandle bare(u"");
    _RecordsetPtr records;
    ErrorChain errors;
    const uint32_t status = bare.openRowset(u"SELECT 1", 0, nullptr, nullptr, 2, false, false, false, 0, records,
                                            &errors.info);
    // The exact code is left open. What matters is that it is neither success nor the pending 300,
    // and that the error chain carries the same code.
    EXPECT_NE(status, 0u);
    EXPECT_NE(status, 300u);
    ASSERT_NE(errors.info, nullptr);
    EXPECT_EQ(errors.info->code, status);
}

TEST_P(OpenRowset, StoredProcedureElsewhereIsACommandText)
{
    _RecordsetPtr records;
    _CommandPtr command;
    ErrorChain errors;
    // On these providers the procedure text runs as an ordinary statement. Ids 28, 29 and 30
    // match, and the limit of 2 cuts off the last.
    ASSERT_EQ(handle_->executeStoredProcedure(u"SELECT id FROM items WHERE id > 27 ORDER BY id", 0, nullptr, nullptr,
                                             false, false, true, 2, records, command, &errors.info),
              0u)
        << errors.text();
    // The caller's command stays empty on this path; the Command can still be reached through the
    // recordset's active command.
    EXPECT_FALSE(command);
    EXPECT_EQ(records->GetCursorType(), adOpenStatic);  // the flags reach the open
    EXPECT_EQ(records->GetMaxRecords(), 2);
    EXPECT_EQ(_CommandPtr(records->GetActiveCommand())->GetCommandType(), adCmdText);
    EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{28, 29}));
}

// Runs each OpenRowset test once per engine and puts the engine's name into the test name.
// PostgreSQL cases are skipped when its port is not set.
INSTANTIATE_TEST_SUITE_P(Engines, OpenRowset,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

// A null recordset gives 11, but an unknown property name is ignored and still gives 0, so a
// result of 0 does not prove that the property was set.
TEST(RecordsetProperty, SetFoundOrIgnored)
{
    EXPECT_EQ(setRecordsetProperty(nullptr, u"Use Bookmarks", _variant_t(true), u""), 11u);
    _RecordsetPtr records;
    ASSERT_EQ(records.CreateInstance(u"ADODB.Recordset"), S_OK);
    EXPECT_EQ(setRecordsetProperty(records, u"No Such Property", _variant_t(true), u""), 0u);
    // The name is in lower case here, while UseBookmarksOf reads it back in its usual spelling:
    // the lookup ignores case.
    EXPECT_EQ(setRecordsetProperty(records, u"use bookmarks", _variant_t(true), u""), 0u);
    EXPECT_TRUE(UseBookmarksOf(records));
}

// Providers registered under the names of providers only Windows has, over
// the SQLite provider and a file of the test's own.
class RegisteredProvider : public ServerFixture {
protected:
    // The names are removed before the base class tears down, so a later test does not find a
    // provider left from this one.
    void TearDown() override
    {
        for (const auto& name : registered_) dbprov::UnregisterProvider(name);
        ServerFixture::TearDown();
    }
    // Registers a provider called name that passes its work to inner, and remembers the name for
    // TearDown. It must run before logonThrough with the same name.
    void registerOver(const std::u16string& name, const std::u16string& inner, bool asyncExecution)
    {
        vxtest::TestProviderOptions options;
        options.name = name;
        options.progId = name + u".1";
        options.inner = inner;
        options.asyncExecution = asyncExecution;
        vxtest::RegisterTestProvider(std::move(options));
        registered_.push_back(name);
    }
    // Logs on to the items file through the named provider.
    void logonThrough(const std::u16string& name)
    {
        LogonProperties properties = makeDatabase(Engine::SQLite, ItemStatements());
        // The first logon property holds the provider, so replacing its value sends the same
        // SQLite file through the registered one.
        properties[0].second = name;
        std::string message;
        handle_ = logOn(properties, message);
        ASSERT_NE(handle_, nullptr) << message;
    }

    // Names to unregister in TearDown, in the order they were added.
    std::vector<std::u16string> registered_;
    DbServerHandle* handle_ = nullptr;
};

TEST_F(RegisteredProvider, RefusedAsynchronousOpenIsRetriedSynchronously)
{
    // With asyncExecution false the provider turns down the asynchronous open, which is what leads
    // openRowset to its retry.
    registerOver(u"Refusing", u"SQLite", false);
    logonThrough(u"Refusing");
    handle_->maxRowFetchLimit = 4;
    _RecordsetPtr records;
    ErrorChain errors;
    ASSERT_EQ(handle_->openRowset(u"SELECT id FROM items ORDER BY id", 0, nullptr, nullptr, 2, true, false, false, 0,
                                 records, &errors.info),
              0u)
        << errors.text();
    // The refused first attempt must leave nothing in the chain, or a successful open would look
    // like a failed one.
    EXPECT_EQ(errors.info, nullptr);
    EXPECT_EQ(records->GetState(), adStateOpen);
    // The caller passes 0 and the handle has 4, so the server's limit has to survive into the
    // second attempt.
    EXPECT_EQ(records->GetMaxRecords(), 4);
    EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{1, 2, 3, 4}));
    const std::string trace = log();
    EXPECT_NE(trace.find("adoRecordset->Open failed. Will retry with async option turned off: SELECT id FROM items"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("adoRecordset->Open succeeded without async option: SELECT id FROM items"), std::string::npos)
        << trace;

    // The retry reports its own failure.
    _RecordsetPtr failing;
    ErrorChain failure;
    // Here the statement itself is wrong, so the synchronous retry fails as well, and the caller
    // receives 303 from it.
    EXPECT_EQ(handle_->openRowset(u"SELECT nosuch FROM nowhere", 0, nullptr, nullptr, 2, true, false, false, 0, failing,
                                 &failure.info),
              303u);
    ASSERT_NE(failure.info, nullptr);
    EXPECT_EQ(failure.info->code, 303u);
}

TEST_F(RegisteredProvider, LawsonBindsCommandTextParametersAndOpensTablesThroughACommand)
{
    registerOver(u"Lawson.LawOLEDBC", u"SQLite", true);
    logonThrough(u"Lawson.LawOLEDBC");

    _RecordsetPtr table;
    ErrorChain errors;
    // Kind 5 again, but under this provider name the table is opened through a Command of type
    // adCmdTable, and the row limit of 3 still holds.
    ASSERT_EQ(handle_->openRowset(u"items", 0, nullptr, nullptr, 5, false, false, false, 3, table, &errors.info), 0u)
        << errors.text();
    _CommandPtr command(table->GetActiveCommand());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->GetCommandType(), adCmdTable);
    EXPECT_EQ(FirstColumn(table).size(), 3u);

    // Output and return values and parameters without a value are not sent; an
    // empty value is sent as an empty one.
    ParameterSet params;
    params.addInt(1, 20);
    params.addInt(2, 1000);
    params.addInt(4, 1000);
    params.add(1, int32sValue, u"none", nullptr);
    params.add(3, int32sValue, u"empty", std::make_unique<DbValue>(int32sValue));
    params.addText(3, u"item 2%");
    _RecordsetPtr records;
    // The six markers face the six parameters in order. Number one is 20 and number six the
    // pattern; the four between must arrive as NULL or no row matches. Ids from 20 whose name
    // begins with "item 2" are 20 to 29, so a shift in position would change the result.
    ASSERT_EQ(handle_->openRowset(u"SELECT id FROM items WHERE id >= ? AND ? IS NULL AND ? IS NULL AND ? IS NULL "
                                 u"AND ? IS NULL AND name LIKE ? ORDER BY id",
                                 params.count(), params.infos(), params.values(), 3, false, false, false, 0, records,
                                 &errors.info),
              0u)
        << errors.text();
    EXPECT_EQ(FirstColumn(records), (std::vector<int64_t>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));

    // Only a single value is sent: a range ends the open with 11.
    ParameterSet foreign;
    int32_t low = 1, high = 2;
    DbValue start(int32sValue, &low, 1), end(int32sValue, &high, 1);
    auto range = std::make_unique<DbValue>(int32sValue);
    // The value is turned into a range from 1 to 2 by hand, and valueKind has to be changed
    // together with the payload.
    range->payload = new DbRange(int32sValue, &start, 1, &end, 1);
    range->valueKind = DbValueKind_Range;
    foreign.add(1, int32sValue, u"x", std::move(range));
    _RecordsetPtr refused;
    ErrorChain none;
    EXPECT_EQ(handle_->openRowset(u"SELECT id FROM items WHERE id = ?", foreign.count(), foreign.infos(),
                                 foreign.values(), 3, false, false, false, 0, refused, &none.info),
              11u);
    // Unlike the 303 failures, this refusal adds no entry to the error chain, so a caller has to
    // check the status.
    EXPECT_EQ(none.info, nullptr);
}

TEST_F(RegisteredProvider, OwnRowsetProviderRunsStoredProceduresThroughACommand)
{
    registerOver(u"VarnexReports.RowsetProvider", u"SQLite", true);
    logonThrough(u"VarnexReports.RowsetProvider");
    // The kind follows from the provider's registered name and selects the path that builds a
    // stored procedure Command.
    ASSERT_EQ(handle_->providerKind, DbProviderKind_Rowset);
    // The handle's time limit is expected to reach the Command as its timeout, checked below.
    handle_->maxTimeFetchLimit = 17;
    ParameterSet params;
    params.addInt(1, 5, u"first");
    params.addInt(2, 6, u"skipped");
    params.addText(3, u"abc", u"second");
    params.add(1, int32sValue, u"none", nullptr);
    _RecordsetPtr records;
    _CommandPtr command;
    ErrorChain errors;
    // The SQLite engine has no procedures: the Command is built and the
    // execution fails with the engine's error.
    const uint32_t status = handle_->executeStoredProcedure(u"some_procedure", params.count(), params.infos(),
                                                           params.values(), true, true, true, 3, records, command,
                                                           &errors.info);
    EXPECT_NE(status, 0u);
    EXPECT_NE(status, 300u);
    ASSERT_NE(errors.info, nullptr);
    // The Command is handed to the caller although the execution failed, which lets the test look
    // at what was built.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->GetCommandType(), adCmdStoredProc);
    EXPECT_EQ(command->GetCommandTimeout(), 17);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(command->GetCommandText())), u"some_procedure");
    ParametersPtr sent = command->GetParameters();
    // Of the four parameters two are sent: the one with direction 2 and the one without a value
    // are left out altogether, so "second" moves up to index 1.
    ASSERT_EQ(sent->GetCount(), 2);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(sent->GetItem(_variant_t(int32_t{0}))->GetName())), u"first");
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(sent->GetItem(_variant_t(int32_t{1}))->GetName())), u"second");
    // "second" was added with direction 3 and still arrives as a plain input parameter.
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(sent->GetItem(_variant_t(i))->GetDirection(), adParamInput);
    EXPECT_EQ(sent->GetItem(_variant_t(int32_t{0}))->GetType(), adInteger);
    EXPECT_EQ(static_cast<int32_t>(sent->GetItem(_variant_t(int32_t{0}))->GetValue()), 5);
}

class OwnRowsetProviderOnPostgres : public ServerFixture {
protected:
    // Also runs when the test was skipped before it registered the provider.
    void TearDown() override
    {
        dbprov::UnregisterProvider(u"VarnexReports.RowsetProvider");
        ServerFixture::TearDown();
    }
};

TEST_F(OwnRowsetProviderOnPostgres, StoredProcedureWithParametersReturnsItsRows)
{
    if (!Available(Engine::PostgreSQL)) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    std::vector<std::string> sql = ItemStatements();
    // The function puts the label in front of the name, so the rows show that both arguments
    // arrived and in the right order.
    sql.push_back("CREATE FUNCTION items_from(minimum integer, label text) RETURNS TABLE(id integer, tag text) AS "
                  "'SELECT id, label || name FROM items WHERE id >= minimum ORDER BY id' LANGUAGE sql");
    LogonProperties properties = makeDatabase(Engine::PostgreSQL, sql);
    vxtest::TestProviderOptions options;
    options.name = u"VarnexReports.RowsetProvider";
    options.progId = u"VarnexReports.RowsetProvider.1";
    // Wraps the ODBC provider, so the call reaches a real PostgreSQL function where the SQLite
    // tests can only watch it fail.
    options.inner = u"MSDASQL";
    vxtest::RegisterTestProvider(std::move(options));
    properties[0].second = u"VarnexReports.RowsetProvider";
    std::string message;
    DbServerHandle* handle = logOn(properties, message);
    ASSERT_NE(handle, nullptr) << message;
    ErrorChain errors;
    ParameterSet params;
    params.addInt(1, 28, u"minimum");
    // The function takes two arguments. This direction 2 parameter has to be dropped, or the call
    // would have three and match no function.
    params.addInt(2, 0, u"ignored");
    params.addText(3, u"#", u"label");
    _RecordsetPtr records;
    _CommandPtr command;
    ASSERT_EQ(handle->executeStoredProcedure(u"items_from", params.count(), params.infos(), params.values(), false,
                                            false, false, 0, records, command, &errors.info),
              0u)
        << errors.text();
    ASSERT_TRUE(records);
    std::vector<std::string> rows;
    for (; !records->GetEOF(); records->MoveNext())
        rows.push_back(std::to_string(static_cast<int32_t>(records->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue())) +
                       "|" + ToUtf8(static_cast<const WCHAR*>(_bstr_t(records->GetFields()->GetItem(_variant_t(int32_t{1}))->GetValue()))));
    // With a minimum of 28 the ids 28 to 30 remain, and the label "#" in front of "item 28" gives
    // "#item 28".
    EXPECT_EQ(rows, (std::vector<std::string>{"28|#item 28", "29|#item 29", "30|#item 30"}));
}

}  // namespace
