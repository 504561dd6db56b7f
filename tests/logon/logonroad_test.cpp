// The whole road through the exports: log on to real data sources, ask what
// they are, log off.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ado/serverh.h"
#include "dbcommon/dbtrace.h"
#include "hostlogon.h"
#include "providers/started.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;
using vxtest::NewLogon;

namespace {

// Preset for an output argument. No expected answer equals it, so finding it afterwards shows that
// the call wrote nothing.
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

// Walks the linked records and gives one "code: message" line for each. A null chain gives an
// empty text, so it can be streamed after a logon without errors too.
std::string Messages(const DbErrorInfo* chain)
{
    std::string text;
    for (; chain; chain = chain->next) text += std::to_string(chain->code) + ": " + ToUtf8(chain->message) + "\n";
    return text;
}

// Holds one logon at a time: info_ is what the host asks for and logon_ is what came back. Each
// logOn replaces both, so a handle or error chain from an earlier logOn must not be used after the
// next one.
class LogonRoad : public vxtest::Started {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        database_ = settings_.dir().file("sales.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
        // SQLite puts off writing a new file until it is first used, so creating the table also
        // makes sure that a real database is on disk before a logon names it.
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // The section names are what "Driver=" refers to in the connection strings and the data
        // source entry of the tests below.
        vxtest::WriteText(settings_.dir().file("odbcinst.ini"),
                          "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                          "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    }
    void TearDown() override
    {
        // Destroying the HostLogon logs off, so it comes before the base teardown. After a skipped
        // or failed setup both logon_ and info_ are still null here.
        logon_.reset();
        DbFreeLogonInfo(info_);
        vxtest::Started::TearDown();
    }
    // A logon with these properties, polled to its end when asynchronous; the
    // status.
    uint32_t logOn(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties,
                   bool asynchronous = false)
    {
        DbFreeLogonInfo(info_);
        info_ = NewLogon(properties);
        // The assignment destroys the previous HostLogon, which logs it off before the next logon
        // begins. That lets a test call this in a loop.
        logon_ = std::make_unique<vxtest::HostLogon>();
        vxtest::LogOn(*logon_, info_, asynchronous, FromUtf8(settings_.dir().path().string()), u"en-US");
        // The call that starts a logon hands back the logon info; the polls that follow must not
        // hand back another.
        EXPECT_EQ(logon_->pollsWithLogonInfo, 0);
        return logon_->status;
    }
    // Status 300 is ruled out as well as 0, because it means that an asynchronous logon is still
    // pending. The ASSERT leaves the helper before a missing error record would be read.
    void expectFailure(uint32_t status)
    {
        EXPECT_NE(status, 0u);
        EXPECT_NE(status, 300u);
        EXPECT_EQ(logon_->handle, nullptr);
        ASSERT_NE(logon_->errors, nullptr);
        EXPECT_EQ(logon_->errors->code, status);
    }
    // Copies the name before DbFreeString releases the library's string. A null name becomes an
    // empty string, so callers can compare without a check of their own.
    std::u16string serverName()
    {
        WCHAR* name = nullptr;
        EXPECT_EQ(DbFetchServerName(logon_->handle, &name, nullptr), 0u);
        const std::u16string copy = name ? name : u"";
        DbFreeString(name);
        return copy;
    }
    // Every DbGetInfo code from 0 to 38 with the status and answer expected of
    // a source with SQL and these identifier quotes and database-type answers.
    void expectInfoTable(uint32_t quotes, uint32_t code23, uint32_t code37)
    {
        for (uint32_t code = 0; code <= 38; ++code) {
            uint32_t status = 0;
            // Stays in force for the codes that answer with status 100: they must leave the
            // caller's variable as it was.
            uint32_t expected = UNTOUCHED;
            if (code == 0 || code == 22 || (code >= 27 && code <= 35) || code == 38) status = 100;
            else if (code <= 15 || code == 24 || code == 26) expected = 1;
            else if (code == 16) expected = 7;
            else if (code == 17) expected = 0xFFFFFFFF;
            else if (code == 18) expected = quotes;
            else if (code == 21) expected = 0x8000000;
            else if (code == 23) expected = code23;
            else if (code == 37) expected = code37;
            else expected = 0;  // 19, 20, 25, 36
            // Set anew for each code, so that the answer to the code before cannot pass for this
            // one.
            uint32_t answer = UNTOUCHED;
            EXPECT_EQ(DbGetInfo(logon_->handle, code, &answer, nullptr), status) << "code " << code;
            EXPECT_EQ(answer, expected) << "code " << code;
        }
    }
    std::string database_;
    std::unique_ptr<vxtest::HostLogon> logon_;
    DbLogonInfo* info_ = nullptr;
};

// Two UTF-16 units packed in one number, a quote in each half. With '"' being 0x22 the value is
// 0x00220022.
constexpr uint32_t DOUBLE_QUOTES = (uint32_t{u'"'} << 16) | u'"';

TEST_F(LogonRoad, SqliteFileAndWhatItIs)
{
    // The temporary string behind c_str() lives until the whole logOn expression has ended, long
    // enough for NewLogon to read it.
    ASSERT_EQ(logOn({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(database_).c_str()}}), 0u)
        << Messages(logon_->errors);
    expectInfoTable(DOUBLE_QUOTES, 0, 0);
    EXPECT_FALSE(serverName().empty());

    const _ConnectionPtr native = vxtest::NativeConnection(logon_->handle);
    ASSERT_TRUE(native);
    EXPECT_EQ(native->GetState(), adStateOpen);

    // The logon handed back names the same source as the host's.
    DbMatchLogonOptions options{sizeof(DbMatchLogonOptions), 0, 0};
    uint16_t matched = 0;
    ASSERT_EQ(DbMatchLogonInfo(info_, logon_->used, nullptr, nullptr, u"en-US", &options, &matched), 0u);
    EXPECT_EQ(matched, 1u);
    DbLogonInfo* other = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", u"/elsewhere.db"}});
    ASSERT_EQ(DbMatchLogonInfo(other, logon_->used, nullptr, nullptr, u"en-US", &options, &matched), 0u);
    // The status is 0 for a mismatch too, so the result is in matched alone. It still held 1 from
    // the first comparison, so 0 shows that the call wrote it.
    EXPECT_EQ(matched, 0u);
    DbFreeLogonInfo(other);

    // The exchange leaves null in logon_, so that its destructor does not log off or free the same
    // objects a second time.
    EXPECT_EQ(DbLogoffServer(std::exchange(logon_->handle, nullptr), nullptr), 0u);
    EXPECT_EQ(DbFreeLogonInfo(std::exchange(logon_->used, nullptr)), 0u);
}

TEST_F(LogonRoad, DataLinkFile)
{
    vxtest::WriteText(settings_.dir().file("sales.udl"),
                      "[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=SQLite.1;Data Source=" +
                          database_ + "\n");
    uint32_t kind = 0;
    ASSERT_EQ(DbCanOpenDataFile(FromUtf8(settings_.dir().file("sales.udl")).c_str(), nullptr, nullptr, &kind), 0u);
    EXPECT_EQ(kind, 4u);
    // Named relative to the start directory; the file's own properties are used.
    ASSERT_EQ(logOn({{u"Microsoft Data Link File", u"sales.udl"}, {u"Use DSN Default Properties", u"1"}}), 0u)
        << Messages(logon_->errors);
    EXPECT_EQ(logon_->handle->providerName.str(), u"SQLite.1");
    EXPECT_EQ(logon_->handle->adoConnection->GetState(), adStateOpen);
}

TEST_F(LogonRoad, SqliteFileThroughOdbc)
{
    // Kept in a variable because the property list holds just a pointer to its text. The database
    // is named inside the driver string, without a "Data Source" property.
    const std::u16string driver = u"Driver=SQLite3;Database=" + FromUtf8(database_);
    ASSERT_EQ(logOn({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}}), 0u) << Messages(logon_->errors);
    // The host gave the name without a version; the handle carries the versioned one.
    EXPECT_EQ(logon_->handle->providerName.str(), u"MSDASQL.1");
    EXPECT_EQ(logon_->handle->providerKind, DbProviderKind_Odbc);
    _RecordsetPtr rows = logon_->handle->adoConnection->Execute(_bstr_t(u"SELECT count(*) FROM t"), nullptr, adCmdText);
    // A count gives one row even for the empty table t, so a row here shows that the statement
    // ran.
    EXPECT_FALSE(rows->GetEOF());
}

TEST_F(LogonRoad, MissingSqliteFileThroughOdbc)
{
    const std::string absent = settings_.dir().file("absent.db");
    // This driver creates a missing file unless told not to; the read-only
    // mode of the connection does not reach it.
    const std::u16string driver = u"Driver=SQLite3;NoCreat=1;Database=" + FromUtf8(absent);
    expectFailure(logOn({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}}));
    EXPECT_FALSE(std::filesystem::exists(absent));
}

class PostgresRoad : public LogonRoad {
protected:
    void SetUp() override
    {
        LogonRoad::SetUp();
        const char* port = std::getenv("VXDB_PG_PORT");
        // Returns from this SetUp alone. A derived SetUp goes on after the call and has to ask
        // IsSkipped() itself.
        if (!port) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        port_ = port;
        host_ = std::getenv("VXDB_PG_HOST") ? std::getenv("VXDB_PG_HOST") : "127.0.0.1";
        user_ = FromUtf8(std::getenv("VXDB_PG_USER") ? std::getenv("VXDB_PG_USER") : "postgres");
        // The entry has no user, so the logon must bring its own "User ID". Its driver name leads
        // to the section that LogonRoad::SetUp wrote.
        vxtest::WriteText(settings_.systemOdbcIni(), "[pgsales]\nDriver=PostgreSQL Unicode\nServername=" + host_ +
                                                         "\nPort=" + port_ + "\nDatabase=postgres\n");
    }
    // Takes the port as an argument, so that a test can aim at another port of the same host.
    std::u16string driverString(const std::string& port) const
    {
        return FromUtf8("Driver=PostgreSQL Unicode;Server=" + host_ + ";Port=" + port + ";Database=postgres");
    }
    std::string host_, port_;
    std::u16string user_;
};

TEST_F(PostgresRoad, ByDataSourceName)
{
    for (const bool asynchronous : {false, true}) {
        ASSERT_EQ(logOn({{u"Provider", u"MSDASQL"}, {u"Data Source", u"pgsales"}, {u"User ID", user_.c_str()}},
                        asynchronous),
                  0u)
            << Messages(logon_->errors);
        // The name reported is that of the data source, not the host it points to.
        EXPECT_EQ(serverName(), u"pgsales");
        expectInfoTable(DOUBLE_QUOTES, 0, 0);
        _RecordsetPtr rows = logon_->handle->adoConnection->Execute(_bstr_t(u"SELECT 1"), nullptr, adCmdText);
        EXPECT_FALSE(rows->GetEOF());
    }
}

TEST_F(PostgresRoad, WithoutADataSourceName)
{
    const std::u16string driver = driverString(port_);
    ASSERT_EQ(logOn({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}, {u"User ID", user_.c_str()}}),
              0u)
        << Messages(logon_->errors);
    EXPECT_EQ(logon_->handle->providerKind, DbProviderKind_Odbc);
    _RecordsetPtr rows = logon_->handle->adoConnection->Execute(_bstr_t(u"SELECT 1"), nullptr, adCmdText);
    EXPECT_FALSE(rows->GetEOF());
}

TEST_F(PostgresRoad, UnknownServer)
{
    // Port 1 in place of the server's own port, so the driver loads but finds no PostgreSQL there.
    const std::u16string nowhere = driverString("1");
    for (const bool asynchronous : {false, true})
        expectFailure(logOn(
            {{u"Provider", u"MSDASQL"}, {u"Extended Properties", nowhere.c_str()}, {u"User ID", user_.c_str()}},
            asynchronous));
}

TEST_F(PostgresRoad, UnknownDataSourceName)
{
    for (const bool asynchronous : {false, true})
        expectFailure(logOn({{u"Provider", u"MSDASQL"}, {u"Data Source", u"nosuchdsn"}, {u"User ID", user_.c_str()}},
                            asynchronous));
}

class PasswordRole : public PostgresRoad {
protected:
    void SetUp() override
    {
        PostgresRoad::SetUp();
        // The skip in the base ended just the base's SetUp, so without this check the code below
        // would run on.
        if (IsSkipped()) return;
        const char* user = std::getenv("VXDB_PG_PASSWORD_USER");
        const char* password = std::getenv("VXDB_PG_PASSWORD");
        if (!user || !password) GTEST_SKIP() << "the server has no password role (VXDB_PG_PASSWORD_USER)";
        roleUser_ = FromUtf8(user);
        rolePassword_ = FromUtf8(password);
    }
    uint32_t logOnAsRole(const std::u16string& password)
    {
        const std::u16string driver = driverString(port_);
        return logOn({{u"Provider", u"MSDASQL"},
                      {u"Extended Properties", driver.c_str()},
                      {u"User ID", roleUser_.c_str()},
                      {u"Password", password.c_str()}});
    }
    std::u16string roleUser_, rolePassword_;
};

TEST_F(PasswordRole, WrongPasswordIsRefused)
{
    // The wrong password contains the right one: for "abc" it is "not-abc". The search for the
    // right one below therefore also finds a leaked wrong one.
    expectFailure(logOnAsRole(u"not-" + rolePassword_));
    EXPECT_NE(Messages(logon_->errors).find("password authentication failed"), std::string::npos) << Messages(logon_->errors);
    // The password never travels back in an error text.
    EXPECT_EQ(Messages(logon_->errors).find(ToUtf8(rolePassword_)), std::string::npos);
}

TEST_F(PasswordRole, RightPasswordLogsOn)
{
    ASSERT_EQ(logOnAsRole(rolePassword_), 0u) << Messages(logon_->errors);
    _RecordsetPtr rows = logon_->handle->adoConnection->Execute(_bstr_t(u"SELECT current_user"), nullptr, adCmdText);
    // Asks the server who is logged on, which shows that the role's name and password were used
    // and not a default user.
    EXPECT_EQ(std::u16string(_bstr_t(rows->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue())), roleUser_);
}

// Makes 16 x 200 = 3200 logons, with the threads sharing one logon info while each round has its
// own handle, used logon and errors.
TEST_F(LogonRoad, ManyThreadsLogOnAndOff)
{
    constexpr int THREADS = 16;
    constexpr int ROUNDS = 200;
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(database_).c_str()}});
    const std::u16string start = FromUtf8(settings_.dir().path().string());
    // Threads just count, and the one check is made after they are joined. An ASSERT inside the
    // lambda would leave that thread's function alone, not the test.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                DbServerHandle* handle = nullptr;
                DbLogonInfo* used = nullptr;
                DbErrorInfo* errors = nullptr;
                if (DbLogonServer(info, &used, nullptr, start.c_str(), u"", &handle, &errors) != 0 || !handle)
                    ++failures;
                uint32_t answer = 0;
                if (DbGetInfo(handle, 1, &answer, nullptr) != 0 || answer != 1) ++failures;
                DbLogoffServer(handle, nullptr);
                DbFreeLogonInfo(used);
                DbFreeErrorInfo(errors);
            }
        });
    }
    // The lambdas hold references to info, start and failures, so all threads must have ended
    // before info is freed and the locals go.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    DbFreeLogonInfo(info);
}

// A logger bound at the start; it binds only at the process's first start.
class TracedPasswordRole : public PasswordRole {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, because the logger has to be in the settings when the
        // library starts.
        settings_.bindLogger(vxtest::TestSettings::BinDir(), 31, false);
        PasswordRole::SetUp();
        // If an earlier test in the same process has already started the library, the binding has
        // no effect and there is no log to examine.
        if (!IsSkipped() && !IsLoggingLevelEnabled(31)) GTEST_SKIP() << "the logger was not bound at the first start";
    }
};

TEST_F(TracedPasswordRole, TracesNeverHoldThePassword)
{
    // One refused and one accepted logon, so that the log holds both outcomes of the open searched
    // for below.
    EXPECT_NE(logOnAsRole(u"not-" + rolePassword_), 0u);
    EXPECT_EQ(logOnAsRole(rolePassword_), 0u) << Messages(logon_->errors);
    // Logs off while the library is still running; the DbTerminate below ends it.
    logon_.reset();
    DbTerminate();  // the log is complete once the logger is unloaded
    const std::string log = settings_.log();
    EXPECT_NE(log.find("Beginning DbLogonServer "), std::string::npos) << log;
    EXPECT_NE(log.find("adoConnection->Open failed"), std::string::npos) << log;
    EXPECT_NE(log.find("adoConnection->Open succeeded"), std::string::npos) << log;
    EXPECT_EQ(log.find(ToUtf8(rolePassword_)), std::string::npos) << log;
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);  // for the fixture's end
}

}  // namespace
