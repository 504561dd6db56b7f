// A PostgreSQL server of the test's own, started through scripts/pg-server.sh,
// that the test may kill and start again without touching the server that
// other tests share.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "providers/started.h"
#include "query/childprocess.h"
#include "query/server_fixture.h"

namespace faulttest {

using querytest::ProgramRun;
using querytest::RunProgram;

class OwnServer {
public:
    OwnServer()
    {
        script_ = std::string(VX_SOURCE_DIR) + "/scripts/pg-server.sh";
        ProgramRun run = RunProgram({"bash", script_, "start"}, "");
        if (run.exitCode != 0) {
            failure_ = "pg-server.sh start: " + run.err;
            return;
        }
        std::istringstream words(run.out);
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
            if (name == "VXDB_PG_HOST") host_ = value;
            if (name == "VXDB_PG_PORT") port_ = value;
            if (name == "VXDB_PG_USER") user_ = value;
            if (name == "VXDB_PG_DIR") dir_ = value;
        }
        if (port_.empty() || dir_.empty()) failure_ = "pg-server.sh start printed " + run.out;
    }
    ~OwnServer()
    {
        if (!dir_.empty()) RunProgram({"bash", script_, "stop", dir_}, "");
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    const std::string& failure() const { return failure_; }
    const std::string& port() const { return port_; }
    const std::string& host() const { return host_; }
    const std::string& user() const { return user_; }
    std::string logFile() const { return dir_ + "/server.log"; }

    // The postmaster's process id, 0 when it is not running.
    pid_t pid() const
    {
        std::ifstream in(dir_ + "/data/postmaster.pid");
        long pid = 0;
        in >> pid;
        return static_cast<pid_t>(pid);
    }

    // Immediate shutdown by the postmaster's pid: every backend goes at once,
    // without a goodbye to its client.
    bool kill() const
    {
        const pid_t p = pid();
        if (p <= 0 || ::kill(p, SIGQUIT) != 0) return false;
        for (int i = 0; i < 3000 && ::kill(p, 0) == 0; ++i) usleep(10000);
        return ::kill(p, 0) != 0;
    }

    bool restart() const { return RunProgram({"bash", script_, "restart", dir_}, "").exitCode == 0; }

    // The postmaster stops answering (SIGSTOP) and comes back (SIGCONT).
    bool freeze() const { return pid() > 0 && ::kill(pid(), SIGSTOP) == 0; }
    bool thaw() const { return pid() > 0 && ::kill(pid(), SIGCONT) == 0; }

    // The ODBC driver string of a database on this server.
    std::u16string odbc(const std::string& database = "postgres", const std::string& extra = "") const
    {
        return TamLib500::FromUtf8("Driver=" + std::string(querytest::PG_ODBC_DRIVER) + ";Server=" + host_ +
                                   ";Port=" + port_ + ";Database=" + database + ";UID=" + user_ + extra);
    }

    // Runs SQL through psql; the exit code tells whether it worked.
    ProgramRun psql(const std::string& sql, const std::string& database = "postgres") const
    {
        return RunProgram({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host_, "-p", port_, "-U", user_, "-d",
                           database, "-At"},
                          sql);
    }

private:
    std::string script_, host_, port_, user_, dir_, failure_;
};

// A suite with a server of its own, started once for the suite and started
// again for a test that finds it gone.
class OwnServerSuite : public vxtest::Started {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<OwnServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        vxtest::Started::SetUp();
        ASSERT_EQ(server_->failure(), "");
        if (server_->pid() <= 0) {
            ASSERT_TRUE(server_->restart());
        }
    }

    static inline std::unique_ptr<OwnServer> server_;
};

}  // namespace faulttest
