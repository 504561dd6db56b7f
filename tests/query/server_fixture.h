// Server handles logged on to one of the engines the query road runs on:
// a SQLite file through its provider, the same kind of file through MSDASQL
// and the SQLite3 ODBC driver, and a PostgreSQL database of the test's own
// through MSDASQL and psqlODBC. ODBC drivers are named by their library, so
// no odbcinst.ini is involved.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ado/serverh.h"
#include "logon/hostlogon.h"
#include "providers/started.h"

namespace querytest {

using TamLib500::FromUtf8;
using TamLib500::SWCharString;
using TamLib500::ToUtf8;

constexpr const char* SQLITE_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* PG_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
// Every trace line the road writes, the query definition's dump included.
constexpr int TRACE_LEVEL = 22;

enum class Engine { SQLite, SQLiteOdbc, PostgreSQL };

// The host's logon properties, Provider first.
using LogonProperties = std::vector<std::pair<std::u16string, std::u16string>>;

inline const char* EngineName(Engine engine)
{
    switch (engine) {
    case Engine::SQLite: return "SQLite";
    case Engine::SQLiteOdbc: return "SQLiteOdbc";
    case Engine::PostgreSQL: return "PostgreSQL";
    }
    return "?";
}

inline std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct ErrorChain {
    ErrorChain() = default;
    ErrorChain(const ErrorChain&) = delete;
    ErrorChain& operator=(const ErrorChain&) = delete;
    ~ErrorChain() { DbFreeErrorInfo(info); }
    std::string text() const { return info && info->message ? ToUtf8(info->message) : ""; }
    DbErrorInfo* info = nullptr;
};

class ServerFixture : public vxtest::Started {
protected:
    // The logger is bound at the first start of the process or never.
    void SetUp() override
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), TRACE_LEVEL, true);
        vxtest::Started::SetUp();
    }
    void TearDown() override
    {
        logons_.clear();
        if (pgAdmin_) {
            pgAdmin_->Execute(_bstr_t(FromUtf8("DROP DATABASE IF EXISTS " + pgDatabase() + " WITH (FORCE)").c_str()),
                              nullptr, adCmdText | adExecuteNoRecords);
            pgAdmin_ = nullptr;
        }
        vxtest::Started::TearDown();
    }

    static bool Available(Engine engine) { return engine != Engine::PostgreSQL || !Env("VXDB_PG_PORT").empty(); }

    std::string log() const { return settings_.log(); }
    std::string sqlitePath() const { return settings_.dir().file("sales.db"); }
    std::string pgDatabase() const { return "sqlopen_" + std::to_string(getpid()); }

    std::u16string pgOdbcConnect(const std::string& database) const
    {
        return FromUtf8("Driver=" + std::string(PG_ODBC_DRIVER) + ";Server=" + Env("VXDB_PG_HOST") + ";Port=" +
                        Env("VXDB_PG_PORT") + ";Database=" + database + ";UID=" + Env("VXDB_PG_USER"));
    }

    // The logon properties of the engine's database, made with `statements`.
    LogonProperties makeDatabase(Engine engine, const std::vector<std::string>& statements)
    {
        if (engine == Engine::PostgreSQL) {
            pgAdmin_ = openAdo(u"Provider=MSDASQL;Extended Properties=\"" + pgOdbcConnect("postgres") + u"\"");
            pgAdmin_->Execute(_bstr_t(FromUtf8("CREATE DATABASE " + pgDatabase() +
                                               " ENCODING 'UTF8' TEMPLATE template0").c_str()),
                              nullptr, adCmdText | adExecuteNoRecords);
            _ConnectionPtr data =
                openAdo(u"Provider=MSDASQL;Extended Properties=\"" + pgOdbcConnect(pgDatabase()) + u"\"");
            for (const auto& sql : statements)
                data->Execute(_bstr_t(FromUtf8(sql).c_str()), nullptr, adCmdText | adExecuteNoRecords);
            data->Close();
            return {{u"Provider", u"MSDASQL"}, {u"Extended Properties", pgOdbcConnect(pgDatabase())}};
        }
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(sqlitePath().c_str(), &db), SQLITE_OK);
        for (const auto& sql : statements) {
            char* message = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
                << sql << ": " << (message ? message : "");
            sqlite3_free(message);
        }
        sqlite3_close(db);
        if (engine == Engine::SQLite) return {{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(sqlitePath())}};
        return {{u"Provider", u"MSDASQL"},
                {u"Extended Properties",
                 FromUtf8("Driver=" + std::string(SQLITE_ODBC_DRIVER) + ";Database=" + sqlitePath())}};
    }

    // A handle logged on through DbLogonServer, kept until the test ends;
    // null with the failure in `message`.
    DbServerHandle* logOn(const LogonProperties& properties, std::string& message)
    {
        auto* info = new DbLogonInfo();
        for (const auto& [name, value] : properties)
            vxtest::AddProperty(*info, vxtest::StringProperty(name.c_str(), value.c_str()));
        logons_.push_back(std::make_unique<vxtest::HostLogon>());
        vxtest::HostLogon& logon = *logons_.back();
        vxtest::LogOn(logon, info, false, FromUtf8(settings_.dir().path().string()), u"");
        DbFreeLogonInfo(info);
        if (logon.status == 0) return logon.handle;
        message = "status " + std::to_string(logon.status) + ": " +
                  (logon.errors && logon.errors->message ? ToUtf8(logon.errors->message) : "");
        return nullptr;
    }

    // A connection of its own to the database of the properties.
    static _ConnectionPtr openAdo(const LogonProperties& properties)
    {
        std::u16string connectString;
        for (const auto& [name, value] : properties)
            connectString += name + u"=" + (value.find(u';') == std::u16string::npos ? value : u"\"" + value + u"\"") +
                             u";";
        return openAdo(connectString);
    }

    static _ConnectionPtr openAdo(const std::u16string& connectString)
    {
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        connection->Open(_bstr_t(connectString.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return connection;
    }

    _ConnectionPtr pgAdmin_;
    std::vector<std::unique_ptr<vxtest::HostLogon>> logons_;
};

}  // namespace querytest
