/*
 * Checks the ADO object model against a small SQLite database, with the provider name, SQLite or
 * MSDASQL, as the test parameter. The fixture makes a fresh database of six orders for each test,
 * so a test may change rows without disturbing another. A typical test connects, opens a recordset
 * through query or a command and compares what the objects report; HrOf turns a raised error into
 * an HRESULT to compare. Expected ids and counts come from the fixture's rows, so a change there
 * has to be carried over here.
 */
#include <chrono>
#include <thread>

#include "ado_fixture.h"

using namespace adotest;

namespace {

// Collects the ids from the current row to the end, not from the first row, and leaves the
// recordset at EOF. Callers rely on PutSort and PutFilter having moved to the first row of the new
// view. The field is fetched once, since a held field follows the cursor.
std::vector<int64_t> Ids(const _RecordsetPtr& rs)
{
    std::vector<int64_t> ids;
    FieldPtr id = rs->GetFields()->GetItem(_variant_t(u"id"));
    for (; !rs->GetEOF(); rs->MoveNext())
        ids.push_back(static_cast<int64_t>(id->GetValue()));
    return ids;
}

TEST_P(AdoTest, ConnectionOpensReportsPropertiesAndCloses)
{
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    EXPECT_EQ(c->GetState(), adStateClosed);
    c->PutConnectionString(_bstr_t(connectionString().c_str()));
    // The provider name is completed with its version as soon as the string is set: SQLite reads
    // back as SQLite.1 before anything is opened.
    EXPECT_EQ(S(c->GetProvider()), provider_ + ".1");
    EXPECT_NE(S(c->GetConnectionString()).find("Provider=" + provider_ + ".1;"), std::string::npos);
    EXPECT_GT(c->GetProperties()->GetCount(), 0);  // initialisation properties before open
    c->GetProperties()->GetItem(_variant_t(u"Prompt"))->PutValue(_variant_t(int32_t{4}));
    c->PutMode(adModeRead);
    // The arguments carry no connection details, so Open has to use the string set above.
    c->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
    EXPECT_EQ(c->GetState(), adStateOpen);
    EXPECT_EQ(HrOf([&] { c->PutProvider(_bstr_t(u"SQLite")); }), adErrObjectOpen);
    PropertyPtr dbms = c->GetProperties()->GetItem(_variant_t(u"dbms name"));
    EXPECT_FALSE(S(_bstr_t(dbms->GetValue())).empty());
    EXPECT_EQ(HrOf([&] { c->GetProperties()->GetItem(_variant_t(u"No Such Property")); }), adErrItemNotFound);
    c->Close();
    EXPECT_EQ(c->GetState(), adStateClosed);
    EXPECT_EQ(HrOf([&] { c->Close(); }), adErrObjectClosed);
}

TEST_P(AdoTest, UnknownProviderAndBadConnectionStringsFailClearly)
{
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    EXPECT_EQ(HrOf([&] { c->Open(_bstr_t(u"Provider=NoSuch.7;Data Source=x"), _bstr_t(), _bstr_t(), -1); }),
              MakeHResult(0x800A0E7A));
    EXPECT_EQ(HrOf([&] { c->PutConnectionString(_bstr_t(u"Password='unclosed")); }), adErrInvalidArgument);
}

// Opens with a driver that the fixture does not configure, to get real error records, and searches
// them for the password argument and for a keyword that would appear if the connection string were
// quoted.
TEST_P(AdoTest, FailedOpenKeepsPasswordAndConnectionStringOutOfErrors)
{
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    const std::u16string cs = u"Provider=MSDASQL;Extended Properties=\"Driver=No Such Driver;PWD=Sekr3tPw\"";
    HRESULT hr = HrOf([&] { c->Open(_bstr_t(cs.c_str()), _bstr_t(u"me"), _bstr_t(u"OtherSecret"), -1); });
    EXPECT_TRUE(FAILED(hr));
    ErrorsPtr errors = c->GetErrors();
    // Without error records the loop below would check nothing and still pass, so their presence
    // is asserted first.
    ASSERT_GT(errors->GetCount(), 0);
    for (int32_t i = 0; i < errors->GetCount(); ++i) {
        ErrorPtr e = errors->GetItem(_variant_t(i));
        for (const std::string& text : {S(e->GetDescription()), S(e->GetSource())}) {
            EXPECT_EQ(text.find("OtherSecret"), std::string::npos) << text;
            EXPECT_EQ(text.find("Extended Properties"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(HrOf([&] { errors->GetItem(_variant_t(errors->GetCount())); }), adErrItemNotFound);
}

TEST_P(AdoTest, ForwardOnlyRecordsetReadsTypedValuesThroughHeldFields)
{
    auto c = connect();
    auto rs = query(c, "SELECT id, name, amount FROM orders ORDER BY id");
    EXPECT_EQ(rs->GetState(), adStateOpen);
    // The rows are not counted ahead under a forward-only cursor, so the count is reported as -1.
    EXPECT_EQ(rs->GetRecordCount(), -1);
    FieldsPtr fields = rs->GetFields();
    ASSERT_EQ(fields->GetCount(), 3);
    FieldPtr name = fields->GetItem(_variant_t(u"NAME"));  // names ignore case
    FieldPtr amount = fields->GetItem(_variant_t(int32_t{2}));
    EXPECT_EQ(S(name->GetName()), "name");
    EXPECT_EQ(S(_bstr_t(name->GetValue())), "Anna");
    EXPECT_DOUBLE_EQ(static_cast<double>(amount->GetValue()), 10.5);
    rs->MoveNext();
    EXPECT_EQ(S(_bstr_t(name->GetValue())), "bob");  // a held field shows the current row
    rs->MoveNext();
    // Row 3 has no amount: the null arrives as VT_NULL, not as 0.
    EXPECT_EQ(amount->GetValue().vt, VT_NULL);
    EXPECT_EQ(HrOf([&] { fields->GetItem(_variant_t(u"nosuch")); }), adErrItemNotFound);
    EXPECT_EQ(HrOf([&] { fields->GetItem(_variant_t(int32_t{3})); }), adErrItemNotFound);
    EXPECT_EQ(HrOf([&] { rs->MovePrevious(); }), adErrFeatureNotAvailable);
    EXPECT_EQ(HrOf([&] { rs->GetBookmark(); }), adErrFeatureNotAvailable);
    while (!rs->GetEOF())
        rs->MoveNext();
    // Past the last row the held field has nothing to show; reading it and moving on raise the
    // same error.
    EXPECT_EQ(HrOf([&] { name->GetValue(); }), adErrNoCurrentRecord);
    EXPECT_EQ(HrOf([&] { rs->MoveNext(); }), adErrNoCurrentRecord);
    rs->MoveFirst();  // runs the statement again
    EXPECT_EQ(S(_bstr_t(name->GetValue())), "Anna");
    rs->Close();
    EXPECT_EQ(rs->GetState(), adStateClosed);
    EXPECT_EQ(HrOf([&] { rs->GetEOF(); }), adErrObjectClosed);
}

TEST_P(AdoTest, StaticRecordsetCountsBookmarksSortsFiltersAndClones)
{
    auto c = connect();
    auto rs = query(c, "SELECT id, name, amount FROM orders ORDER BY id", adOpenStatic);
    EXPECT_EQ(rs->GetCursorType(), adOpenStatic);
    EXPECT_EQ(rs->GetRecordCount(), 6);
    rs->MoveLast();
    rs->MovePrevious();
    // The cursor stands on the fifth of six rows, so the mark belongs to id 5. It is used on the
    // clone now and on the original again after sorting and filtering.
    _variant_t mark = rs->GetBookmark();
    _RecordsetPtr clone = rs->Clone(adLockReadOnly);
    clone->PutBookmark(mark);
    EXPECT_EQ(static_cast<int64_t>(clone->GetFields()->GetItem(_variant_t(u"id"))->GetValue()), 5);
    rs->PutSort(_bstr_t(u"amount DESC"));
    // The amounts run 30, 20, 10.5, 7.25, 5 and null: in descending order the null comes last.
    EXPECT_EQ(Ids(rs), (std::vector<int64_t>{6, 2, 1, 5, 4, 3}));
    rs->PutFilter(_variant_t(u"amount > 6 AND name <> NULL"));
    EXPECT_EQ(rs->GetRecordCount(), 3);
    // Ids 6, 2 and 1 pass. Id 5 has 7.25 but no name, id 4 has only 5, and id 3 has a null amount.
    // The sort stays in force under the filter.
    EXPECT_EQ(Ids(rs), (std::vector<int64_t>{6, 2, 1}));
    rs->PutFilter(_variant_t(u"name LIKE 'ann*' OR name = 'O''Brien'"));
    // A new filter replaces the old one, or id 4 with its amount of 5 could not appear. LIKE
    // ignores case, so ann* finds Anna, and the doubled quote stands for the single one in
    // O'Brien.
    EXPECT_EQ(Ids(rs), (std::vector<int64_t>{1, 4}));
    rs->PutFilter(_variant_t(int32_t{adFilterNone}));
    rs->PutSort(_bstr_t(u""));
    EXPECT_EQ(rs->GetRecordCount(), 6);
    EXPECT_EQ(Ids(rs), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(clone->GetRecordCount(), 6);  // the clone keeps its own view
    EXPECT_TRUE(rs->GetEOF());
    rs->PutBookmark(mark);
    EXPECT_EQ(static_cast<int64_t>(rs->GetFields()->GetItem(_variant_t(u"id"))->GetValue()), 5);
}

TEST_P(AdoTest, BadFilterAndSortRaiseInvalidArgumentWithDescription)
{
    auto c = connect();
    auto rs = query(c, "SELECT id, name FROM orders", adOpenStatic);
    // Each text breaks one rule: an unclosed quote, an unknown column, a missing value, an OR
    // group joined by AND, a leading star without a closing one, and a second statement after the
    // condition.
    for (const char16_t* f : {u"name = 'x", u"nosuch = 1", u"id >", u"(id = 1 OR id = 2) AND name = 'x'",
                              u"name LIKE '*x'", u"name = 'a' ; DELETE FROM orders"}) {
        try {
            rs->PutFilter(_variant_t(f));
            // Reached only when a bad filter was accepted; ADD_FAILURE records it and the loop
            // goes on to the other texts.
            ADD_FAILURE() << TamLib500::ToUtf8(f);
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), adErrInvalidArgument);
            EXPECT_FALSE(S(e.Description()).empty());
        }
    }
    EXPECT_EQ(HrOf([&] { rs->PutSort(_bstr_t(u"nosuch DESC")); }), adErrInvalidArgument);
    EXPECT_EQ(HrOf([&] { rs->PutFilter(_variant_t(int32_t{2})); }), adErrInvalidArgument);
    EXPECT_EQ(rs->GetRecordCount(), 6);  // nothing was deleted or hidden
}

TEST_P(AdoTest, TableNamesAreQuotedNeverPasted)
{
    auto c = connect();
    // Three spellings of one table whose name holds a quote: bare, qualified with the raw quote,
    // and fully quoted with the quote doubled. Reading 42 shows that the right table was reached.
    for (const char* name : {"we\"ird", "main.we\"ird", "\"main\".\"we\"\"ird\""}) {
        auto rs = query(c, name, adOpenForwardOnly, adCmdTable);
        EXPECT_EQ(static_cast<int32_t>(rs->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()), 42) << name;
    }
    // The whole text counts as one table name, and no such table exists. The six rows read at the
    // end show that no DROP was run.
    EXPECT_TRUE(FAILED(HrOf([&] { query(c, "orders; DROP TABLE orders", adOpenForwardOnly, adCmdTableDirect); })));
    EXPECT_EQ(HrOf([&] { query(c, "a..b", adOpenForwardOnly, adCmdTable); }), adErrInvalidArgument);
    EXPECT_EQ(query(c, "orders", adOpenStatic, adCmdTableDirect)->GetRecordCount(), 6);
}

TEST_P(AdoTest, FailingStatementFillsErrors)
{
    auto c = connect();
    try {
        query(c, "SELECT nosuchcolumn FROM orders");
        // FAIL returns from the test without throwing a _com_error, so the catch block sees only
        // what query raised.
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_TRUE(FAILED(e.Error()));
        ErrorsPtr errors = c->GetErrors();
        ASSERT_GT(errors->GetCount(), 0);
        ErrorPtr first = errors->GetItem(_variant_t(int32_t{0}));
        EXPECT_FALSE(S(first->GetDescription()).empty());
        EXPECT_EQ(S(first->GetSource()), S(e.Source()));
    }
}

TEST_P(AdoTest, CommandDescribesAndBindsParameters)
{
    auto c = connect();
    _CommandPtr cmd;
    ASSERT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
    cmd->PutRefActiveConnection(c);
    cmd->PutCommandText(_bstr_t(u"SELECT name FROM orders WHERE id = ?"));
    cmd->PutCommandType(adCmdText);
    ParametersPtr params = cmd->GetParameters();
    // No parameter was appended: the one found here was derived from the marker in the statement.
    ASSERT_EQ(params->GetCount(), 1);
    params->GetItem(_variant_t(int32_t{0}))->PutValue(_variant_t(int32_t{2}));
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    EXPECT_EQ(S(_bstr_t(rs->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue())), "bob");
    EXPECT_EQ(rs->GetActiveCommand().GetInterfacePtr(), static_cast<IDispatch*>(cmd.GetInterfacePtr()));

    _CommandPtr own;
    ASSERT_EQ(own.CreateInstance(u"ADODB.Command"), S_OK);
    own->PutRefActiveConnection(c);
    own->PutCommandText(_bstr_t(u"SELECT count(*) FROM orders WHERE amount > ?"));
    // Here the caller describes the parameter. The count must be 1 afterwards, so the appended
    // parameter may not come on top of one derived from the marker.
    own->GetParameters()->Append(own->CreateParameter(_bstr_t(u"min"), adDouble, adParamInput, 8,
                                                      _variant_t(9.0)));
    EXPECT_EQ(own->GetParameters()->GetCount(), 1);
    _RecordsetPtr n;
    ASSERT_EQ(n.CreateInstance(u"ADODB.Recordset"), S_OK);
    n->Open(_variant_t(static_cast<IDispatch*>(own.GetInterfacePtr())), _variant_t(), adOpenStatic,
            adLockReadOnly, adCmdText);
    // 10.5, 20 and 30 exceed 9; the null amount does not compare as greater and is not counted.
    EXPECT_EQ(static_cast<int64_t>(n->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()), 3);
    EXPECT_EQ(n->GetActiveCommand().GetInterfacePtr(), static_cast<IDispatch*>(own.GetInterfacePtr()));
    EXPECT_EQ(S(_bstr_t(n->GetSource())), "SELECT count(*) FROM orders WHERE amount > ?");
}

TEST_P(AdoTest, UnicodeTextRoundTrips)
{
    auto c = connect();
    auto rs = query(c, "SELECT name FROM orders WHERE id = 6");
    _bstr_t v(rs->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue());
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(v)), u"é ß 顧客");
    // From here on the recordset's own filter compares the texts, so its case rules are under
    // test: É matches é, but SS does not match ß.
    auto st = query(c, "SELECT id, name FROM orders", adOpenStatic);
    st->PutFilter(_variant_t(u"name = 'É SS 顧客'"));  // case folding is not expansion: no match
    EXPECT_EQ(st->GetRecordCount(), 0);
    st->PutFilter(_variant_t(u"name = 'É ß 顧客'"));
    EXPECT_EQ(st->GetRecordCount(), 1);
}

TEST_P(AdoTest, MaxRecordsLimitsTheRows)
{
    auto c = connect();
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    // The limit has to be set before Open: it cuts the six rows to 4, and changing it on the open
    // recordset is refused.
    rs->PutMaxRecords(4);
    rs->PutRefActiveConnection(c);
    rs->Open(_variant_t(u"SELECT id FROM orders"), _variant_t(), adOpenStatic, adLockReadOnly, adCmdText);
    EXPECT_EQ(rs->GetRecordCount(), 4);
    EXPECT_EQ(HrOf([&] { rs->PutMaxRecords(2); }), adErrObjectOpen);
    EXPECT_EQ(S(_bstr_t(rs->GetSource())), "SELECT id FROM orders");
    // A connection handed over by PutRefActiveConnection is shared, so the same pointer comes
    // back.
    EXPECT_EQ(_ConnectionPtr(rs->GetActiveConnection()).GetInterfacePtr(), c.GetInterfacePtr());
}

TEST_P(AdoTest, NextRecordsetEndsWithNothing)
{
    auto c = connect();
    auto rs = query(c, "SELECT id FROM orders");
    EXPECT_EQ(rs->NextRecordset(nullptr), nullptr);
    EXPECT_EQ(rs->GetState(), adStateClosed);
}

TEST_P(AdoTest, OpenSchemaGivesFullShapesAndHonoursRestrictions)
{
    auto c = connect();
    // One restriction per element, in the order catalog, schema, table, and then type for tables
    // or column for columns. Index 2 is the table in both, so one array serves both calls; the
    // elements left empty restrict nothing.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 4);
    _variant_t table(u"orders");
    LONG at = 2;
    ASSERT_EQ(SafeArrayPutElement(sa, &at, &table), S_OK);
    _variant_t restrictions;
    restrictions.vt = VT_ARRAY | VT_VARIANT;
    // From here the array belongs to restrictions, whose destructor frees it; destroying sa as
    // well would free it twice.
    restrictions.parray = sa;
    _RecordsetPtr tables = c->OpenSchema(adSchemaTables, restrictions, _variant_t());
    EXPECT_EQ(tables->GetFields()->GetCount(), 9);
    ASSERT_EQ(tables->GetRecordCount(), 1);
    EXPECT_EQ(S(_bstr_t(tables->GetFields()->GetItem(_variant_t(int32_t{2}))->GetValue())), "orders");
    _RecordsetPtr columns = c->OpenSchema(adSchemaColumns, restrictions, _variant_t());
    EXPECT_EQ(columns->GetFields()->GetCount(), 28);
    EXPECT_EQ(columns->GetRecordCount(), 4);
    _RecordsetPtr literals = c->OpenSchema(adSchemaDBInfoLiterals, _variant_t(), _variant_t());
    EXPECT_EQ(S(literals->GetFields()->GetItem(_variant_t(int32_t{0}))->GetName()), "LiteralName");
}

// Counts to four billion in a recursive query, so it is still running when a test looks at its
// state, cancels it or lets its time limit run out. Its result is never read.
constexpr const char* SLOW =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) SELECT sum(x) FROM c";

TEST_P(AdoTest, AsynchronousExecuteShowsExecutingAndCancels)
{
    auto c = connect();
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    rs->Open(_variant_t(SLOW), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())), adOpenForwardOnly,
             adLockReadOnly, adCmdText | adAsyncExecute);
    EXPECT_EQ(rs->GetState() & adStateExecuting, adStateExecuting);
    EXPECT_EQ(HrOf([&] { rs->GetEOF(); }), adErrStillExecuting);
    rs->Cancel();
    // Cancel must leave the recordset closed by the time it returns; nothing polls here.
    EXPECT_EQ(rs->GetState(), adStateClosed);

    auto quick = query(c, "SELECT count(*) FROM orders", adOpenStatic, adCmdText | adAsyncExecute);
    while (quick->GetState() & adStateExecuting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(static_cast<int64_t>(quick->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()), 6);

    _CommandPtr cmd;
    ASSERT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
    cmd->PutRefActiveConnection(c);
    cmd->PutCommandText(_bstr_t(SLOW));
    _RecordsetPtr viaCommand = cmd->Execute(nullptr, nullptr, adCmdText | adAsyncExecute);
    EXPECT_EQ(cmd->GetState(), adStateExecuting);
    // Cancelling through the command also has to close the recordset that Execute returned.
    cmd->Cancel();
    EXPECT_EQ(cmd->GetState(), adStateClosed);
    EXPECT_EQ(viaCommand->GetState(), adStateClosed);

    // Letting go of a recordset whose statement runs cancels and joins it.
    _RecordsetPtr dropped = query(c, SLOW, adOpenForwardOnly, adCmdText | adAsyncExecute);
    dropped = nullptr;
}

TEST_P(AdoTest, CommandTimeoutStopsALongStatement)
{
    auto c = connect();
    _CommandPtr cmd;
    ASSERT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
    cmd->PutRefActiveConnection(c);
    cmd->PutCommandText(_bstr_t(SLOW));
    cmd->PutCommandTimeout(1);
    EXPECT_EQ(HrOf([&] { cmd->Execute(nullptr, nullptr, adCmdText); }), dbprov::DB_E_ABORTLIMITREACHED);
    // Whoever stopped it (the provider, or the layer where a driver ignores the
    // time-out) says so.
    EXPECT_FALSE(S(c->GetErrors()->GetItem(_variant_t(int32_t{0}))->GetDescription()).empty());
}

// Time limits share one watchdog: a limit that runs out on one thread must stop
// that statement alone, while short statements under limits on other threads
// run to their end, and a limit stops its statement again after others ended.
TEST_P(AdoTest, TimeLimitsOnManyThreadsStopOnlyTheirOwnStatement)
{
    constexpr int THREADS = 8;
    // Each thread writes only its own elements, and neither vector changes size while threads run,
    // so no lock is needed.
    std::vector<HRESULT> slow(THREADS, S_OK);
    std::vector<int> shortRuns(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            auto c = connect();
            _CommandPtr cmd;
            cmd.CreateInstance(u"ADODB.Command");
            cmd->PutRefActiveConnection(c);
            // Thirty seconds is not meant to run out. It puts each of the 50 short statements per
            // thread under a limit of its own.
            cmd->PutCommandTimeout(30);
            cmd->PutCommandText(_bstr_t(u"SELECT 1"));
            for (int i = 0; i < 50; ++i)
                if (HrOf([&] { cmd->Execute(nullptr, nullptr, adCmdText); }) == S_OK) ++shortRuns[t];
            // Even threads go on to a statement that has to be stopped after one second; odd ones
            // leave slow[t] at S_OK.
            if (t % 2 == 0) {
                cmd->PutCommandText(_bstr_t(SLOW));
                cmd->PutCommandTimeout(1);
                slow[t] = HrOf([&] { cmd->Execute(nullptr, nullptr, adCmdText); });
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(shortRuns[t], 50) << "thread " << t;
        EXPECT_EQ(slow[t], t % 2 == 0 ? dbprov::DB_E_ABORTLIMITREACHED : S_OK) << "thread " << t;
    }
}

// Runs the AdoTest tests once per provider name, including those defined further down, since
// googletest combines suites and instantiations when it starts.
INSTANTIATE_TEST_SUITE_P(Providers, AdoTest, ::testing::Values("SQLite", "MSDASQL"));

}  // namespace

namespace {

TEST_P(AdoTest, RecordsetReportsItsSettingsAndProperties)
{
    auto c = connect();
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    EXPECT_EQ(rs->GetState(), adStateClosed);
    EXPECT_EQ(HrOf([&] { rs->GetFields(); }), adErrObjectClosed);
    rs->GetProperties()->GetItem(_variant_t(u"Use Bookmarks"))->PutValue(_variant_t(true));
    EXPECT_TRUE(static_cast<bool>(rs->GetProperties()->GetItem(_variant_t(u"use bookmarks"))->GetValue()));
    rs->PutCursorType(adOpenKeyset);
    rs->PutLockType(adLockReadOnly);
    // A connection given as text is opened by the recordset for itself, which is why the pointer
    // compared below differs from c.
    rs->PutActiveConnection(_variant_t(connectionString().c_str()));  // a connection of its own
    // Cursor and lock type are passed as unspecified, so those put on the recordset before apply;
    // the keyset request still comes back as static.
    rs->Open(_variant_t(u"SELECT id, name FROM orders"), _variant_t(), adOpenUnspecified, adLockUnspecified,
             adCmdText);
    EXPECT_EQ(rs->GetCursorType(), adOpenStatic);  // what the client cursor gives
    EXPECT_EQ(rs->GetLockType(), adLockReadOnly);
    EXPECT_EQ(rs->GetCursorLocation(), adUseClient);
    EXPECT_EQ(static_cast<int32_t>(rs->GetFilter()), adFilterNone);
    rs->PutFilter(_variant_t(u"id < 3"));
    rs->PutSort(_bstr_t(u"id DESC"));
    EXPECT_EQ(S(_bstr_t(rs->GetFilter())), "id < 3");
    EXPECT_EQ(S(rs->GetSort()), "id DESC");
    EXPECT_EQ(Ids(rs), (std::vector<int64_t>{2, 1}));
    EXPECT_NE(_ConnectionPtr(rs->GetActiveConnection()).GetInterfacePtr(), c.GetInterfacePtr());
    EXPECT_EQ(HrOf([&] { rs->PutCursorType(adOpenForwardOnly); }), adErrObjectOpen);
    EXPECT_EQ(HrOf([&] { rs->Open(_variant_t(u"SELECT 1"), _variant_t(), adOpenStatic, adLockReadOnly, adCmdText); }),
              adErrObjectOpen);
}

TEST_P(AdoTest, OpenWithoutAUsableConnectionIsRefused)
{
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    EXPECT_EQ(HrOf([&] { rs->Open(_variant_t(u"SELECT 1"), _variant_t(), adOpenStatic, adLockReadOnly, adCmdText); }),
              adErrInvalidConnection);
    _ConnectionPtr closed;
    ASSERT_EQ(closed.CreateInstance(u"ADODB.Connection"), S_OK);
    // A connection object that was never opened is refused in the same way as a missing one.
    EXPECT_EQ(HrOf([&] { query(closed, "SELECT 1"); }), adErrInvalidConnection);
    EXPECT_EQ(HrOf([&] { closed->OpenSchema(adSchemaTables, _variant_t(), _variant_t()); }), adErrInvalidConnection);
    auto c = connect();
    EXPECT_EQ(HrOf([&] { query(c, ""); }), adErrInvalidArgument);
}

TEST_P(AdoTest, ConnectionExecuteRunsStatementsAndReportsRowsAffected)
{
    auto c = connect();
    _variant_t affected;
    _RecordsetPtr none = c->Execute(_bstr_t(u"UPDATE orders SET amount = amount + 1 WHERE id <= 2"), &affected,
                                    adCmdText | adExecuteNoRecords);
    // An UPDATE gives no rows, so the returned recordset is closed and affected carries the
    // outcome: ids 1 and 2, hence 2.
    EXPECT_EQ(none->GetState(), adStateClosed);
    EXPECT_EQ(static_cast<int32_t>(affected), 2);
    _RecordsetPtr rs = c->Execute(_bstr_t(u"SELECT amount FROM orders WHERE id = 1"), nullptr, adCmdText);
    // Id 1 started at 10.5, so 11.5 shows that the update ran exactly once.
    EXPECT_DOUBLE_EQ(static_cast<double>(rs->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()), 11.5);
}

TEST_P(AdoTest, NextRecordsetStepsThroughABatch)
{
    if (provider_ != "SQLite")
        GTEST_SKIP() << "the SQLite3 ODBC driver runs one statement per execute";
    auto c = connect();
    auto rs = query(c, "SELECT 1 AS a; UPDATE orders SET name = name WHERE id = 1; SELECT 2 AS b, 3 AS c",
                    adOpenStatic);
    EXPECT_EQ(static_cast<int32_t>(rs->GetFields()->GetItem(_variant_t(u"a"))->GetValue()), 1);
    _variant_t affected;
    _RecordsetPtr second = rs->NextRecordset(&affected);
    ASSERT_TRUE(second);
    EXPECT_EQ(rs->GetState(), adStateClosed);
    // The middle result is closed yet must not be null, because the way to the third statement
    // leads through it.
    EXPECT_EQ(second->GetState(), adStateClosed);  // the statement returns no rows
    _RecordsetPtr third = second->NextRecordset(nullptr);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->GetFields()->GetCount(), 2);
    EXPECT_EQ(static_cast<int32_t>(third->GetFields()->GetItem(_variant_t(u"c"))->GetValue()), 3);
    EXPECT_EQ(third->NextRecordset(nullptr), nullptr);
}

}  // namespace

namespace {

TEST_P(AdoTest, ClosingTheConnectionClosesItsRecordsets)
{
    auto c = connect();
    auto fwd = query(c, "SELECT id FROM orders");
    // One recordset is idle and this one has a statement still running; closing the connection has
    // to stop the second and close both.
    auto running = query(c, SLOW, adOpenForwardOnly, adCmdText | adAsyncExecute);
    FieldPtr id = fwd->GetFields()->GetItem(_variant_t(int32_t{0}));
    c->Close();
    EXPECT_EQ(fwd->GetState(), adStateClosed);
    EXPECT_EQ(running->GetState(), adStateClosed);
    // A held field reports the closed recordset instead of its last value.
    EXPECT_EQ(HrOf([&] { id->GetValue(); }), adErrObjectClosed);
    EXPECT_EQ(HrOf([&] { fwd->MoveNext(); }), adErrObjectClosed);
}

}  // namespace
