/*
 * Checks the registry functions against settings files that stand in for the user and machine
 * hives. Two environment variables name these files, and the fixture writes both files afresh for
 * every test, with values that differ between them or exist in just one. This shows which hive
 * answered. Reads go straight to one hive or try the user before the machine, and a value counts
 * only if it is not empty and fits the buffer.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/scratch.h"
#include "dbcommon/dbdllcommon.h"

namespace {

constexpr const WCHAR* BASE = u"Software\\Vx\\Database";

// Each test gets its own user and machine settings files.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VXDB_REGISTRY_USER", dir_.file("user.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_MACHINE", dir_.file("machine.ini").c_str(), 1);
        // "four" and "five" are sized around a buffer of 5: "abcd" and its terminator just fill
        // it, while "abcde" would need 6.
        vxtest::WriteText(dir_.file("user.ini"),
                          "[Software\\Vx\\Database]\nfour=abcd\nfive=abcde\nboth=user\nempty=\n"
                          "[Software\\Vx\\Database\\ado]\nsub=user-sub\n");
        vxtest::WriteText(dir_.file("machine.ini"),
                          "[Software\\Vx\\Database]\nboth=machine\nonlyMachine=m\nempty=machine-empty\n");
    }
    void TearDown() override
    {
        unsetenv("VXDB_REGISTRY_USER");
        unsetenv("VXDB_REGISTRY_MACHINE");
    }
    static std::u16string Read(const WCHAR* subkey, const WCHAR* name, DWORD size, bool expected)
    {
        // One element more than the size passed on, so the buffer is valid even for size 0. The
        // filler makes it visible whether anything was written.
        std::u16string buffer(size + 1, u'#');
        EXPECT_EQ(ReadRegistryValueUserThenMachine(BASE, subkey, name, buffer.data(), size), expected)
            << TamLib500::ToUtf8(name);
        return expected ? std::u16string(buffer.c_str()) : buffer;
    }

    vxtest::ScratchDir dir_;
};

}  // namespace

TEST_F(Settings, ReadRegistryValueFitsTheBuffer)
{
    WCHAR buffer[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, BASE, u"four", buffer, 5));
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    WCHAR untouched[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, BASE, u"five", untouched, 5));
    // A value that does not fit is refused whole; nothing is cut off to make it fit.
    EXPECT_EQ(std::u16string(untouched, 5), u"#####");
    // An empty value gets the same answer as a missing one. The fallback to the machine hive rests
    // on this.
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, BASE, u"empty", buffer, 5));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, BASE, u"missing", buffer, 5));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\None", u"four", buffer, 5));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, BASE, u"four", nullptr, 5));
}

TEST_F(Settings, UserBeforeMachine)
{
    EXPECT_EQ(Read(nullptr, u"both", 64, true), u"user");
    EXPECT_EQ(Read(nullptr, u"onlyMachine", 64, true), u"m");
    EXPECT_EQ(Read(nullptr, u"empty", 64, true), u"machine-empty");  // an empty user value does not count
    EXPECT_EQ(Read(u"ado", u"sub", 64, true), u"user-sub");
    // A leading backslash on the subkey changes nothing; both spellings reach the same key.
    EXPECT_EQ(Read(u"\\ado", u"sub", 64, true), u"user-sub");
    Read(nullptr, u"missing", 64, false);
    // Too long in the user file and absent from the machine file, so the fallback has nothing to
    // offer either.
    Read(nullptr, u"five", 5, false);
    Read(nullptr, u"both", 0, false);
}

TEST_F(Settings, UserThenMachineNeedsItsArguments)
{
    WCHAR buffer[8];
    // The base key is required and may not be empty, while a null subkey is fine and means the
    // base key itself.
    EXPECT_FALSE(ReadRegistryValueUserThenMachine(nullptr, nullptr, u"both", buffer, 8));
    EXPECT_FALSE(ReadRegistryValueUserThenMachine(u"", nullptr, u"both", buffer, 8));
    EXPECT_FALSE(ReadRegistryValueUserThenMachine(BASE, nullptr, nullptr, buffer, 8));
    EXPECT_FALSE(ReadRegistryValueUserThenMachine(BASE, nullptr, u"both", nullptr, 8));
}

TEST_F(Settings, RegistryKeyExists)
{
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, BASE));
    // No section has this name; the key exists because longer section names run through it.
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, u"Software\\Vx"));
    // The key is in the user file only, so hives must not be mixed.
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, u"Software\\Vx\\Database\\ado"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, u"Software\\Other"));
}

TEST(Platform, IsNotWindowsNT) { EXPECT_FALSE(IsWindowsNT()); }
