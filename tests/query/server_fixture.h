// A server handle logged on to one of the engines the query road runs on:
// a SQLite file through its provider, the same kind of file through MSDASQL
// and the SQLite3 ODBC driver, and a PostgreSQL database of the test's own
// through MSDASQL and psqlODBC. ODBC drivers are named by their library, so
// no odbcinst.ini is involved.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ado/adologon.h"
#include "ado/connectstring.h"
#include "ado/serverh.h"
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

    // The connection string of the engine's database, made with `statements`.
    std::u16string makeDatabase(Engine engine, const std::vector<std::string>& statements)
    {
        if (engine == Engine::PostgreSQL) {
            pgAdmin_ = openAdo(u"Provider=MSDASQL;Extended Properties=\"" + pgOdbcConnect("postgres") + u"\"");
            pgAdmin_->Execute(_bstr_t(FromUtf8("CREATE DATABASE " + pgDatabase() +
                                               " ENCODING 'UTF8' TEMPLATE template0").c_str()),
                              nullptr, adCmdText | adExecuteNoRecords);
            const std::u16string connect =
                u"Provider=MSDASQL;Extended Properties=\"" + pgOdbcConnect(pgDatabase()) + u"\"";
            _ConnectionPtr data = openAdo(connect);
            for (const auto& sql : statements)
                data->Execute(_bstr_t(FromUtf8(sql).c_str()), nullptr, adCmdText | adExecuteNoRecords);
            data->Close();
            return connect;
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
        if (engine == Engine::SQLite) return u"Provider=SQLite;Data Source=" + FromUtf8(sqlitePath());
        return FromUtf8("Provider=MSDASQL;Extended Properties=\"Driver=" + std::string(SQLITE_ODBC_DRIVER) +
                        ";Database=" + sqlitePath() + "\"");
    }

    // Logs the handle on as the logon export does: the connection, then its
    // literals and data-source properties.
    uint32_t logon(DbServerHandle& handle, const std::u16string& connectString, ErrorChain& errors)
    {
        DbAdoLogonInfo info;
        ConnectStringToAdoLogonInfo(connectString, u"", info);
        const uint32_t status = handle.logon(info, nullptr, false, FromUtf8(settings_.dir().path().string()),
                                             nullptr, &errors.info, false);
        if (status != 0) return status;
        handle.readLiterals();
        return handle.readDataSourceProperties();
    }

    static _ConnectionPtr openAdo(const std::u16string& connectString)
    {
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        connection->Open(_bstr_t(connectString.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return connection;
    }

    _ConnectionPtr pgAdmin_;
};

}  // namespace querytest
