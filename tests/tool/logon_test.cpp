/*
 * Runs the tool's logon verb and judges it by exit code and printed text: 0 with a report of the
 * server, 1 with error records when the logon fails, 2 when the command line is faulty. The base
 * fixture makes a small SQLite file for the tests to log on to, and ExpectLoggedOn holds the
 * checks shared by the successful logons. The PostgreSQL fixture builds on the base one and skips
 * its tests when no server port is set. Several tests also check that passwords given as
 * properties, inside a driver string or on standard input do not come back in the output.
 */
#include <gtest/gtest.h>

#include <string>

#include "providers/started.h"
#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::RunTool;
using vxtest::ToolRun;

class LogonVerb : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::MakeSqliteFile(database_, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);");
        vxtest::UseMachineOdbcDrivers(settings_);
    }

    vxtest::OdbcSettings settings_;
    // Needs settings_ to be constructed first, so the order of these two members matters.
    std::string database_ = settings_.dir().file("sales.db");
};

// Uses EXPECT checks only, so a failure here does not stop the calling test and its own checks
// still run.
void ExpectLoggedOn(const ToolRun& run)
{
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The added line break lets the search demand "server: " at the start of a line, even when it
    // is the first line of the output.
    EXPECT_NE(("\n" + run.output).find("\nserver: "), std::string::npos) << run.output;
    // Codes and statuses by their names, not bare numbers.
    for (const char* code : {"1 (SQL support)", "16 (capability flags)", "17 (SQL support mask)",
                             "18 (identifier quotes)", "37 (server database)"}) {
        EXPECT_TRUE(run.has(std::string("DbGetInfo ") + code + ": ")) << run.output;
    }
    // The number carries both quote characters, one in each 16-bit half: '"' is 34, and 34 * 65536
    // + 34 = 2228258.
    EXPECT_TRUE(run.has("DbGetInfo 18 (identifier quotes): 2228258 (prefix '\"', suffix '\"')\n")) << run.output;
    // A code the provider does not answer gets a line of its own and leaves the exit code at 0.
    EXPECT_TRUE(run.has("DbGetInfo 22: no answer\n")) << run.output;
    EXPECT_TRUE(run.has("logon properties used:\n")) << run.output;
    // This searches the whole output, which repeats the data source, so a database path containing
    // "error" would fail the check.
    EXPECT_FALSE(run.has("error")) << run.output;
}

TEST_F(LogonVerb, SqliteFileByProperties)
{
    const ToolRun run = RunTool({"logon", "-p", "Provider=SQLite", "-p", "Data Source=" + database_});
    ExpectLoggedOn(run);
    EXPECT_TRUE(run.has("server: " + database_ + "\n")) << run.output;
    EXPECT_TRUE(run.has("  Data Source = " + database_ + "\n")) << run.output;
}

TEST_F(LogonVerb, ConnectionStringAndAsynchronousOpen)
{
    for (const char* async : {"", "--async"}) {
        std::vector<std::string> args = {"logon", "--connect", "Provider=SQLite;Data Source='" + database_ + "'"};
        // The option is appended without ShellWord so that the empty case adds only a space and no
        // extra argument.
        const ToolRun run = vxtest::RunToolLine(vxtest::ShellWord(args[0]) + " " + vxtest::ShellWord(args[1]) + " " +
                                                vxtest::ShellWord(args[2]) + " " + async);
        ExpectLoggedOn(run);
        EXPECT_TRUE(run.has("server: " + database_ + "\n")) << async << run.output;
    }
}

TEST_F(LogonVerb, SecretsAreNeverPrinted)
{
    // The ODBC driver ignores keys it does not know, so the logon succeeds
    // with secrets in a property of their own and inside a driver string.
    const ToolRun run = RunTool({"logon", "-p", "Provider=MSDASQL", "-p",
                                 "Extended Properties=Driver=SQLite3;PWD=inner-secret;Database=" + database_, "-p",
                                 "Password=outer-secret", "-p", "api_token=token-secret"});
    ExpectLoggedOn(run);
    // The three values inner-secret, outer-secret and token-secret share the word "secret", so one
    // search covers them. No other part of the logon may contain that word.
    EXPECT_FALSE(run.has("secret")) << run.output;
    // Hiding PWD must leave the rest of the driver string readable, including the key that follows
    // it.
    EXPECT_TRUE(run.has("Database=" + database_)) << run.output;
}

TEST_F(LogonVerb, SecretFromStandardInput)
{
    const std::string input = settings_.dir().file("input.txt");
    vxtest::WriteText(input, "stdin-secret\n");
    // -P takes only the property's name and reads its value as a line from standard input.
    const std::string logon = "logon -p Provider=MSDASQL -p " +
                              vxtest::ShellWord("Extended Properties=Driver=SQLite3;Database=" + database_) +
                              " -P Password";
    const ToolRun run = vxtest::RunToolLine(logon + " < " + vxtest::ShellWord(input));
    ExpectLoggedOn(run);
    EXPECT_FALSE(run.has("stdin-secret")) << run.output;

    // /dev/null ends at once without a line, which must be refused as a usage error instead of
    // being taken as an empty password.
    const ToolRun noLine = vxtest::RunToolLine(logon + " < /dev/null");
    EXPECT_EQ(noLine.exitCode, 2) << noLine.output;
    EXPECT_TRUE(noLine.has("-P Password: no line on standard input")) << noLine.output;
}

TEST_F(LogonVerb, FailuresPrintTheirErrorRecords)
{
    const std::string absent = settings_.dir().file("absent.db");
    // NoCreat=1 keeps the driver from creating the missing file; without it SQLite would make an
    // empty database and the logon would succeed.
    const ToolRun run = RunTool(
        {"logon", "-p", "Provider=MSDASQL", "-p", "Extended Properties=Driver=SQLite3;NoCreat=1;Database=" + absent});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.has("vxdb: DbLogonServer answered ")) << run.output;
    EXPECT_TRUE(run.has(" (DbErr_")) << run.output;
    EXPECT_TRUE(run.has("  error ")) << run.output;
    EXPECT_FALSE(run.has("server:")) << run.output;
}

TEST_F(LogonVerb, UsageErrors)
{
    // Covers missing values, a property without a name or without an equals sign, connection
    // strings that do not parse, a stray argument, and -P given a value where it wants a name
    // alone.
    const std::vector<std::string> cases[] = {
        {"logon"},
        {"logon", "-p"},
        {"logon", "-p", "NoEquals"},
        {"logon", "-p", "=value"},
        {"logon", "--connect", "Provider=SQLite;stray"},
        {"logon", "--connect", "Provider=SQ\"Lite"},
        {"logon", "-p", "Provider=SQLite", "extra"},
        {"logon", "-P"},
        {"logon", "-P", "Password=inline"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& arg : args) line += vxtest::ShellWord(arg) + " ";
        const ToolRun run = vxtest::RunToolLine(line);
        EXPECT_EQ(run.exitCode, 2) << line << "\n" << run.output;
    }
}

class PostgresLogonVerb : public LogonVerb {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the lines below
        // can rely on the variable being set.
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        LogonVerb::SetUp();
        port_ = std::getenv("VXDB_PG_PORT");
        user_ = vxtest::Env("VXDB_PG_USER", "postgres");
    }
    std::string port_, user_;
};

TEST_F(PostgresLogonVerb, ByDriverStringPolledAsynchronously)
{
    const ToolRun run = RunTool({"logon", "--async", "-p", "Provider=MSDASQL", "-p",
                                 "Extended Properties=" + vxtest::PostgresDriverString(port_), "-p", "User ID=" + user_});
    ExpectLoggedOn(run);
}

TEST_F(PostgresLogonVerb, ByDataSourceName)
{
    // The data source must be in the ini file before the tool starts, as the connection string
    // gives only its name. The report then shows that name, tooldsn, as the server and not the
    // host.
    vxtest::WriteText(settings_.systemOdbcIni(), "[tooldsn]\nDriver=PostgreSQL Unicode\nServername=" +
                                                     vxtest::Env("VXDB_PG_HOST", "127.0.0.1") + "\nPort=" + port_ +
                                                     "\nDatabase=postgres\n");
    const ToolRun run = RunTool({"logon", "--connect", "Provider=MSDASQL;Data Source=tooldsn;User ID=" + user_});
    ExpectLoggedOn(run);
    EXPECT_TRUE(run.has("server: tooldsn\n")) << run.output;
}

TEST_F(PostgresLogonVerb, UnknownServerAndWrongPassword)
{
    // Port 1 stands for an address where no PostgreSQL server listens, so this logon fails on the
    // connection itself, before any password matters.
    const ToolRun nowhere = RunTool({"logon", "--async", "-p", "Provider=MSDASQL", "-p",
                                     "Extended Properties=" + vxtest::PostgresDriverString("1"), "-p", "User ID=" + user_});
    EXPECT_EQ(nowhere.exitCode, 1) << nowhere.output;
    EXPECT_TRUE(nowhere.has("  error ")) << nowhere.output;

    const char* role = std::getenv("VXDB_PG_PASSWORD_USER");
    // The password half needs a role that VXDB_PG_PASSWORD_USER names; without it the test ends
    // here, passed on its first half.
    if (!role) return;
    const ToolRun wrong = RunTool({"logon", "-p", "Provider=MSDASQL", "-p",
                                   "Extended Properties=" + vxtest::PostgresDriverString(port_), "-p",
                                   std::string("User ID=") + role, "-p", "Password=not-the-password"});
    EXPECT_EQ(wrong.exitCode, 1) << wrong.output;
    EXPECT_TRUE(wrong.has("  error ")) << wrong.output;
    EXPECT_FALSE(wrong.has("not-the-password")) << wrong.output;

    const std::string input = settings_.dir().file("password.txt");
    // The real password travels through a file on standard input, which keeps it off the command
    // line.
    vxtest::WriteText(input, vxtest::Env("VXDB_PG_PASSWORD", "") + "\n");
    const ToolRun right = vxtest::RunToolLine(
        "logon -p Provider=MSDASQL -p " + vxtest::ShellWord("Extended Properties=" + vxtest::PostgresDriverString(port_)) +
        " -p " + vxtest::ShellWord(std::string("User ID=") + role) + " -P Password < " + vxtest::ShellWord(input));
    ExpectLoggedOn(right);
}

}  // namespace
