// SQLite files and PostgreSQL logons for the tool's tests.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "providers/started.h"
#include "toolrun.h"

namespace vxtest {

// Creates the file and runs the statements in it.
inline void MakeSqliteFile(const std::string& path, const std::string& statements)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + path);
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message);
    const std::string why = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + why);
}

inline std::string Env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// The machine's ODBC drivers beside the settings' private data sources.
inline void UseMachineOdbcDrivers(const OdbcSettings& settings)
{
    WriteText(settings.dir().file("odbcinst.ini"), ReadText("/etc/odbcinst.ini"));
}

// Runs statements on the PostgreSQL test server's postgres database.
inline bool PsqlRun(const std::string& statements)
{
    const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -h " + Env("VXDB_PG_HOST", "127.0.0.1") + " -p " +
                                Env("VXDB_PG_PORT", "") + " -U " + Env("VXDB_PG_USER", "postgres") + " -d postgres -c " +
                                ShellWord(statements) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The ODBC driver string of the PostgreSQL test server on `port`.
inline std::string PostgresDriverString(const std::string& port)
{
    return "Driver=PostgreSQL Unicode;Server=" + Env("VXDB_PG_HOST", "127.0.0.1") + ";Port=" + port +
           ";Database=postgres";
}

// The tool run with `args`, the logon options put after the verb.
inline ToolRun RunWithLogon(std::vector<std::string> args, const std::vector<std::string>& logon)
{
    args.insert(args.begin() + 1, logon.begin(), logon.end());
    std::string line;
    for (const auto& arg : args) line += ShellWord(arg) + " ";
    return RunToolLine(line);
}

// The logon options of a SQLite file through its provider.
inline std::vector<std::string> SqliteLogon(const std::string& path)
{
    return {"-p", "Provider=SQLite", "-p", "Data Source=" + path};
}

// The logon options of the PostgreSQL test server's postgres database.
inline std::vector<std::string> PostgresLogon()
{
    return {"-p", "Provider=MSDASQL", "-p", "Extended Properties=" + PostgresDriverString(Env("VXDB_PG_PORT", "")),
            "-p", "User ID=" + Env("VXDB_PG_USER", "postgres")};
}

}  // namespace vxtest
