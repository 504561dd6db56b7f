// Loads vxdb_ado.so with dlopen, as a host does, and checks the frame through
// its exports. Every test loads the module afresh, so per-process state of the
// driver (such as a failed logger binding) starts anew.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/settings.h"
#include "vxdb_shared/dbapi.h"

namespace {

// Counts lines that hold the text, so two hits in one line add one.
int CountContaining(const std::string& text, const std::string& what)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
    return n;
}

class FrameModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOLOAD loads nothing and gives a handle only if the module is already there. That
        // would mean state from an earlier test.
        ASSERT_EQ(dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the driver is already loaded";
        load();
    }
    void TearDown() override
    {
        // Null when load() failed, and then there is nothing to wind down.
        if (!module_) return;
        // Terminates until the texts are gone, which is how the last stop shows from outside. With
        // two starts open, the first round still fetches a name and the second doesn't, which ends
        // the loop. With none open, it ends after one call.
        while (terminate_ && terminate_() == DbErr_NoError && fetch(nullptr) == DbErr_NoError) {
        }
        unload();
    }

    void load()
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the driver's symbols out of the lookup for modules loaded later.
        module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        initialize_ = Bind<DbInitializeFn>("DbInitialize");
        terminate_ = Bind<DbTerminateFn>("DbTerminate");
        fetchType_ = Bind<DbFetchDatabaseTypeFn>("DbFetchDatabaseType");
        threadSafe_ = Bind<IsThreadSafeFn>("IsThreadSafe");
        freeString_ = Bind<DbFreeStringFn>("DbFreeString");
    }
    void unload()
    {
        dlclose(module_);
        module_ = nullptr;
        // A successful dlclose doesn't prove that the module has gone, as something may still hold
        // it. Only a lookup that loads nothing can tell.
        void* still = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) {
            // The lookup took a reference of its own. The first call gives that back, the second
            // tries to drop the one that was left over.
            dlclose(still);
            dlclose(still);
            ADD_FAILURE() << "vxdb_ado.so stays loaded after dlclose: its state would leak between tests";
        }
    }

    // A missing export is reported by its name and comes back as null, so one run lists all that
    // are missing.
    template <class Fn>
    Fn Bind(const char* name)
    {
        auto fn = reinterpret_cast<Fn>(dlsym(module_, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    // Calls an export that writes a level-20 trace line ("Beginning
    // DbLogonServer"); it fails for want of arguments.
    void writeTrace()
    {
        const auto logon = Bind<DbLogonServerFn>("DbLogonServer");
        if (logon) {
            EXPECT_EQ(logon(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), DbErr_InvalidArgument);
        }
    }

    // Copies the name before freeing it, so the caller has nothing to release. Without a name the
    // text is empty, and the status tells a failure from an empty name.
    uint32_t fetch(const WCHAR* locale, std::u16string* text = nullptr)
    {
        WCHAR* name = nullptr;
        const uint32_t status = fetchType_(locale, &name, nullptr);
        if (text) *text = name ? name : u"";
        freeString_(name);
        return status;
    }

    vxtest::TestSettings settings_;
    // The same path serves for loading and for the RTLD_NOLOAD lookups, so both speak of the same
    // file.
    const std::string modulePath_ = vxtest::TestSettings::BinDir() + "/vxdb_ado.so";
    void* module_ = nullptr;
    DbInitializeFn initialize_ = nullptr;
    DbTerminateFn terminate_ = nullptr;
    DbFetchDatabaseTypeFn fetchType_ = nullptr;
    IsThreadSafeFn threadSafe_ = nullptr;
    DbFreeStringFn freeString_ = nullptr;
};

}  // namespace

TEST_F(FrameModuleTest, ExportsThatNeedNoLogon)
{
    EXPECT_EQ(threadSafe_(), 1);
    EXPECT_EQ(fetch(nullptr), DbErr_GeneralFailure);  // before DbInitialize there are no texts
    EXPECT_EQ(terminate_(), DbErr_NoError);           // unmatched: changes nothing
    DbInitializeInfo info{};
    info.size = sizeof(info);
    info.hostMode = DbHostMode_Impersonation;
    // The folder need not exist: the start below succeeds all the same.
    info.searchPath = u"/nowhere/";
    ASSERT_EQ(initialize_(&info, u"de-DE", nullptr), DbErr_NoError);
    for (const WCHAR* locale : {static_cast<const WCHAR*>(nullptr), u"", u"en-US", u"de-DE", u"fr"}) {
        std::u16string text;
        EXPECT_EQ(fetch(locale, &text), DbErr_NoError);
        EXPECT_EQ(text, u"OLE DB (ADO)");
    }
    EXPECT_EQ(fetchType_(u"en-US", nullptr, nullptr), DbErr_InvalidArgument);
    EXPECT_EQ(threadSafe_(), 1);
    EXPECT_EQ(terminate_(), DbErr_NoError);
    // The texts go with the last stop, so the fetch fails just as it did before the first start.
    EXPECT_EQ(fetch(nullptr), DbErr_GeneralFailure);
    EXPECT_EQ(terminate_(), DbErr_NoError);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);  // starts again
    EXPECT_EQ(fetch(nullptr), DbErr_NoError);
}

// Three starts give two bindings: the second start only raises the count, the two stops bring it
// to zero and unbind, and the third start binds again.
TEST_F(FrameModuleTest, LoggerBoundThroughTheSettings)
{
    settings_.bindLogger(vxtest::TestSettings::BinDir(), 31, true);  // no trailing "/"
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(terminate_(), DbErr_NoError);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);  // bound again
    EXPECT_EQ(terminate_(), DbErr_NoError);
    const std::string log = settings_.log();
    EXPECT_EQ(CountContaining(log, "INFO modules/vxlogger/vxlogger.cpp:"), 2) << log;
    EXPECT_EQ(CountContaining(log, "vxlogger started: level 31, assertions on"), 2) << log;
}

// Eight first calls race, and the single start line in the log shows that one of them did the
// work. The stops then check that all eight were counted: after seven the texts are still there,
// after the eighth they are gone.
TEST_F(FrameModuleTest, ConcurrentFirstInitializeStartsOnce)
{
    settings_.bindLogger(vxtest::TestSettings::BinDir() + "/", 20, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([this] { EXPECT_EQ(initialize_(nullptr, nullptr, nullptr), 0u); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(CountContaining(settings_.log(), "vxlogger started"), 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(fetch(nullptr), DbErr_NoError);  // one start-up still open
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(fetch(nullptr), DbErr_GeneralFailure);
}

TEST_F(FrameModuleTest, MissingCommonFilesTurnsTracingOffForTheProcess)
{
    settings_.writeProductKey("LoggerFile=" + settings_.logFile() + "\n");
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_EQ(fetch(nullptr), DbErr_NoError);  // the driver works without its logger
    writeTrace();
    EXPECT_EQ(terminate_(), DbErr_NoError);
    // Settings that would bind now are not tried again by this load.
    settings_.bindLogger(vxtest::TestSettings::BinDir(), 20, true);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    writeTrace();
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(settings_.log(), "");
    // A fresh load of the module binds, and the same export is traced.
    unload();
    load();
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    writeTrace();
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(CountContaining(settings_.log(), "vxlogger started"), 1);
    EXPECT_EQ(CountContaining(settings_.log(), "Beginning DbLogonServer"), 1) << settings_.log();
}

TEST_F(FrameModuleTest, CommonFilesIsReadFromTheMachineOnly)
{
    // The logger's own values are in place; only the folder is in the user's hive.
    settings_.writeProductKey("LoggerFile=" + settings_.logFile() + "\nLoggerLevel=20\n");
    // If the user's hive were read as well, this folder would complete the settings and the logger
    // would write its start line. The empty log shows that it isn't.
    settings_.writeProductKey("CommonFiles=" + vxtest::TestSettings::BinDir() + "\n", /*userHive=*/true);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(settings_.log(), "");
}

// These checks once called no export that writes a trace, so that a bound
// logger could not have shown itself.
TEST_F(FrameModuleTest, EmptyCommonFilesAndMissingModuleAreFailures)
{
    const std::string cases[] = {"CommonFiles=\n", "CommonFiles=/nonexistent/folder\n"};
    for (const auto& lines : cases) {
        settings_.writeProductKey(lines + "LoggerFile=" + settings_.logFile() + "\nLoggerLevel=20\n");
        ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
        EXPECT_EQ(fetch(nullptr), DbErr_NoError);
        writeTrace();
        EXPECT_EQ(terminate_(), DbErr_NoError);
        EXPECT_EQ(settings_.log(), "") << lines;
        unload();
        load();
    }
    // The same steps with the folder named do write.
    settings_.bindLogger(vxtest::TestSettings::BinDir(), 20, false);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    writeTrace();
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(CountContaining(settings_.log(), "Beginning DbLogonServer"), 1) << settings_.log();
}

TEST_F(FrameModuleTest, LoggerWithoutInitializeLoggerIsNeverUsed)
{
    setenv("VXTEST_FAKE_LOG", settings_.logFile().c_str(), 1);
    settings_.bindLogger(vxtest::TestSettings::BinDir() + "/fake_logger_noinit", 31, true);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
        EXPECT_EQ(fetch(nullptr), DbErr_NoError);
        writeTrace();
        EXPECT_EQ(terminate_(), DbErr_NoError);
    }
    EXPECT_EQ(settings_.log(), "");
    const std::string logger = vxtest::TestSettings::BinDir() + "/fake_logger_noinit/vxlogger.so";
    void* still = dlopen(logger.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the unusable logger stays loaded";
    if (still) dlclose(still);
    // A fake logger that has InitializeLogger is used by the same steps.
    unload();
    load();
    settings_.bindLogger(vxtest::TestSettings::BinDir() + "/fake_logger_slow", 31, true);
    ASSERT_EQ(initialize_(nullptr, nullptr, nullptr), DbErr_NoError);
    writeTrace();
    EXPECT_EQ(terminate_(), DbErr_NoError);
    EXPECT_EQ(CountContaining(settings_.log(), "trace 20 Beginning DbLogonServer"), 1) << settings_.log();
}
