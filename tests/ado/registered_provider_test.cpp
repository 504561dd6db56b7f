/*
 * Runs the object model over a test provider that each test registers with options of its own,
 * such as extra properties, rows that open as Records, or a delay in opening. SetUp adds a lines
 * table to the SQLite database of the base fixture, and the connection string is that database's
 * with the provider swapped. A test must call registerProvider() before it connects, and TearDown
 * removes the registration. Two tests open the connection asynchronously and poll its state.
 */
#include <chrono>
#include <thread>

#include "ado_fixture.h"
#include "support/testprovider.h"

using namespace adotest;

namespace {

class RegisteredProviderTest : public AdoBase {
protected:
    void SetUp() override
    {
        AdoBase::SetUp();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        Exec(db, "CREATE TABLE lines(order_id INTEGER, qty INTEGER);"
                 "INSERT INTO lines VALUES(1,3),(1,4),(2,5);");
        sqlite3_close(db);
    }
    void TearDown() override { dbprov::UnregisterProvider(u"TestProv"); }

    // Name and ProgID are set here whatever the options say, so a second call replaces the first
    // registration and TearDown finds it by name.
    void registerProvider(vxtest::TestProviderOptions o)
    {
        o.name = u"TestProv";
        o.progId = u"TestProv.3";
        vxtest::RegisterTestProvider(std::move(o));
    }
    std::u16string testString() const
    {
        auto cs = connectionString();
        // Keeps everything from the first semicolon on and replaces what stands before it:
        // "Provider=X;Data Source=y" becomes "Provider=TestProv;Data Source=y". The base string
        // must start with its provider and contain a semicolon, or substr would throw.
        return u"Provider=TestProv" + cs.substr(cs.find(u';'));
    }
    _ConnectionPtr connectTest()
    {
        _ConnectionPtr c;
        EXPECT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
        c->Open(_bstr_t(testString().c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return c;
    }
    // Three parts split by bars: the name of the chapter column, the parent query and the child
    // query, whose ? stands for the id of the parent's current row.
    static constexpr const char* CHAPTERED =
        "CHAPTER lines|SELECT id, name FROM orders WHERE id <= 3 ORDER BY id|"
        "SELECT qty FROM lines WHERE order_id = ? ORDER BY qty";
};

// Collects the first field of every row and leaves the Recordset at EOF. It starts with MoveFirst,
// so the same child can be read again after the parent has moved.
std::vector<int64_t> Qtys(const _RecordsetPtr& child)
{
    std::vector<int64_t> out;
    // BOF and EOF together mean no rows, and MoveFirst would raise an error then.
    if (child->GetBOF() && child->GetEOF())
        return out;
    for (child->MoveFirst(); !child->GetEOF(); child->MoveNext())
        out.push_back(static_cast<int64_t>(child->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()));
    return out;
}

TEST_F(RegisteredProviderTest, AnswersTheChosenPropertiesUnderItsOwnName)
{
    registerProvider({.initProperties = {{u"Test Init", dbprov::Value::ofInt(7)}},
                      .dataSourceProperties = {{u"DBMS Name", dbprov::Value::ofText(u"TestDBMS")},
                                               {u"Catalog Usage", dbprov::Value::ofInt(0)}}});
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    c->PutConnectionString(_bstr_t(testString().c_str()));
    EXPECT_EQ(S(c->GetProvider()), "TestProv.3");
    // Initialization properties can be read before Open; those of the data source are looked up
    // only after it.
    EXPECT_EQ(static_cast<int32_t>(c->GetProperties()->GetItem(_variant_t(u"Test Init"))->GetValue()), 7);
    // Empty arguments make Open use the ConnectionString set above; -1 is adConnectUnspecified.
    c->Open(_bstr_t(), _bstr_t(), _bstr_t(), -1);
    PropertiesPtr props = c->GetProperties();
    EXPECT_EQ(S(_bstr_t(props->GetItem(_variant_t(u"DBMS Name"))->GetValue())), "TestDBMS");
    EXPECT_EQ(static_cast<int32_t>(props->GetItem(_variant_t(u"Catalog Usage"))->GetValue()), 0);
}

TEST_F(RegisteredProviderTest, ChapterColumnsGiveChildRecordsetsThatFollowTheParent)
{
    registerProvider({});
    auto c = connectTest();
    for (CursorTypeEnum type : {adOpenStatic, adOpenForwardOnly}) {
        auto rs = query(c, CHAPTERED, type);
        FieldPtr lines = rs->GetFields()->GetItem(_variant_t(u"lines"));
        EXPECT_EQ(lines->GetType(), adChapter);
        // The value of a chapter field is itself a Recordset, handed over as an IDispatch pointer.
        _variant_t value = lines->GetValue();
        ASSERT_EQ(value.vt, VT_DISPATCH);
        _RecordsetPtr child(value);
        ASSERT_TRUE(child);
        EXPECT_EQ(Qtys(child), (std::vector<int64_t>{3, 4})) << type;
        rs->MoveNext();
        EXPECT_EQ(Qtys(child), (std::vector<int64_t>{5})) << type;  // the same child, now under order 2
        rs->MoveNext();
        // Order 3 has no lines: the child becomes empty and raises no error.
        EXPECT_TRUE(child->GetBOF() && child->GetEOF());
    }
}

TEST_F(RegisteredProviderTest, RecordsOnRowsHaveFieldsAndChildren)
{
    registerProvider({.rowsAsRecords = true});
    auto c = connectTest();
    auto rs = query(c, CHAPTERED, adOpenStatic);
    _RecordPtr rec;
    ASSERT_EQ(rec.CreateInstance(u"ADODB.Record"), S_OK);
    // VT_ERROR with DISP_E_PARAMNOTFOUND is the COM way of leaving out an optional argument.
    _variant_t missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    rec->Open(_variant_t(static_cast<IDispatch*>(rs.GetInterfacePtr())), missing, adModeRead, adFailIfNotExists,
              adDelayFetchFields, _bstr_t(), _bstr_t());
    EXPECT_EQ(rec->GetState(), adStateOpen);
    EXPECT_EQ(rec->GetRecordType(), adCollectionRecord);
    FieldsPtr fields = rec->GetFields();
    // The two fields are id and name; the lines are reached through GetChildren.
    ASSERT_EQ(fields->GetCount(), 2);
    EXPECT_EQ(S(_bstr_t(fields->GetItem(_variant_t(u"name"))->GetValue())), "Anna");
    EXPECT_EQ(Qtys(rec->GetChildren()), (std::vector<int64_t>{3, 4}));
    // A Record that is open refuses a second Open, which is why it is closed before the next row
    // is taken.
    EXPECT_EQ(HrOf([&] { rec->Open(_variant_t(static_cast<IDispatch*>(rs.GetInterfacePtr())), missing, adModeRead,
                                   adFailIfNotExists, adDelayFetchFields, _bstr_t(), _bstr_t()); }),
              adErrObjectOpen);
    rec->Close();
    rs->MoveNext();
    // The Record opens on the Recordset's current row, now order 2 with its single line of 5.
    rec->Open(_variant_t(static_cast<IDispatch*>(rs.GetInterfacePtr())), missing, adModeRead, adFailIfNotExists,
              adDelayFetchFields, _bstr_t(), _bstr_t());
    EXPECT_EQ(Qtys(rec->GetChildren()), (std::vector<int64_t>{5}));
}

TEST_F(RegisteredProviderTest, RecordOnAProviderWithoutRecordsIsRefused)
{
    // Default options leave rowsAsRecords off, so Open must fail and the Record must stay closed.
    registerProvider({});
    auto c = connectTest();
    auto rs = query(c, "SELECT id FROM orders", adOpenStatic);
    _RecordPtr rec;
    ASSERT_EQ(rec.CreateInstance(u"ADODB.Record"), S_OK);
    EXPECT_EQ(HrOf([&] { rec->Open(_variant_t(static_cast<IDispatch*>(rs.GetInterfacePtr())), _variant_t(),
                                   adModeRead, adFailIfNotExists, adDelayFetchFields, _bstr_t(), _bstr_t()); }),
              adErrFeatureNotAvailable);
    EXPECT_EQ(rec->GetState(), adStateClosed);
}

TEST_F(RegisteredProviderTest, AsynchronousOpenShowsConnectingAndCancels)
{
    // A minute's delay keeps the open unfinished while the state and the refused call are checked.
    registerProvider({.openDelayMs = 60000});
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    c->Open(_bstr_t(testString().c_str()), _bstr_t(), _bstr_t(), adAsyncConnect);
    EXPECT_EQ(c->GetState(), adStateConnecting | adStateExecuting);
    EXPECT_EQ(HrOf([&] { c->OpenSchema(adSchemaTables, _variant_t(), _variant_t()); }), adErrStillExecuting);
    c->Cancel();
    EXPECT_EQ(c->GetState(), adStateClosed);

    // Replaces the slow provider and opens the same Connection again, which shows that it is still
    // usable after Cancel.
    registerProvider({.openDelayMs = 20});
    c->Open(_bstr_t(testString().c_str()), _bstr_t(), _bstr_t(), adAsyncConnect);
    while (c->GetState() & adStateExecuting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(c->GetState(), adStateOpen);
    EXPECT_EQ(query(c, "SELECT id FROM orders", adOpenStatic)->GetRecordCount(), 6);

    // A connection let go of while it connects cancels and joins its worker.
    registerProvider({.openDelayMs = 60000});
    _ConnectionPtr dropped;
    ASSERT_EQ(dropped.CreateInstance(u"ADODB.Connection"), S_OK);
    dropped->Open(_bstr_t(testString().c_str()), _bstr_t(), _bstr_t(), adAsyncConnect);
    // Drops the only reference while the open still has most of its minute to go.
    dropped = nullptr;
}

TEST_F(RegisteredProviderTest, FailedAsynchronousOpenIsRaisedByTheNextCall)
{
    registerProvider({.openDelayMs = 5});
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    // The unknown driver makes the open fail, but only on the worker, after this call has
    // returned.
    c->Open(_bstr_t(u"Provider=TestProv;Extended Properties=\"Driver=No Such Driver\""), _bstr_t(), _bstr_t(),
            adAsyncConnect);
    while (c->GetState() & adStateExecuting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(c->GetState(), adStateClosed);
    // The failure had no caller to go to when it happened, so the connection keeps it for the next
    // call and lists it in Errors.
    EXPECT_TRUE(FAILED(HrOf([&] { c->OpenSchema(adSchemaTables, _variant_t(), _variant_t()); })));
    EXPECT_GT(c->GetErrors()->GetCount(), 0);
}

}  // namespace
