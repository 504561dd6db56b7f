// Caught ADO and COM failures as error chains: texts, codes, order, the trace,
// and the Errors of real connections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/ado_fixture.h"
#include "ado/adocommon.h"
#include "adodb/provider.h"
#include "support/settings.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace {

using TamLib500::ToUtf8;

// Checks how caught COM and ADO failures become DbErrorInfo chains, return codes and log text. The
// _com_error comes from one of three places: built by hand, thrown by opening a connection through
// a test provider that fails with chosen records, or raised by a bad statement on a real database.
// The functions under test put their records in front of the caller's chain and return a code. If
// the connection holds Errors, they supply the records; otherwise the _com_error does. The
// fixtures initialise the database layer first, and free the chain before terminating it.
std::vector<std::string> Messages(const DbErrorInfo* chain)
{
    std::vector<std::string> texts;
    // A missing message shows as "<null>", which keeps it apart from an empty one and avoids
    // building a string from a null pointer.
    for (; chain; chain = chain->next) texts.push_back(chain->message ? ToUtf8(chain->message) : "<null>");
    return texts;
}

// Builds a _com_error that carries rich error information. A null source or description is left
// unset, so the tests can see how a missing part is reported.
_com_error ComError(HRESULT hr, const char16_t* source, const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    if (source) create->SetSource(source);
    if (description) create->SetDescription(description);
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    create->Release();
    // The _com_error takes over the reference obtained by QueryInterface, so info is not released
    // here.
    return _com_error(hr, info);
}

// A provider whose open fails with the diagnostics the test gives it.
std::vector<dbprov::ErrorRecord> g_openErrors;

// Only open matters: it throws the records in g_openErrors. The other methods return empty results
// to satisfy the interface.
class FailingSource : public dbprov::DataSource {
public:
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys&) override { return {}; }
    // The overall failure is E_FAIL while the records carry codes of their own, so a test can tell
    // which of the two was reported.
    void open(const dbprov::ConnectionKeys&) override { throw dbprov::ProviderError(E_FAIL, g_openErrors); }
    void close() override {}
    bool isOpen() const override { return false; }
    std::vector<dbprov::Property> dataSourceProperties() override { return {}; }
    std::vector<dbprov::LiteralInfo> literalInfo() override { return {}; }
    std::unique_ptr<dbprov::Command> createCommand() override { return nullptr; }
    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum, std::span<const dbprov::Value>) override
    {
        return nullptr;
    }
    void cancel() override {}
};

// Sets up the layer, the log and the failing provider for each test, and owns the chain that the
// tests fill.
class AdoErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), 1, false);
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
        // The name must match the Provider= part of the connection string in failOpen. TearDown
        // removes it again so that it does not outlast the test.
        dbprov::RegisterProvider({u"VxFailing", u"VxFailing.1", u"fails to open",
                                  [] { return std::make_unique<FailingSource>(); }});
    }
    void TearDown() override
    {
        dbprov::UnregisterProvider(u"VxFailing");
        // chain_ is still null here after tests that record nothing.
        DbFreeErrorInfo(chain_);
        DbTerminate();
    }

    // The _com_error of a failed open through the failing provider, with the
    // connection left holding its Errors.
    _com_error failOpen(const std::vector<dbprov::ErrorRecord>& records)
    {
        // Set before the open, since the factory takes no arguments and the source reads this
        // global when it is opened.
        g_openErrors = records;
        // Gives connection_ a new object on each call, so a test that calls this in a loop does
        // not see the Errors of the round before.
        EXPECT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
        try {
            // The string and the argument carry different passwords, so a leak shows which of them
            // it came from.
            connection_->Open(_bstr_t(u"Provider=VxFailing;Data Source=x;Password=Sekr3tPw"), _bstr_t(u"me"),
                              _bstr_t(u"An0therPw"), adConnectUnspecified);
        } catch (const _com_error& e) {
            // Returns a copy of the exception. The connection is a member and outlives this call,
            // which lets the caller pass it on with its Errors.
            return e;
        }
        // ADD_FAILURE instead of FAIL, because FAIL returns without a value and this function must
        // return one.
        ADD_FAILURE() << "open did not fail";
        return _com_error(E_FAIL);
    }

    vxtest::TestSettings settings_;
    _ConnectionPtr connection_;
    DbErrorInfo* chain_ = nullptr;
};

TEST(MapHResultToCode, EveryListedFailureAndTheDefault)
{
    // 77 is the fallback passed in below and is no listed code, so the rows expecting it show
    // failures without a mapping. General ones such as E_FAIL (0x80004005) are among them: they
    // say too little to replace the caller's own code.
    const struct {
        uint32_t hr;
        uint32_t code;
    } cases[] = {
        {0x80004001, 13}, {0x80004002, 13}, {0x80020001, 13}, {0x800A0CB3, 13}, {0x80004003, 12},
        {0x80020005, 12}, {0x80070006, 12}, {0x80070057, 12}, {0x800A0BB9, 12}, {0x800A0E7C, 12},
        {0x800A0E7D, 12}, {0x8007000E, 10}, {0x800A0D5D, 600}, {0x80004005, 77}, {0x8000FFFF, 77},
        {0x80020009, 77},  {0x80040E14, 77}, {0, 77},
    };
    for (const auto& c : cases) EXPECT_EQ(MapHResultToCode(MakeHResult(c.hr), 77), c.code) << std::hex << c.hr;
}

TEST_F(AdoErrors, ComErrorWithoutConnection)
{
    // E_INVALIDARG is 0x80070057, which maps to 12. With no error information attached, the text
    // is the code line alone.
    EXPECT_EQ(SetErrorFromComError(_com_error(E_INVALIDARG), &chain_, u""), 12u);
    EXPECT_EQ(Messages(chain_), (std::vector<std::string>{"ADO Error Code: 0x80070057"}));
    EXPECT_EQ(chain_->nativeCode, 0);

    // The next failure goes in front; the chain already there follows it.
    EXPECT_EQ(SetErrorFromAdo(ComError(E_FAIL, u"Engine", u"It broke"), nullptr, &chain_, u"", 303, 999), 303u);
    EXPECT_EQ(Messages(chain_), (std::vector<std::string>{
                                    "ADO Error Code: 0x80004005\nSource: Engine\nDescription: It broke",
                                    "ADO Error Code: 0x80070057"}));
    // E_FAIL has no mapping, so the new record gets the caller's 303, while the older one behind
    // it keeps its 12.
    EXPECT_EQ(chain_->code, 303u);
    EXPECT_EQ(chain_->next->code, 12u);

    // The log is read once the layer has been shut down. It is started again at the end because
    // TearDown terminates it too.
    DbTerminate();
    const std::string log = settings_.log();
    EXPECT_NE(log.find("ADO Error Code: 0x80070057"), std::string::npos);
    EXPECT_NE(log.find("Description: It broke"), std::string::npos);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
}

TEST_F(AdoErrors, ComErrorWithOnlyADescription)
{
    // This code has a mapping, 600, which wins over the caller's 11. The unset source leaves no
    // empty "Source:" line.
    EXPECT_EQ(SetErrorFromAdo(ComError(adErrDataConversion, nullptr, u"bad value"), nullptr, &chain_, u"", 11, 999),
              600u);
    EXPECT_EQ(Messages(chain_), (std::vector<std::string>{"ADO Error Code: 0x800a0d5d\nDescription: bad value"}));
}

TEST_F(AdoErrors, HandleComExceptionKeepsOnlyTheCode)
{
    // No chain is passed, so the text can be found in the log only. The first failure has a mapped
    // code; the second, E_FAIL, falls back to 11.
    EXPECT_EQ(HandleComException(_com_error(adErrFeatureNotAvailable), u"", nullptr), 13u);
    EXPECT_EQ(HandleComException(_com_error(E_FAIL), u"", nullptr), 11u);
    DbTerminate();
    EXPECT_NE(settings_.log().find("ADO Error Code: 0x800a0cb3"), std::string::npos);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
}

TEST_F(AdoErrors, OneConnectionErrorWithEveryPart)
{
    // The record's own 0x80040E37 is reported, not the E_FAIL of the exception. It has no mapping,
    // hence the caller's 11.
    const _com_error e = failOpen({{MakeHResult(0x80040E37), u"Invalid object name 'x'.", u"VxFailing", u"42S02", 208}});
    EXPECT_EQ(SetErrorFromAdo(e, connection_, &chain_, u"", 11, 999), 11u);
    EXPECT_EQ(Messages(chain_), (std::vector<std::string>{"ADO Error Code: 0x80040e37\nSource: VxFailing\n"
                                                          "Description: Invalid object name 'x'.\nSQL State: "
                                                          "42S02\nNative Error: 208"}));
    EXPECT_EQ(chain_->code, 11u);
    EXPECT_EQ(chain_->nativeCode, 208);
}

TEST_F(AdoErrors, TwoErrorsGiveTwoRecordsTheSecondFirst)
{
    // Records are pushed to the front one by one, so the last error heads the chain and its code
    // is returned: E_FAIL gives the caller's 202, E_INVALIDARG behind it gives 12. Empty parts and
    // a native error of 0 leave no line in the text, and -5 keeps its sign.
    const _com_error e = failOpen({{E_INVALIDARG, u"first", u"", u"", -5}, {E_FAIL, u"second", u"", u"", 0}});
    EXPECT_EQ(SetErrorFromAdo(e, connection_, &chain_, u"", 202, 999), 202u);
    EXPECT_EQ(Messages(chain_), (std::vector<std::string>{"ADO Error Code: 0x80004005\nDescription: second",
                                                          "ADO Error Code: 0x80070057\nDescription: first\n"
                                                          "Native Error: -5"}));
    EXPECT_EQ(chain_->code, 202u);
    EXPECT_EQ(chain_->next->code, 12u);
    EXPECT_EQ(chain_->next->nativeCode, -5);
}

TEST_F(AdoErrors, UnreachableServersByDatabaseType)
{
    // A native error marks the server as unreachable only together with a matching database type:
    // 17 counts for type 1 but not for 4, and 12154 the other way round. The sign matters as well,
    // since 30081 does not count for type 8 while -30081 does. Type 999, which the other tests
    // pass, does not match here.
    const struct {
        uint32_t databaseType;
        int32_t nativeError;
        bool unreachable;
    } cases[] = {
        {1, 17, true},      {2, 4060, true},    {1, 53, true},      {1, 17142, true},   {1, 12154, false},
        {4, 12154, true},   {5, 12545, true},   {4, 17, false},     {8, -30081, true},  {8, -1013, true},
        {8, 30081, false},  {999, 17, false},   {0, 4060, false},   {6, 17, false},
    };
    for (const auto& c : cases) {
        // The unreachable error comes first; the one after it is marked too.
        const _com_error e =
            failOpen({{E_FAIL, u"no server", u"", u"08001", c.nativeError}, {E_INVALIDARG, u"later", u"", u"", 0}});
        // A local chain, freed in each round; the fixture's would grow with the records of earlier
        // rows.
        DbErrorInfo* chain = nullptr;
        const uint32_t code = SetErrorFromAdo(e, connection_, &chain, u"", 202, c.databaseType);
        // The returned code belongs to the last error, E_INVALIDARG, which alone would give 12.
        // After an unreachable error it becomes 203 like the one before it; otherwise the E_FAIL
        // record keeps the caller's 202.
        EXPECT_EQ(code, c.unreachable ? 203u : 12u) << c.databaseType << " " << c.nativeError;
        ASSERT_NE(chain, nullptr);
        ASSERT_NE(chain->next, nullptr);
        EXPECT_EQ(chain->code, c.unreachable ? 203u : 12u);
        EXPECT_EQ(chain->next->code, c.unreachable ? 203u : 202u);
        DbFreeErrorInfo(chain);
    }
    // An unreachable error after another leaves the earlier record's code.
    const _com_error e = failOpen({{E_INVALIDARG, u"first", u"", u"", 0}, {E_FAIL, u"down", u"", u"", 17}});
    // Here the order is reversed: E_INVALIDARG is recorded as 12 before the unreachable error is
    // met, and is not changed afterwards.
    EXPECT_EQ(SetErrorFromAdo(e, connection_, &chain_, u"", 202, 1), 203u);
    EXPECT_EQ(chain_->code, 203u);
    EXPECT_EQ(chain_->next->code, 12u);
}

TEST_F(AdoErrors, EmptyErrorsFallBackToTheComError)
{
    // Created but never opened, so there is a connection with no Errors in it. The record must
    // then come from the _com_error, not be missing.
    ASSERT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
    EXPECT_EQ(connection_->GetErrors()->GetCount(), 0);
    EXPECT_EQ(SetErrorFromAdo(ComError(E_FAIL, u"Src", nullptr), connection_, &chain_, u"", 501, 999), 501u);
    EXPECT_EQ(Messages(chain_), (std::vector<std::string>{"ADO Error Code: 0x80004005\nSource: Src"}));
}

TEST_F(AdoErrors, NoConnectionStringOrPasswordInTheTexts)
{
    const _com_error e = failOpen({});  // the layer makes a record of its own
    SetErrorFromAdo(e, connection_, &chain_, u"", 202, 999);
    // The same failure without the connection, so that the text of the _com_error itself is
    // searched as well.
    SetErrorFromAdo(e, nullptr, &chain_, u"", 202, 999);
    // Ensures there are two texts to search; the loop would pass on an empty chain.
    ASSERT_EQ(Messages(chain_).size(), 2u);
    for (const std::string& text : Messages(chain_)) {
        EXPECT_EQ(text.find("Sekr3tPw"), std::string::npos) << text;
        EXPECT_EQ(text.find("An0therPw"), std::string::npos) << text;
        EXPECT_EQ(text.find("Data Source=x"), std::string::npos) << text;
    }
}

// A failing statement on a SQLite file, through ODBC and through the SQLite
// provider.
class SqliteStatementErrors : public adotest::AdoBase {
protected:
    void SetUp() override
    {
        AdoBase::SetUp();
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
    }
    void TearDown() override
    {
        DbFreeErrorInfo(chain_);
        DbTerminate();
    }

    // Runs a statement that fails and reports it as the driver does.
    uint32_t failStatement(const std::u16string& connectionString)
    {
        EXPECT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
        // Stands outside the try block, so a failing open ends the test instead of being taken for
        // the statement's error.
        connection_->Open(_bstr_t(connectionString.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        try {
            connection_->Execute(_bstr_t(u"SELECT nosuchcolumn FROM orders"), nullptr, adCmdText);
        } catch (const _com_error& e) {
            // connection_ is still open here, and the tests read its Errors afterwards to compare
            // them with the chain.
            return SetErrorFromAdo(e, connection_, &chain_, u"", 303, 999);
        }
        ADD_FAILURE() << "the statement did not fail";
        // No test expects 0, so the caller's comparison fails too.
        return 0;
    }

    _ConnectionPtr connection_;
    DbErrorInfo* chain_ = nullptr;
};

TEST_F(SqliteStatementErrors, ThroughOdbcWithStateAndNativeError)
{
    std::u16string withPassword = connectionString();
    // Goes in before the string's last character rather than after its end. The password is there
    // only to be searched for in the messages.
    withPassword.insert(withPassword.size() - 1, u";PWD=Sekr3tPw");
    EXPECT_EQ(failStatement(withPassword), 303u);
    ASSERT_NE(chain_, nullptr);
    const int32_t count = connection_->GetErrors()->GetCount();
    // The last index is count - 1 below, which needs at least one error.
    ASSERT_GT(count, 0);
    EXPECT_EQ(Messages(chain_).size(), static_cast<size_t>(count));
    // The first record is the last error of the collection.
    ErrorPtr last = connection_->GetErrors()->GetItem(_variant_t(count - 1));
    const std::string state = ToUtf8(static_cast<const WCHAR*>(last->GetSQLState()));
    // An SQLSTATE is five characters long by the ODBC standard.
    EXPECT_EQ(state.size(), 5u);
    const std::string text = Messages(chain_).front();
    // rfind with position 0 can match at the start only, so this checks the beginning of the text.
    EXPECT_EQ(text.rfind("ADO Error Code: 0x", 0), 0u) << text;
    EXPECT_NE(text.find("\nSQL State: " + state), std::string::npos) << text;
    EXPECT_NE(text.find("nosuchcolumn"), std::string::npos) << text;
    EXPECT_EQ(chain_->nativeCode, last->GetNativeError());
    // The driver may report 0, and then the text has no such line.
    if (last->GetNativeError() != 0) {
        EXPECT_NE(text.find("\nNative Error: " + std::to_string(last->GetNativeError())), std::string::npos) << text;
    }
    for (const std::string& message : Messages(chain_)) {
        EXPECT_EQ(message.find("Sekr3tPw"), std::string::npos) << message;
        EXPECT_EQ(message.find(db_), std::string::npos) << message;
    }
}

TEST_F(SqliteStatementErrors, ThroughTheSqliteProvider)
{
    // Has to be set before connectionString() builds the string.
    provider_ = "SQLite";
    EXPECT_EQ(failStatement(connectionString()), 303u);
    ASSERT_NE(chain_, nullptr);
    const std::string text = Messages(chain_).front();
    EXPECT_EQ(text.rfind("ADO Error Code: 0x", 0), 0u) << text;
    // Unlike the ODBC test, this one asks for a description but no SQL state.
    EXPECT_NE(text.find("\nDescription: "), std::string::npos) << text;
    EXPECT_NE(text.find("nosuchcolumn"), std::string::npos) << text;
    EXPECT_EQ(text.find(db_), std::string::npos) << text;
}

TEST_F(SqliteStatementErrors, ThroughPostgreSqlWithStateAndNativeError)
{
    const char* port = getenv("VXDB_PG_PORT");
    // The port decides whether the test runs at all; host and user have defaults.
    if (!port) GTEST_SKIP() << "no PostgreSQL server (VXDB_PG_PORT unset)";
    const std::string host = getenv("VXDB_PG_HOST") ? getenv("VXDB_PG_HOST") : "127.0.0.1";
    const std::string user = getenv("VXDB_PG_USER") ? getenv("VXDB_PG_USER") : "postgres";
    const std::string cs = "Provider=MSDASQL;Extended Properties=\"Driver=PostgreSQL Unicode;Server=" + host +
                           ";Port=" + port + ";Database=postgres;UID=" + user + ";PWD=Sekr3tPw\"";
    ASSERT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
    connection_->Open(_bstr_t(adotest::U(cs).c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
    try {
        connection_->Execute(_bstr_t(u"SELECT nosuch FROM vx_no_such_table"), nullptr, adCmdText);
        // FAIL returns from the test and throws nothing, so the catch below does not swallow it.
        FAIL() << "the statement did not fail";
    } catch (const _com_error& e) {
        EXPECT_EQ(SetErrorFromAdo(e, connection_, &chain_, u"", 303, 999), 303u);
    }
    ASSERT_NE(chain_, nullptr);
    const std::string text = Messages(chain_).front();
    EXPECT_EQ(text.rfind("ADO Error Code: 0x", 0), 0u) << text;
    // 42P01 is PostgreSQL's state for an undefined table.
    EXPECT_NE(text.find("\nSQL State: 42P01"), std::string::npos) << text;
    EXPECT_NE(text.find("vx_no_such_table"), std::string::npos) << text;
    for (const std::string& message : Messages(chain_)) {
        EXPECT_EQ(message.find("Sekr3tPw"), std::string::npos) << message;
        EXPECT_EQ(message.find("Extended Properties"), std::string::npos) << message;
    }
}

}  // namespace
