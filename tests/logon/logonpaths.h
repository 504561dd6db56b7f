// Every way a host can log on here, as one table: the SQLite provider, data
// link files, MSDASQL by DSN and DSN-less to the SQLite3 ODBC driver and to
// PostgreSQL, and PostgreSQL's password role. PostgreSQL rows are present
// only while VXDB_PG_PORT names a server.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostlogon.h"
#include "providers/started.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace vxtest {

using LogonProperties = std::vector<std::pair<std::u16string, std::u16string>>;

struct LogonPath {
    std::string name;
    LogonProperties properties;
    // A query whose first value tells which database the connection sees.
    std::u16string identityQuery;
    bool odbc = false;      // through MSDASQL
    bool postgres = false;  // to the PostgreSQL server
};

inline std::string ErrorTexts(const DbErrorInfo* chain)
{
    std::string text;
    for (; chain; chain = chain->next)
        text += std::to_string(chain->code) + ": " + TamLib500::ToUtf8(chain->message) + "\n";
    return text;
}

inline DbLogonInfo* NewLogon(const LogonProperties& properties)
{
    auto* info = new DbLogonInfo();
    for (const auto& [name, value] : properties) AddProperty(*info, StringProperty(name.c_str(), value.c_str()));
    return info;
}

class LogonPaths : public ::testing::Test {
protected:
    // The trace level of the logger bound before the start; 0 binds none.
    virtual int traceLevel() const { return 0; }

    void SetUp() override
    {
        if (traceLevel() > 0) settings_.bindLogger(TestSettings::BinDir(), traceLevel(), false);
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
        started_ = true;
        database_ = makeMarkedDatabase("sales.db", "sales-marker");
        ASSERT_FALSE(database_.empty());
        WriteText(settings_.dir().file("odbcinst.ini"),
                  "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                  "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        std::string dsns = "[sqlsales]\nDriver=SQLite3\nDatabase=" + database_ + "\n";
        if (const char* port = std::getenv("VXDB_PG_PORT")) {
            port_ = port;
            host_ = std::getenv("VXDB_PG_HOST") ? std::getenv("VXDB_PG_HOST") : "127.0.0.1";
            pgUser_ = std::getenv("VXDB_PG_USER") ? std::getenv("VXDB_PG_USER") : "postgres";
            dsns += "[pgsales]\nDriver=PostgreSQL Unicode\nServername=" + host_ + "\nPort=" + port_ +
                    "\nDatabase=postgres\n";
        }
        WriteText(settings_.systemOdbcIni(), dsns);
        WriteText(settings_.dir().file("sales.udl"),
                  "[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=SQLite.1;Data Source=" +
                      database_ + "\n");
        WriteText(settings_.dir().file("odbc.udl"),
                  "[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=MSDASQL.1;"
                  "Extended Properties=\"Driver=SQLite3;Database=" +
                      database_ + "\"\n");
    }
    void TearDown() override
    {
        if (started_) DbTerminate();
    }

    // A SQLite file in the scratch folder whose table "marker" holds one
    // row with `marker`; its path, or empty when it cannot be made.
    std::string makeMarkedDatabase(const std::string& fileName, const std::string& marker) const
    {
        const std::string path = settings_.dir().file(fileName);
        sqlite3* db = nullptr;
        const bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, ("CREATE TABLE marker(v TEXT); INSERT INTO marker VALUES('" + marker + "')").c_str(),
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return made ? path : std::string();
    }

    std::u16string start() const { return TamLib500::FromUtf8(settings_.dir().path().string()); }
    std::u16string sqliteDriverString() const { return u"Driver=SQLite3;Database=" + TamLib500::FromUtf8(database_); }
    std::u16string pgDriverString(const std::string& port) const
    {
        return TamLib500::FromUtf8("Driver=PostgreSQL Unicode;Server=" + host_ + ";Port=" + port +
                                   ";Database=postgres");
    }
    bool hasPostgres() const { return !port_.empty(); }
    const char* rolePassword() const { return std::getenv("VXDB_PG_PASSWORD"); }
    const char* roleUser() const { return std::getenv("VXDB_PG_PASSWORD_USER"); }
    // A password role whose name and password need quoting everywhere.
    const char* awkwardUser() const { return std::getenv("VXDB_PG_AWKWARD_USER"); }
    const char* awkwardPassword() const { return std::getenv("VXDB_PG_AWKWARD_PASSWORD"); }

    // The paths that can be taken here.
    std::vector<LogonPath> paths() const
    {
        const std::u16string marker = u"SELECT v FROM marker";
        const std::u16string pgIdentity = u"SELECT current_database() || '/' || current_user";
        std::vector<LogonPath> all = {
            {"sqlite provider", {{u"Provider", u"SQLite"}, {u"Data Source", TamLib500::FromUtf8(database_)}}, marker},
            {"data link file with its defaults",
             {{u"Microsoft Data Link File", u"sales.udl"}, {u"Use DSN Default Properties", u"1"}},
             marker},
            {"data link file", {{u"Microsoft Data Link File", u"sales.udl"}}, marker},
            {"data link file to odbc", {{u"Microsoft Data Link File", u"odbc.udl"}}, marker, true},
            {"odbc sqlite by dsn", {{u"Provider", u"MSDASQL"}, {u"Data Source", u"sqlsales"}}, marker, true},
            {"odbc sqlite dsn-less", {{u"Provider", u"MSDASQL"}, {u"Extended Properties", sqliteDriverString()}},
             marker, true},
        };
        if (hasPostgres()) {
            const std::u16string user = TamLib500::FromUtf8(pgUser_);
            all.push_back({"odbc postgres by dsn",
                           {{u"Provider", u"MSDASQL"}, {u"Data Source", u"pgsales"}, {u"User ID", user}},
                           pgIdentity, true, true});
            all.push_back(
                {"odbc postgres dsn-less",
                 {{u"Provider", u"MSDASQL"}, {u"Extended Properties", pgDriverString(port_)}, {u"User ID", user}},
                 pgIdentity, true, true});
            if (roleUser() && rolePassword())
                all.push_back({"odbc postgres password role",
                               {{u"Provider", u"MSDASQL"},
                                {u"Extended Properties", pgDriverString(port_)},
                                {u"User ID", TamLib500::FromUtf8(roleUser())},
                                {u"Password", TamLib500::FromUtf8(rolePassword())}},
                               pgIdentity, true, true});
            if (awkwardUser() && awkwardPassword()) {
                all.push_back({"odbc postgres awkward role",
                               {{u"Provider", u"MSDASQL"},
                                {u"Extended Properties", pgDriverString(port_)},
                                {u"User ID", TamLib500::FromUtf8(awkwardUser())},
                                {u"Password", TamLib500::FromUtf8(awkwardPassword())}},
                               pgIdentity, true, true});
                all.push_back({"odbc postgres awkward role by dsn",
                               {{u"Provider", u"MSDASQL"},
                                {u"Data Source", u"pgsales"},
                                {u"User ID", TamLib500::FromUtf8(awkwardUser())},
                                {u"Password", TamLib500::FromUtf8(awkwardPassword())}},
                               pgIdentity, true, true});
            }
        }
        return all;
    }

    // One logon with these properties through the export.
    std::unique_ptr<HostLogon> logOn(const DbLogonInfo* info, bool asynchronous = false) const
    {
        auto logon = std::make_unique<HostLogon>();
        LogOn(*logon, info, asynchronous, start(), u"en-US");
        return logon;
    }
    std::unique_ptr<HostLogon> logOn(const LogonProperties& properties, bool asynchronous = false) const
    {
        DbLogonInfo* info = vxtest::NewLogon(properties);
        auto logon = logOn(info, asynchronous);
        DbFreeLogonInfo(info);
        return logon;
    }

    // The first value of the path's identity query on the logon's connection;
    // empty when it cannot be read.
    static std::u16string Identity(const HostLogon& logon, const LogonPath& path)
    {
        const _ConnectionPtr native = NativeConnection(logon.handle);
        if (!native) return {};
        try {
            _RecordsetPtr rows = native->Execute(_bstr_t(path.identityQuery.c_str()), nullptr, adCmdText);
            if (rows->GetEOF()) return {};
            return std::u16string(_bstr_t(rows->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()));
        } catch (const _com_error&) {
            return {};
        }
    }

    OdbcSettings settings_;
    std::string database_;
    std::string host_, port_, pgUser_;
    bool started_ = false;
};

}  // namespace vxtest
