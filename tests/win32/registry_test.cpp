/*
 * Tests a registry emulation that keeps each hive in an ini-style text file, where sections are
 * key paths and lines are name=value pairs. The fixture points both hives at files in a scratch
 * directory through environment variables; a test writes the text, opens keys and reads values.
 * Opening a key takes a snapshot of the file, so text must be written before the open. Some tests
 * use the raw Win32 calls, others the Registry reader class.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/scratch.h"
#include "tamlib/Registry.h"
#include "win32/windows.h"

using TamLib500::Registry;
using TamLib500::SWCharString;

namespace {

// Each test gets a new fixture and so its own directory. SetUp sets both variables again every
// time, which also undoes the unsetenv in the XDG test. The hive files don't exist until a test
// writes them.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VXDB_REGISTRY_MACHINE", machine_.c_str(), 1);
        setenv("VXDB_REGISTRY_USER", user_.c_str(), 1);
    }

    // Must stay declared before the two paths, because members are initialised in declaration
    // order and both call dir_.file().
    vxtest::ScratchDir dir_;
    std::string machine_ = dir_.file("machine.ini");
    std::string user_ = dir_.file("user.ini");
};

// Reads in two steps: the first call has no buffer and reports the size in bytes, the second fills
// a buffer of that size. The stored size includes the terminator, which is what ends the string
// built from buffer.data(). A failed first call returns "<missing>" and passes its code out
// through status.
std::u16string Query(HKEY key, const WCHAR* name, LSTATUS* status = nullptr)
{
    DWORD size = 0;
    DWORD type = REG_NONE;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (status) *status = rc;
    if (rc != ERROR_SUCCESS) return u"<missing>";
    EXPECT_EQ(type, REG_SZ);
    std::vector<WCHAR> buffer(size / sizeof(WCHAR));
    rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    return std::u16string(buffer.data());
}

}  // namespace

TEST_F(RegistryTest, KeyPathsIgnoreCaseSeparatorsAndTrailingBackslash)
{
    vxtest::WriteText(machine_, "; settings\n[Software\\Maker\\Product]\nCommonFiles = /opt/common/ \n"
                                "[software\\maker\\product\\Database]\nNumberOfYearToShift=3\n");
    // Besides case, the spellings vary by a trailing, a doubled and a leading backslash; all must
    // reach the same section. The expected value also shows that blanks around it are trimmed.
    const WCHAR* spellings[] = {u"Software\\Maker\\Product", u"SOFTWARE\\maker\\PRODUCT\\", u"Software\\\\Maker\\Product",
                                u"\\Software\\Maker\\Product"};
    for (const WCHAR* path : spellings) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, u"commonfiles"), u"/opt/common/");
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, ParentsOfSectionsExistOthersDoNot)
{
    // Only the deepest path is written, yet its parents must open as well. Matching goes by whole
    // path parts: Software\Mak is a textual prefix of Software\Maker but not a key.
    vxtest::WriteText(machine_, "[Software\\Maker\\Product\\Database]\nx=1\n");
    struct Case {
        const WCHAR* path;
        LSTATUS expected;
    } cases[] = {
        {u"Software", ERROR_SUCCESS},
        {u"Software\\Maker", ERROR_SUCCESS},
        {u"Software\\Maker\\Product\\Database", ERROR_SUCCESS},
        {u"Software\\Mak", ERROR_FILE_NOT_FOUND},
        {u"Software\\Maker\\Product\\Database\\ado", ERROR_FILE_NOT_FOUND},
        {u"Other", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, &key), c.expected);
        EXPECT_EQ(key != nullptr, c.expected == ERROR_SUCCESS);
        if (key) RegCloseKey(key);
    }
}

TEST_F(RegistryTest, SubkeyOfOpenKeyAndHivesAreSeparate)
{
    vxtest::WriteText(machine_, "[A\\B]\nv=machine\n");
    vxtest::WriteText(user_, "[A\\B]\nv=user\n");
    // The same path and value name exist in both hives with different data, so a mix-up would show
    // in the value read.
    HKEY a = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &a), ERROR_SUCCESS);
    HKEY b = nullptr;
    ASSERT_EQ(RegOpenKeyExW(a, u"B", 0, KEY_READ, &b), ERROR_SUCCESS);
    EXPECT_EQ(Query(b, u"v"), u"user");
    HKEY again = nullptr;
    // A null subkey opens the same key again as a further handle, which is closed separately.
    ASSERT_EQ(RegOpenKeyExW(b, nullptr, 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(Query(again, u"v"), u"user");
    RegCloseKey(again);
    RegCloseKey(b);
    RegCloseKey(a);
    EXPECT_EQ(Registry(u"A", u"B", HKEY_LOCAL_MACHINE).ReadValue(u"V"), SWCharString(u"machine"));
}

TEST_F(RegistryTest, BufferSizeProtocol)
{
    vxtest::WriteText(machine_, "[K]\nv=abcd\nempty=\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // "abcd" plus its terminator is 5 units of 2 bytes, so 10 bytes.
    EXPECT_EQ(size, 10u);
    // Holds 8 bytes, 2 short. The call then writes no data but still reports the 10 bytes needed,
    // so a caller can retry with the right size.
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    size = sizeof(small);
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small[0], u'x');
    WCHAR exact[5];
    size = sizeof(exact);
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(exact), u"abcd");
    EXPECT_EQ(Query(key, u"empty"), u"");
    LSTATUS status = ERROR_SUCCESS;
    Query(key, u"absent", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    BYTE byte = 0;
    // A data buffer without a size pointer is rejected, as the call could not know how much it may
    // write.
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, &byte, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, FileIsReadWhenKeyIsOpened)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);  // no file yet
    vxtest::WriteText(machine_, "[K]\nv=1\n");
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, &key), ERROR_SUCCESS);
    vxtest::WriteText(machine_, "[K]\nv=2\n");
    EXPECT_EQ(Query(key, u"v"), u"1");  // an open key keeps what it read
    RegCloseKey(key);
    // The reader is built after the second write and opens the key afresh, so it sees 2 while the
    // earlier handle still gave 1.
    EXPECT_EQ(Registry(u"K", u"", HKEY_LOCAL_MACHINE).ReadValue(u"v"), SWCharString(u"2"));
}

TEST_F(RegistryTest, Utf8TextAndOddLines)
{
    // The byte order mark must not hide the first section, and the comment, the line without an
    // equals sign and the nameless entry are skipped. Only the first equals sign splits a line, so
    // the value keeps "=1", and the carriage return is dropped.
    vxtest::WriteText(machine_, "\xEF\xBB\xBF[K]\n# comment\nno equals sign\n=nameless\nname=caf\xC3\xA9=1\r\n");
    EXPECT_EQ(Registry(u"K", u"", HKEY_LOCAL_MACHINE).ReadValue(u"name"), SWCharString(u"caf\u00e9=1"));
}

TEST_F(RegistryTest, BadHandlesAndRootKeys)
{
    HKEY key = nullptr;
    // Its address serves as a non-null handle that no open call returned; it must be refused with
    // an error rather than used as a key.
    int notAKey = 0;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(&notAKey), u"K", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&notAKey)), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(&notAKey), u"v", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Closing a predefined root succeeds. The empty path below opens the root even though this
    // test has written no hive file.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ, &key), ERROR_SUCCESS);  // the root itself
    RegCloseKey(key);
}

TEST_F(RegistryTest, UserHiveDefaultsToXdgConfigHome)
{
    // Without its own variable the user hive falls back to vxdb/registry.ini under
    // XDG_CONFIG_HOME, so the directory is created before the file is written.
    unsetenv("VXDB_REGISTRY_USER");
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    std::filesystem::create_directories(dir_.path() / "vxdb");
    vxtest::WriteText(dir_.file("vxdb/registry.ini"), "[K]\nv=xdg\n");
    EXPECT_EQ(Registry(u"K", u"", HKEY_CURRENT_USER).ReadValue(u"v"), SWCharString(u"xdg"));
}

TEST_F(RegistryTest, ReaderJoinsBaseAndSubkey)
{
    vxtest::WriteText(machine_, "[Base\\Database\\ado]\nsupportMultiLevelUDT=yes\n");
    EXPECT_EQ(Registry(u"Base\\Database", u"ado", HKEY_LOCAL_MACHINE).ReadValue(u"supportMultiLevelUDT"),
              SWCharString(u"yes"));
    // The reader does not tell a missing key from a missing value: Base\missing is no key, while
    // the next line opens a real key that lacks the name, and both give an empty string.
    EXPECT_TRUE(Registry(u"Base", u"missing", HKEY_LOCAL_MACHINE).ReadValue(u"supportMultiLevelUDT").isEmpty());
    EXPECT_TRUE(Registry(u"Base\\Database\\ado", u"", HKEY_LOCAL_MACHINE).ReadValue(u"other").isEmpty());
}
