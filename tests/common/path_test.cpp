/*
 * Pins down, mostly through tables of inputs and answers, how path texts are judged relative,
 * resolved against a directory, expanded from environment variables and split into search lists.
 * The last two tests load real shared libraries along such a list and need VX_BIN_DIR to name the
 * folder that holds the fixtures. Environment variables and the working directory belong to the
 * whole process, so the tests that change them undo this afterwards and must not run in parallel
 * threads.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include <string>

#include "dbcommon/dbdllcommon.h"
#include "dbcommon/searchpath.h"
#include "support/scratch.h"
#include "win32/module.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

// Blanks before a leading slash do not make a path relative. Only the forward slash counts as a
// root, so a drive letter or a backslash share is relative, and so is an empty text.
TEST(Paths, IsRelativePath)
{
    const struct {
        std::u16string path;
        bool relative;
    } cases[] = {
        {u"//server/share", false}, {u"/temp", false}, {u"  /temp", false}, {u"C:x", true},
        {u"data/x.db", true},       {u"./x", true},    {u"", true},         {u"\\\\server\\share", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRelativePath(c.path), c.relative) << TamLib500::ToUtf8(c.path);
}

// In the first case ".." removes "bin" from /app/bin before data/x.mdb is added. Climbing above
// the root stops at "/", a closing slash is kept, and outer blanks are dropped. When the directory
// is empty or itself relative there is nothing to resolve against, and the path comes back
// unchanged.
TEST(Paths, ResolveRelativePath)
{
    const struct {
        std::u16string path, directory, expected;
    } cases[] = {
        {u"../data/x.mdb", u"/app/bin", u"/app/data/x.mdb"},
        {u"/data", u"/app", u"/data"},
        {u"sub/", u"/app", u"/app/sub/"},
        {u"sub/", u"/app/", u"/app/sub/"},
        {u"./a/./b", u"/app", u"/app/a/b"},
        {u"a//b", u"/app//x/", u"/app/x/a/b"},
        {u"../../..", u"/app", u"/"},
        {u" x.db ", u" /app ", u"/app/x.db"},
        {u"", u"/app", u""},
        {u"x.db", u"relative/dir", u"x.db"},
        {u"x.db", u"", u"x.db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveRelativePath(c.path, c.directory).str(), c.expected)
            << TamLib500::ToUtf8(c.path) << " from " << TamLib500::ToUtf8(c.directory);
    }
}

// Null is answered with false, and a directory counts as existing just as a file does.
TEST(Paths, FileExists)
{
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_TRUE(FileExists(u"/"));
    EXPECT_FALSE(FileExists(u"/no/such/file/here"));
}

// Remembers each variable a test sets and removes it when the test ends, even after a failed
// assertion. Only the name pointers are kept, so names must outlive the test, as string literals
// do. A value the variable had before is not restored.
class Environment : public ::testing::Test {
protected:
    void SetVar(const char* name, const char* value)
    {
        setenv(name, value, 1);
        set_.push_back(name);
    }
    void TearDown() override
    {
        for (const char* name : set_) unsetenv(name);
    }
    static std::u16string Expand(const std::u16string& text)
    {
        // Starts with other text, so an expansion that forgot to write its result would show,
        // above all for the empty input.
        SWCharString out = u"stale";
        ExpandEnvironmentReferences(text, out);
        return out.str();
    }

private:
    std::vector<const char*> set_;
};

// A reference without its closing percent sign runs to the end of the text, so "a%VXT_HOME" gives
// "a/h" and "100%" loses only the sign. Values are expanded again: VXT_INDIRECT becomes
// %VXT_HOME%/lib and then /h/lib.
TEST_F(Environment, ExpandsReferences)
{
    SetVar("VXT_HOME", "/h");
    SetVar("VXT_INDIRECT", "%VXT_HOME%/lib");
    unsetenv("VXT_UNSET");
    const struct {
        std::u16string text, expected;
    } cases[] = {
        {u"%VXT_HOME%/x", u"/h/x"},   {u"%VXT_UNSET%/x", u"/x"}, {u"ab%%cd", u"abcd"},
        {u"plain", u"plain"},         {u"", u""},                {u"a%VXT_HOME", u"a/h"},
        {u"%VXT_INDIRECT%", u"/h/lib"}, {u"100%", u"100"},
    };
    for (const auto& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << TamLib500::ToUtf8(c.text);
}

// Each round turns %VXT_SELF% into x%VXT_SELF%, so the number of x's equals the number of rounds.
// The other two names swap in each round; which one is left depends on the round count, so only
// the leading percent sign is checked.
TEST_F(Environment, SelfReferenceStops)
{
    SetVar("VXT_SELF", "x%VXT_SELF%");
    SetVar("VXT_PING", "%VXT_PONG%");
    SetVar("VXT_PONG", "%VXT_PING%");
    EXPECT_EQ(Expand(u"%VXT_SELF%"), std::u16string(ENV_EXPANSION_ROUNDS, u'x') + u"%VXT_SELF%");
    EXPECT_EQ(Expand(u"%VXT_PING%").find(u'%'), 0u);
}

// Variables are expanded before the split, since VXT_LIB alone yields two directories. Each
// directory is trimmed and ends in exactly one slash, and empty or blank pieces vanish.
TEST_F(Environment, SplitSearchPath)
{
    SetVar("VXT_LIB", "/opt/lib;/usr/lib/");
    const struct {
        std::u16string path;
        std::vector<std::u16string> directories;
    } cases[] = {
        {u"/a;;/b", {u"/a/", u"/b/"}},
        {u"", {}},
        {u";;", {}},
        {u"rel;%VXT_LIB%", {u"rel/", u"/opt/lib/", u"/usr/lib/"}},
        {u"/opt/vxdb/lib; /qbx ;  ;\t/t/", {u"/opt/vxdb/lib/", u"/qbx/", u"/t/"}},
    };
    for (const auto& c : cases) {
        // The entry already present shows that results are appended, hence the + 1 in the size and
        // in the index.
        SIArray<SWCharString> directories = {u"kept/"};
        EXPECT_EQ(SplitSearchPath(c.path, directories), 0u);
        ASSERT_EQ(directories.size(), c.directories.size() + 1) << TamLib500::ToUtf8(c.path);
        for (size_t i = 0; i < c.directories.size(); ++i) EXPECT_EQ(directories[i + 1].str(), c.directories[i]);
    }
}

namespace {

SWCharString BinDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return SWCharString::fromMBCS(dir ? dir : "");
}

}  // namespace

TEST(LoadModuleFromSearchPath, NeverUsesTheLoadersOwnSearch)
{
    // libvxplatform.so sits next to the test and on its RPATH, but a search
    // path that does not list its folder must not find it.
    EXPECT_EQ(LoadModuleFromSearchPath(u"libvxplatform.so", u"qbfixtures/full", BinDir()), nullptr);
    // Without a driver folder the relative directory cannot be resolved, so the fixture is not
    // found.
    EXPECT_EQ(LoadModuleFromSearchPath(u"querybuilder.so", u"qbfixtures/full", SWCharString()), nullptr);
    // The "." resolves to the driver's folder itself, where the library lies, after the first
    // directory has failed.
    HMODULE module = LoadModuleFromSearchPath(u"libvxplatform.so", u"qbfixtures/full;.", BinDir());
    EXPECT_NE(module, nullptr);
    if (module) FreeLibrary(module);
}

// A directory of the search path that began with a blank was taken as absolute
// once trimmed, but went to the loader untrimmed, which read it against the
// working directory and loaded a module planted there.
TEST(LoadModuleFromSearchPath, ABlankBeforeADirectoryNeverReachesTheLoader)
{
    const std::filesystem::path fixture = std::filesystem::path(TamLib500::ToUtf8(BinDir().str())) / "qbfixtures/full/querybuilder.so";
    ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
    vxtest::ScratchDir scratch;
    const std::filesystem::path good = scratch.path() / "good";
    const std::filesystem::path work = scratch.path() / "work";
    // What " <good>" and " <absent>" name relative to the working directory.
    const std::filesystem::path plantedGood = work / (" " + good.string());
    // The leading blank keeps the right side from being absolute, so the slash operator appends
    // it. With scratch folder /s the result is "/s/work/ /s/absent".
    const std::filesystem::path plantedAbsent = work / (" " + (scratch.path() / "absent").string());
    // Every folder gets a loadable copy, so a wrong lookup would succeed and give itself away by
    // the module's file name.
    for (const auto& folder : {good, plantedGood, plantedAbsent}) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(fixture, folder / "querybuilder.so");
    }
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    const auto loadedFrom = [](const std::string& searchPath) -> std::string {
        HMODULE module =
            LoadModuleFromSearchPath(u"querybuilder.so", SWCharString::fromMBCS(searchPath.c_str()), BinDir());
        // The file name must be asked for before FreeLibrary, after which the handle is no longer
        // valid.
        if (!module) return "";
        WCHAR name[4096] = {};
        GetModuleFileNameW(module, name, 4096);
        FreeLibrary(module);
        return TamLib500::ToUtf8(name);
    };
    EXPECT_EQ(loadedFrom("/nowhere; " + good.string()), (good / "querybuilder.so").string());
    EXPECT_EQ(loadedFrom("/nowhere; " + (scratch.path() / "absent").string()), "");
    // Left before scratch is destroyed, so that later tests do not run from a scratch folder.
    std::filesystem::current_path(before);
}
