// Ctrl-C during a query once killed the tool and left the server's statement
// running (the backend stayed active until the statement ended by itself):
// now the tool cancels the statement through the driver and exits 130.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

extern char** environ;

namespace {

// One value that psql prints for the query on the test server.
std::string PsqlValue(const std::string& query)
{
    const std::string command = "psql -X -tA -h " + vxtest::Env("VXDB_PG_HOST", "127.0.0.1") + " -p " +
                                vxtest::Env("VXDB_PG_PORT", "") + " -U " + vxtest::Env("VXDB_PG_USER", "postgres") +
                                " -d postgres -c " + vxtest::ShellWord(query) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string output;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

TEST(ToolInterrupt, CtrlCCancelsTheServersStatementAndExits130)
{
    if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "the PostgreSQL test server is not running";
    vxtest::OdbcSettings settings;
    vxtest::UseMachineOdbcDrivers(settings);
    const std::string marker = "vxdb_interrupt_" + std::to_string(getpid());
    const std::string active = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%" +
                               marker + "%' AND pid <> pg_backend_pid()";
    std::vector<std::string> args = {vxtest::TestSettings::BinDir() + "/vxdb", "sql"};
    for (const auto& arg : vxtest::PostgresLogon()) args.push_back(arg);
    args.push_back("SELECT 1 FROM pg_sleep(300) /* " + marker + " */");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string errors = settings.dir().file("errors.txt");
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);

    // Until the statement runs on the server (or the tool has ended early).
    int status = 0;
    bool ended = false;
    while (PsqlValue(active) != "1") {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        usleep(20000);
    }
    ASSERT_FALSE(ended) << "the tool ended before its statement ran:\n" << vxtest::ReadText(errors);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 130);
    }
    EXPECT_EQ(PsqlValue(active), "0") << "the statement still runs on the server";
    // Leave no sleeping backend behind when the tool failed to cancel it.
    PsqlValue("SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE query LIKE '%" + marker +
              "%' AND pid <> pg_backend_pid()");
}

}  // namespace
