/*
 * Logs on through DbServerHandle with connection strings and checks the status, the error chain
 * and the logon info handed back. Most tests go through logonTo, which parses the string into a
 * DbAdoLogonInfo, starts the logon and passes its status to settle, so synchronous and
 * asynchronous opens end in one comparable code. The databases and data link files live in the
 * fixture's settings directory, which is also the start directory given to the logon. The
 * PostgreSQL tests reuse the same helpers over ODBC and are skipped unless the environment names a
 * port.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ado/logon/adologon.h"
#include "ado/serverh.h"
#include "providers/started.h"

using TamLib500::FromUtf8;
using TamLib500::SWCharString;

namespace {

// Owns the records that logon and checkConnectionState write through &info, and frees them even
// when an ASSERT leaves the test early. It starts as null, so a null info after a call means that
// nothing was reported.
struct ErrorChain {
    ~ErrorChain() { DbFreeErrorInfo(info); }
    DbErrorInfo* info = nullptr;
};

class ServerLogon : public vxtest::Started {
protected:
    std::string makeDatabase()
    {
        const std::string path = settings_.dir().file("sales.db");
        sqlite3* db = nullptr;
        // These are EXPECT and not ASSERT because ASSERT returns without a value and so cannot be
        // used in a function that returns a string.
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // SQLite puts nothing in a new file until the first change, so creating a table is what
        // makes this a real database.
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return path;
    }
    DbAdoLogonInfo record(const std::u16string& connectString)
    {
        DbAdoLogonInfo info;
        ConnectStringToAdoLogonInfo(connectString, u"", info);
        return info;
    }
    // Polls an asynchronous open until it is no longer pending.
    static uint32_t settle(DbServerHandle& handle, uint32_t status, ErrorChain& errors)
    {
        // 300 means still pending. The wait is bounded at 2000 polls of 5 ms, about 10 seconds; an
        // open still pending then returns 300, which neither a success check nor expectFailure
        // accepts. A synchronous result falls straight through.
        for (int i = 0; status == 300 && i < 2000; ++i) {
            usleep(5000);
            // The same chain is passed on each poll, so an error that arises after logon has
            // returned still reaches the caller.
            status = handle.checkConnectionState(&errors.info);
        }
        return status;
    }
    SWCharString start() const { return FromUtf8(settings_.dir().path().string()); }
    // A logon with that connection string, polled to its end when asynchronous.
    uint32_t logonTo(DbServerHandle& handle, const std::u16string& connectString, bool asynchronous,
                     ErrorChain& errors, DbAdoLogonInfo* used = nullptr)
    {
        const uint32_t status =
            handle.logon(record(connectString), used, asynchronous, start(), nullptr, &errors.info, false);
        return settle(handle, status, errors);
    }
    // A failed logon: its status is that of its first error record.
    void expectFailure(DbServerHandle& handle, const std::u16string& connectString, bool asynchronous)
    {
        ErrorChain errors;
        const uint32_t status = logonTo(handle, connectString, asynchronous, errors);
        EXPECT_NE(status, 0u) << asynchronous;
        // A pending status is not zero either, so without this check an open that never finished
        // would pass for a failure.
        EXPECT_NE(status, 300u) << asynchronous;
        // The next line dereferences info. The ASSERT returns from this helper only; the calling
        // test carries on.
        ASSERT_NE(errors.info, nullptr) << asynchronous;
        EXPECT_EQ(errors.info->code, status);
        EXPECT_EQ(handle.adoConnection->GetState(), adStateClosed);
    }
};

TEST_F(ServerLogon, SqliteFileThroughItsProvider)
{
    const std::string path = makeDatabase();
    DbServerHandle handle(u"");
    DbAdoLogonInfo used;
    ErrorChain errors;
    ASSERT_EQ(logonTo(handle, u"Provider=SQLite;Data Source=" + FromUtf8(path), false, errors, &used), 0u);
    EXPECT_EQ(errors.info, nullptr);
    EXPECT_EQ(handle.checkConnectionState(&errors.info), 0u);
    // The string asks for the provider without a version, yet the name read back carries one.
    EXPECT_EQ(handle.providerName.str(), u"SQLite.1");
    EXPECT_EQ(used.dataSource.str(), FromUtf8(path));
    EXPECT_EQ(used.dataLinkFileFound, 0);
    EXPECT_FALSE(handle.getServerName().isEmpty());
    // The string sets no mode, so read-only is what the logon picks by itself here.
    EXPECT_EQ(handle.adoConnection->GetMode(), adModeRead);
}

TEST_F(ServerLogon, DataLinkFileBesideTheStartDirectory)
{
    const std::string path = makeDatabase();
    // The logon string names this file without a directory, so it is found through start().
    vxtest::WriteText(settings_.dir().file("sales.udl"),
                      "[oledb]\n; comment\nProvider=SQLite.1;Data Source=" + path + "\n");
    DbServerHandle handle(u"");
    DbAdoLogonInfo used;
    ErrorChain errors;
    // The record's own provider is not set: the file names it.
    EXPECT_EQ(logonTo(handle,
                      u"Provider=NoSuchProvider;Microsoft Data Link File=sales.udl;Use DSN Default Properties=1",
                      false, errors, &used),
              0u)
        << (errors.info ? TamLib500::ToUtf8(errors.info->message) : "");
    EXPECT_EQ(handle.providerName.str(), u"SQLite.1");
    // The name stays as written in the string, not expanded to a full path; the separate flag
    // tells that the file was found.
    EXPECT_EQ(used.dataLinkFile.str(), u"sales.udl");
    EXPECT_EQ(used.dataLinkFileFound, 1);
}

TEST_F(ServerLogon, MissingFileIsAnErrorNotANewDatabase)
{
    const std::string path = settings_.dir().file("absent.db");
    for (const bool asynchronous : {false, true}) {
        DbServerHandle handle(u"");
        expectFailure(handle, u"Provider=SQLite;Data Source=" + FromUtf8(path), asynchronous);
        // SQLite's default open creates a missing file, so a failed status alone would not show
        // that the disk was left untouched.
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
}

TEST_F(ServerLogon, AsynchronousOpenPolledToCompletion)
{
    const std::string path = makeDatabase();
    DbServerHandle handle(u"");
    ErrorChain errors;
    EXPECT_EQ(logonTo(handle, u"Provider=SQLite;Data Source=" + FromUtf8(path), true, errors), 0u);
    EXPECT_EQ(errors.info, nullptr);
    EXPECT_EQ(handle.adoConnection->GetState(), adStateOpen);
}

TEST_F(ServerLogon, StateWithoutAnOpenConnection)
{
    DbServerHandle handle(u"");
    ErrorChain errors;
    // With no connection object at all the state is 11 and no error record is made, unlike the 202
    // with a record for an object that exists but is closed.
    EXPECT_EQ(handle.checkConnectionState(&errors.info), 11u);
    EXPECT_EQ(errors.info, nullptr);
    EXPECT_EQ(handle.getServerName().str(), u"");

    ASSERT_EQ(handle.adoConnection.CreateInstance(u"ADODB.Connection"), S_OK);
    EXPECT_EQ(handle.checkConnectionState(&errors.info), 202u);  // closed is never ready
    ASSERT_NE(errors.info, nullptr);
    EXPECT_EQ(handle.getServerName().str(), u"Connection");
}

TEST_F(ServerLogon, UnknownProviderFailsWithItsErrors)
{
    DbServerHandle handle(u"");
    expectFailure(handle, u"Provider=NoSuchProvider;Data Source=x", false);
}

TEST_F(ServerLogon, DirectoryProviderWithoutPasswordStopsBeforeOpening)
{
    DbServerHandle handle(u"");
    ErrorChain errors;
    // expectFailure does not fit here, because this logon stops with 202 and leaves the error
    // chain empty.
    EXPECT_EQ(logonTo(handle, u"Provider=ADsDSOObject;User ID=someone", false, errors), 202u);
    EXPECT_EQ(errors.info, nullptr);
    EXPECT_EQ(handle.adoConnection->GetState(), adStateClosed);
}

TEST_F(ServerLogon, ResolvedWithoutOpening)
{
    const std::string path = makeDatabase();
    vxtest::WriteText(settings_.dir().file("sales.udl"),
                      "[oledb]\n; comment\nProvider=SQLite.1;Data Source=" + path + "\n");
    DbAdoLogonInfo resolved;
    ASSERT_EQ(ResolveAdoLogonInfo(record(u"Microsoft Data Link File=sales.udl;Use DSN Default Properties=1"), u"",
                                  start(), resolved),
              0u);
    // The resolved provider has lost its version: the file says SQLite.1.
    // getProviderFromDataLinkFile, tested below, returns the name as the file has it.
    EXPECT_EQ(resolved.provider.str(), u"SQLite");
    EXPECT_EQ(resolved.dataSource.str(), FromUtf8(path));
    EXPECT_EQ(resolved.dataLinkFile.str(), u"sales.udl");
    EXPECT_EQ(resolved.dataLinkFileFound, 1);
    EXPECT_EQ(resolved.useDsnDefaultProperties, 1);

    DbAdoLogonInfo direct;
    ASSERT_EQ(ResolveAdoLogonInfo(record(u"Provider=SQLite;Data Source=" + FromUtf8(path)), u"", start(), direct), 0u);
    EXPECT_EQ(direct.dataSource.str(), FromUtf8(path));
    EXPECT_EQ(direct.dataLinkFileFound, 0);
}

TEST_F(ServerLogon, ProviderOfADataLinkFile)
{
    vxtest::WriteText(settings_.dir().file("p.udl"), "[oledb]\n; comment\nProvider=SQLite.1;Data Source=/x.db\n");
    EXPECT_EQ(getProviderFromDataLinkFile(u"p.udl", start()).str(), u"SQLite.1");
    // A missing file gives an empty name instead of an error.
    EXPECT_EQ(getProviderFromDataLinkFile(u"absent.udl", start()).str(), u"");
}

class PostgresLogon : public ServerLogon {
protected:
    void SetUp() override
    {
        // The base class goes first, because the files below are written into its settings
        // directory.
        ServerLogon::SetUp();
        const char* port = std::getenv("VXDB_PG_PORT");
        // The skip returns from SetUp, so no ini file is written and the test body does not run.
        if (!port) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        port_ = port;
        host_ = std::getenv("VXDB_PG_HOST") ? std::getenv("VXDB_PG_HOST") : "127.0.0.1";
        user_ = std::getenv("VXDB_PG_USER") ? std::getenv("VXDB_PG_USER") : "postgres";
        // This ties the driver name to its library; the data source below refers to the driver by
        // that name only.
        vxtest::WriteText(settings_.dir().file("odbcinst.ini"),
                          "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
        vxtest::WriteText(settings_.systemOdbcIni(), "[pgsales]\nDriver=PostgreSQL Unicode\nServername=" + host_ +
                                                         "\nPort=" + port_ + "\nDatabase=postgres\n");
    }
    std::string host_, port_, user_;
};

TEST_F(PostgresLogon, ByDataSourceNameThroughOdbc)
{
    for (const bool asynchronous : {false, true}) {
        DbServerHandle handle(u"");
        DbAdoLogonInfo used;
        ErrorChain errors;
        EXPECT_EQ(logonTo(handle, u"Provider=MSDASQL;Data Source=pgsales;User ID=" + FromUtf8(user_), asynchronous,
                          errors, &used),
                  0u)
            << (errors.info ? TamLib500::ToUtf8(errors.info->message) : "");
        // Over ODBC the server name is the data source name, not the host.
        EXPECT_EQ(handle.getServerName().str(), u"pgsales");
        EXPECT_EQ(used.userID.str(), FromUtf8(user_));
        // Running a statement shows that the connection works and does not merely report itself
        // open.
        _RecordsetPtr rows = handle.adoConnection->Execute(_bstr_t(u"SELECT 1"), nullptr, adCmdText);
        EXPECT_FALSE(rows->GetEOF());
    }
}

TEST_F(PostgresLogon, UnknownDataSourceOrServerFailsWithItsErrors)
{
    // Two different failures are set up: nosuchdsn has no entry at all, while pgnowhere has a
    // valid driver but a port where no server is expected to listen.
    vxtest::WriteText(settings_.systemOdbcIni(), "[pgnowhere]\nDriver=PostgreSQL Unicode\nServername=" + host_ +
                                                     "\nPort=1\nDatabase=postgres\n");
    for (const bool asynchronous : {false, true}) {
        for (const char16_t* name : {u"nosuchdsn", u"pgnowhere"}) {
            DbServerHandle handle(u"");
            expectFailure(handle, u"Provider=MSDASQL;Data Source=" + std::u16string(name) + u";User ID=" +
                                      FromUtf8(user_), asynchronous);
        }
    }
}

}  // namespace
