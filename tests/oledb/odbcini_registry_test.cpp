// The ODBC.INI key answered from unixODBC's system and user odbc.ini.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "odbc_env.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"
#include "win32/windows.h"

namespace {

// Both files define a section "both" with different values, so the text that is read shows which
// file answered.
class OdbcIniKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test has its own hive_ folder, so the paths are set again every time; the final 1
        // lets them replace those of the test before.
        setenv("VXDB_REGISTRY_MACHINE", hive_.file("machine.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_USER", hive_.file("user.ini").c_str(), 1);
        const auto* files = oledbtest::OdbcFiles::instance;
        vxtest::WriteText(files->systemIni(),
                          "# system data sources\n[ODBC Data Sources]\nboth = SQLite3 Test\n\n"
                          "[both]\nDriver = C:\\WINDOWS\\system32\\SQLSRV32.dll\nDatabase=/srv/sys.db\n"
                          "[Sys Only]\nDriver=SQLite3 Test\nDBQ=/srv/only.db\n");
        vxtest::WriteText(files->userIni(), "[both]\nDriver=SQLite3 Test\nDatabase=/home/user.db\nUID=me\n"
                                            "[user_only]\nDriver=/usr/lib/odbc/psqlodbcw.so\n");
    }
    vxtest::ScratchDir hive_;
};

// Returns the value's text, or a marker that tells a missing key from a missing value. The buffer
// holds 512 characters but size is passed in bytes, 1024, and a longer value would also come back
// as "<no value>".
std::u16string Read(HKEY root, const std::u16string& path, const WCHAR* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    std::vector<WCHAR> buffer(512);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
    DWORD type = REG_NONE;
    const LSTATUS rc =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // Closed before rc is examined, so the key is released on both paths.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return u"<no value>";
    EXPECT_EQ(type, REG_SZ);
    return buffer.data();
}

TEST_F(OdbcIniKey, MachineScopeIsTheSystemFileUserScopeTheUserFile)
{
    const std::u16string both = u"Software\\ODBC\\ODBC.INI\\both";
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, both, u"Driver"), u"C:\\WINDOWS\\system32\\SQLSRV32.dll");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, both, u"database"), u"/srv/sys.db");
    // UID stands only in the user file's section of the same name, so the two scopes must not be
    // merged.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, both, u"UID"), u"<no value>");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, both, u"Database"), u"/home/user.db");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, both, u"UID"), u"me");
    // Names and paths ignore case; sections may hold blanks.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"SOFTWARE\\odbc\\odbc.ini\\sys only", u"dbq"), u"/srv/only.db");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI\\ODBC Data Sources", u"both"), u"SQLite3 Test");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI\\user_only", u"Driver"), u"<no key>");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, u"Software\\ODBC\\ODBC.INI\\user_only", u"Driver"),
              u"/usr/lib/odbc/psqlodbcw.so");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, u"Software\\ODBC\\ODBC.INI\\nowhere", u"Driver"), u"<no key>");
}

TEST_F(OdbcIniKey, OpenedBelowTheOdbcIniKey)
{
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI", 0, KEY_READ, &parent), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(parent, u"Sys Only", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    // A null data pointer asks only for the size, which is in bytes and counts the NUL: 12
    // characters and the terminator make 26.
    EXPECT_EQ(RegQueryValueExW(key, u"DBQ", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(u"/srv/only.db"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A subkey of a data source would put a "\" into its name.
    ASSERT_EQ(RegOpenKeyExW(parent, u"both", 0, KEY_READ, &key), ERROR_SUCCESS);
    HKEY below = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, u"more", 0, KEY_READ, &below), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
}

// The key name becomes a section name in an ini file, where "]" ends the header and a line break
// starts a new line, so "]\n[both" could reach a different section. Such names must fail as
// invalid under both roots and not merely as not found.
TEST_F(OdbcIniKey, NamesThatWouldAddressAnotherEntryAreRefused)
{
    const WCHAR* names[] = {u"both]",  u"bo]th",        u"a\\both", u"both\\", u"\\both",
                            u"x=both", u"both\nDriver", u"both\r",   u"]\n[both"};
    for (const WCHAR* name : names) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // Starts non-null so that the check below shows the refused open clearing it.
            HKEY key = reinterpret_cast<HKEY>(1);
            EXPECT_EQ(RegOpenKeyExW(root, (std::u16string(u"Software\\ODBC\\ODBC.INI\\") + name).c_str(), 0, KEY_READ,
                                    &key),
                      ERROR_INVALID_PARAMETER)
                << TamLib500::ToUtf8(name);
            EXPECT_EQ(key, nullptr);
        }
    }
    // "[" alone cannot end a section name: it is an ordinary character.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI\\[both", u"Driver"), u"<no key>");
}

}  // namespace
