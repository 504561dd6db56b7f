// The logger binding with a logger that binds. Failed bindings are final for
// the process, so they are tested through fresh loads of the module instead.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbtrace.h"
#include "support/settings.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace {

// A last line without a newline still counts, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int CountContaining(const std::string& text, const std::string& what)
{
    int n = 0;
    for (const auto& line : Lines(text)) n += line.find(what) != std::string::npos;
    return n;
}

class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tests here leave at most one start open. The surplus calls change nothing, since an
        // unmatched DbTerminate is accepted.
        for (int i = 0; i < 4; ++i) DbTerminate();
    }

    // Traces one line of every level from 1 (errors) to 40, each text naming
    // its level.
    static void TraceEveryLevel()
    {
        for (int level = 1; level <= 40; ++level) {
            // The "-end" keeps the numbers apart: a search for "level-3" alone would also hit
            // levels 30 to 39.
            const std::u16string text = u"level-" + TamLib500::FromUtf8(std::to_string(level)) + u"-end";
            DB_TRACE(level, text.c_str());
        }
    }

    vxtest::TestSettings settings_;
};

}  // namespace

// A configured level of 50 doesn't mean that levels up to 50 are written. The cut lies between 31
// and 32, so of the 40 lines traced, 31 arrive and the last 9 don't.
TEST_F(LoggerTest, LevelFiftyWritesLevelsUpToThirtyOne)
{
    settings_.bindLogger(vxtest::TestSettings::BinDir(), 50, true);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_TRUE(IsLoggingLevelEnabled(31));
    EXPECT_FALSE(IsLoggingLevelEnabled(32));
    TraceEveryLevel();
    const std::string log = settings_.log();
    EXPECT_EQ(CountContaining(log, "vxlogger started"), 1);
    for (int level = 1; level <= 40; ++level) {
        EXPECT_EQ(CountContaining(log, "level-" + std::to_string(level) + "-end"), level <= 31 ? 1 : 0) << level;
    }
    // File and line as the code spells them.
    EXPECT_NE(log.find("tests/frame/logger_test.cpp:"), std::string::npos);
}

TEST_F(LoggerTest, LevelZeroWritesNothing)
{
    // The logger still binds here. Level 0 silences the traces and the false switches assertions
    // off, which is why g_assertsEnabled is 0 below.
    settings_.bindLogger(vxtest::TestSettings::BinDir(), 0, false);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    TraceEveryLevel();
    EXPECT_EQ(CountContaining(settings_.log(), "level-"), 0);
    EXPECT_EQ(g_assertsEnabled.load(), 0);
    DB_ASSERT(false, "false");  // switched off: not reported
    EXPECT_EQ(CountContaining(settings_.log(), "Assertion failed"), 0);
}

TEST_F(LoggerTest, CommonFilesWithoutTrailingSlashAndLongPaths)
{
    // A folder name far beyond the old 260-character limit.
    std::string folder = settings_.dir().path().string();
    while (folder.size() < 600) folder += "/" + std::string(60, 'd');
    // The loop adds 61 characters a round until the path has at least 600, while each added name
    // stays at 60, well below the usual limit of 255 for a single name.
    std::filesystem::create_directories(folder);
    // The module is copied so that it has to be loaded through the long path itself.
    std::filesystem::copy_file(vxtest::TestSettings::BinDir() + "/vxlogger.so", folder + "/vxlogger.so");
    settings_.bindLogger(folder, 20, true);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    DB_TRACE(20, u"through a long folder");
    EXPECT_EQ(CountContaining(settings_.log(), "through a long folder"), 1);
}

TEST_F(LoggerTest, AssertionsReportWhileBoundOnly)
{
    settings_.bindLogger(vxtest::TestSettings::BinDir() + "/", 20, true);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_EQ(g_assertsEnabled.load(), 1);
    // A failed assertion leaves both the file position and the expression text in the log, and the
    // two checks below look for one each. The true one after it must add nothing.
    DB_ASSERT(1 + 1 == 3, "1 + 1 == 3");
    DB_ASSERT(true, "never reported");
    EXPECT_EQ(CountContaining(settings_.log(), "ASSERT tests/frame/logger_test.cpp:"), 1);
    EXPECT_EQ(CountContaining(settings_.log(), "Assertion failed: 1 + 1 == 3"), 1);
    EXPECT_EQ(DbTerminate(), DbErr_NoError);
    // Called directly and not through DB_ASSERT, to see the return value: 0 says that no logger
    // took the text.
    EXPECT_EQ(AssertToLogfile(__FILE__, __LINE__, "after terminate"), 0);
    DB_TRACE(1, u"after terminate");
    EXPECT_EQ(CountContaining(settings_.log(), "after terminate"), 0);
}

// Only a failed binding is final. One that was undone by the last DbTerminate is made anew at the
// next start, so the logger announces itself twice.
TEST_F(LoggerTest, BindsAgainAfterFullTerminate)
{
    settings_.bindLogger(vxtest::TestSettings::BinDir(), 20, false);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    ASSERT_EQ(DbTerminate(), DbErr_NoError);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    DB_TRACE(20, u"second binding");
    EXPECT_EQ(CountContaining(settings_.log(), "vxlogger started"), 2);
    EXPECT_EQ(CountContaining(settings_.log(), "second binding"), 1);
}

TEST_F(LoggerTest, MissingGetLoggingLevelWritesNothing)
{
    // Must be set before DbInitialize, because the fake writes its "init" line while it is being
    // bound. It points at the file that settings_.log() reads.
    setenv("VXTEST_FAKE_LOG", settings_.logFile().c_str(), 1);
    settings_.bindLogger(vxtest::TestSettings::BinDir() + "/fake_logger_nolevel", 20, true);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    TraceEveryLevel();
    // Without GetLoggingLevel not even level 1 is enabled, so none of the 40 traces reaches the
    // fake.
    EXPECT_FALSE(IsLoggingLevelEnabled(1));
    DB_ASSERT(false, "still reported");  // assertions do not depend on the level
    const std::string log = settings_.log();
    EXPECT_EQ(CountContaining(log, "init"), 1);
    EXPECT_EQ(CountContaining(log, "trace"), 0);
    EXPECT_EQ(CountContaining(log, "assert still reported"), 1);
}

TEST_F(LoggerTest, TracingWhileTheLastTerminateUnbinds)
{
    // This logger stays inside each trace call, so the module is freed while
    // calls are running unless unbinding waits for them.
    setenv("VXTEST_FAKE_LOG", settings_.logFile().c_str(), 1);
    // The fake reports level 50 whatever is configured, which lets the level 30 traces below
    // through.
    settings_.bindLogger(vxtest::TestSettings::BinDir() + "/fake_logger_slow", 31, true);
    // Where the unbinding meets the running calls varies with timing, so the race is run 20 times.
    // A crash or a hang is the failure to look for.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
        std::atomic<bool> stop{false};
        std::vector<std::thread> tracers;
        for (int t = 0; t < 3; ++t) {
            // The threads hold a reference to this round's stop flag, so they must be joined
            // before the round ends.
            tracers.emplace_back([&stop] {
                while (!stop) {
                    DB_TRACE(30, u"racing");
                    DB_ASSERT(false, "racing");
                }
            });
        }
        // A trace call sleeps 2 ms, so after 3 ms the threads are likely to be inside one when
        // DbTerminate unbinds.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(DbTerminate(), DbErr_NoError);
        // The threads run on for a moment, so that calls also arrive when no logger is bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        for (auto& t : tracers) t.join();
    }
    // Shows that traces really got through. The exact number depends on timing.
    EXPECT_GT(CountContaining(settings_.log(), "racing"), 0);
}
