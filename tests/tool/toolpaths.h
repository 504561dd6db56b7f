// The tool's logon paths to one table of the test's own: the SQLite provider,
// MSDASQL to the SQLite3 ODBC driver without and with a data source name,
// and MSDASQL to psqlODBC on the PostgreSQL test server (when it runs).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

namespace vxtest {

class ToolPaths : public ::testing::Test {
protected:
    struct LogonPath {
        const char* name;
        std::vector<std::string> logon;
    };

    // `columns` as "name TYPE, ..." for SQLite and for PostgreSQL; `rows` as
    // the VALUES list both take.
    void makeTable(const std::string& sqliteColumns, const std::string& pgColumns, const std::string& rows)
    {
        UseMachineOdbcDrivers(settings_);
        MakeSqliteFile(database_, "CREATE TABLE " + table_ + " (" + sqliteColumns + "); INSERT INTO " + table_ +
                                      " VALUES " + rows + ";");
        // unixODBC keeps what it read of odbc.ini: a new name for each test.
        static int made = 0;
        const std::string dsn = "tool_dsn_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        WriteText(settings_.userOdbcIni(), "[" + dsn + "]\nDriver=SQLite3\nDatabase=" + database_ + "\n");
        paths_ = {{"SQLite provider", {"Provider=SQLite", "Data Source=" + database_}},
                  {"ODBC DSN-less", {"Provider=MSDASQL", "Extended Properties=Driver=SQLite3;Database=" + database_}},
                  {"ODBC by DSN", {"Provider=MSDASQL", "Data Source=" + dsn}}};
        if (!std::getenv("VXDB_PG_PORT")) return;
        ASSERT_TRUE(PsqlRun("CREATE TABLE " + table_ + " (" + pgColumns + "); INSERT INTO " + table_ + " VALUES " +
                            rows));
        pgMade_ = true;
        paths_.push_back({"PostgreSQL",
                          {"Provider=MSDASQL", "Extended Properties=" + PostgresDriverString(Env("VXDB_PG_PORT", "")),
                           "User ID=" + Env("VXDB_PG_USER", "postgres")}});
    }
    void TearDown() override
    {
        if (pgMade_) PsqlRun("DROP TABLE " + table_);
    }
    // vxdb report --csv of the query file's text on one path.
    ToolRun report(const std::vector<std::string>& logon, const std::string& json)
    {
        const std::string file = settings_.dir().file("query.json");
        WriteText(file, json);
        std::string line = "report --csv ";
        for (const auto& arg : logon) line += "-p " + ShellWord(arg) + " ";
        return RunToolLine(line + ShellWord(file));
    }
    // vxdb sql with the options and the command text on one path.
    static ToolRun sql(const std::vector<std::string>& logon, const std::vector<std::string>& options,
                       const std::string& text)
    {
        std::string line = "sql ";
        for (const auto& arg : logon) line += "-p " + ShellWord(arg) + " ";
        for (const auto& option : options) line += ShellWord(option) + " ";
        return RunToolLine(line + ShellWord(text));
    }
    // The rows of a CSV output, without its header line.
    static std::string Rows(const ToolRun& run) { return run.output.substr(run.output.find('\n') + 1); }

    OdbcSettings settings_;
    std::string database_ = settings_.dir().file("data.db");
    std::string table_ = "tool_data_" + std::to_string(getpid());
    std::vector<LogonPath> paths_;
    bool pgMade_ = false;
};

}  // namespace vxtest
