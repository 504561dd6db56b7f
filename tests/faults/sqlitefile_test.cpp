// A SQLite file that another process locks, or that is cut short or
// overwritten under an open logon: each call ends with a status and an error
// record within the engine's busy wait, and what was written stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "query/roadfixture.h"

namespace {

using namespace roadtest;

constexpr int ROWS = 3000;

// A sqlite3 shell in another process that holds BEGIN EXCLUSIVE on the file
// until it is released.
class Locker {
public:
    explicit Locker(const std::string& path)
    {
        int in[2];
        if (pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawnp(&child_, "sqlite3", &actions, nullptr, argv.data(), environ) != 0) child_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        input_ = in[1];
        // The shell waits for readers still on the file instead of giving up at once.
        const std::string begin = ".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_schema;\n";
        if (write(input_, begin.data(), begin.size()) != static_cast<ssize_t>(begin.size())) return;
        // Held once a writer of our own is refused at once.
        for (int i = 0; i < 2000 && !held_; ++i) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            held_ = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            if (!held_) usleep(5000);
        }
    }
    ~Locker() { release(); }
    bool held() const { return held_; }
    // The shell ends with its input and the lock goes with it.
    void release()
    {
        if (input_ >= 0) close(input_);
        input_ = -1;
        if (child_ > 0) waitpid(child_, nullptr, 0);
        child_ = 0;
    }

private:
    pid_t child_ = 0;
    int input_ = -1;
    bool held_ = false;
};

struct FileCase {
    const char* name;
    Engine engine;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

const FileCase ENGINES[] = {{"SQLite", Engine::SQLite}, {"SQLiteOdbc", Engine::SQLiteOdbc}};

class DamagedFile : public vxtest::Started, public ::testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        path_ = settings_.dir().file("faults.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(ROWS) + ") INSERT INTO items SELECT i, printf('item %08d', i) FROM n;";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const std::u16string file = FromUtf8(path_);
        // The ODBC driver's own busy wait is shortened to one second.
        const std::u16string odbc =
            FromUtf8("Driver=" + std::string(querytest::SQLITE_ODBC_DRIVER) + ";Timeout=1000;Database=") + file;
        DbLogonInfo* info =
            GetParam().engine == Engine::SQLite
                ? vxtest::NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", file.c_str()}})
                : vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", odbc.c_str()}});
        vxtest::LogOn(logon_, info, false, FromUtf8(settings_.dir().path().string()), u"");
        DbFreeLogonInfo(info);
        ASSERT_EQ(logon_.status, 0u) << Messages(logon_.errors);
    }

    // The status of the text's execution (and of reading all its records);
    // the records' messages in `error`, the rows read in `rows`.
    uint32_t run(const std::u16string& sql, std::string& error, size_t* rows = nullptr)
    {
        DbQueryOptions options;
        Rowset rowset;
        ErrorChain errors;
        uint32_t status = DbExecuteQuery(logon_.handle, DbQueryKind_CommandText, nullptr, &options, sql.c_str(),
                                         nullptr, &rowset.handle, nullptr, &errors.info);
        error = Messages(errors.info);
        if (status != 0 || !rows) return status;
        *rows = 0;
        DbReadRecordState state;
        for (uint32_t mode = DbReadMode_First;; mode = DbReadMode_Next) {
            ErrorChain moved;
            status = DbReadRecord(rowset.handle, mode, nullptr, &state, &moved.info);
            if (status == 500) return 0;
            if (status != 0) {
                error = Messages(moved.info);
                return status;
            }
            ++*rows;
        }
    }

    size_t count()
    {
        std::string error;
        size_t rows = 0;
        EXPECT_EQ(run(u"SELECT id, label FROM items", error, &rows), 0u) << error;
        return rows;
    }

    std::string path_;
    vxtest::HostLogon logon_;
};

// A read while another process holds the file: busy, with its record; the
// same read works once the lock is gone.
TEST_P(DamagedFile, LockedFileFailsAReadThenReadsAgain)
{
    Locker locker(path_);
    ASSERT_TRUE(locker.held());
    std::string error;
    size_t rows = 0;
    EXPECT_NE(run(u"SELECT id, label FROM items", error, &rows), 0u);
    EXPECT_NE(error, "");
    locker.release();
    EXPECT_EQ(count(), static_cast<size_t>(ROWS));
}

// A write while another process holds the file fails whole: nothing of it
// is there afterwards, and (where the logon may write: the provider's logon
// reads only) it can be made again.
TEST_P(DamagedFile, LockedFileFailsAWriteAndKeepsItsRows)
{
    Locker locker(path_);
    ASSERT_TRUE(locker.held());
    std::string error;
    EXPECT_NE(run(u"INSERT INTO items SELECT id + 100000, label FROM items", error), 0u);
    EXPECT_NE(error, "");
    locker.release();
    EXPECT_EQ(count(), static_cast<size_t>(ROWS));
    if (GetParam().engine == Engine::SQLiteOdbc) {
        EXPECT_EQ(run(u"INSERT INTO items VALUES (100001, 'late')", error), 0u) << error;
        EXPECT_EQ(count(), static_cast<size_t>(ROWS + 1));
    }
}

enum class Damage { Empty, Half, Garbage };

// The file cut short or overwritten after the logon: the read ends with a
// status and a record, or (from the engine's cache) with every row.
TEST_P(DamagedFile, CutOrOverwrittenFileFailsWithARecord)
{
    for (Damage damage : {Damage::Empty, Damage::Half, Damage::Garbage}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const auto size = std::filesystem::file_size(path_);
        const std::string original = vxtest::ReadText(path_);
        if (damage == Damage::Garbage) {
            std::mt19937 random(7);
            std::string noise(size, '\0');
            for (char& c : noise) c = static_cast<char>(random());
            vxtest::WriteText(path_, noise);
        } else {
            std::filesystem::resize_file(path_, damage == Damage::Empty ? 0 : size / 2);
        }
        std::string error;
        size_t rows = 0;
        const uint32_t status = run(u"SELECT id, label FROM items", error, &rows);
        if (status == 0) {
            EXPECT_EQ(rows, static_cast<size_t>(ROWS));
        } else {
            EXPECT_NE(error, "") << "status " << status;
            EXPECT_LT(rows, static_cast<size_t>(ROWS));
        }
        vxtest::WriteText(path_, original);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DamagedFile, ::testing::ValuesIn(ENGINES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
