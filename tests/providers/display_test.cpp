/*
 * Checks the small text helpers around the logon record and the lookup of ODBC data source
 * entries. The helpers turn database types and providers to and from display texts, escape line
 * breaks and pick out names that hold secrets. The lookup tests write their own registry and
 * odbc.ini files, call ReadOdbcDsnInfo and look at the three strings it fills. Together they fix
 * the order of the sources and which value wins inside an entry.
 */
#include <gtest/gtest.h>

#include "ado/logon/adologon.h"
#include "started.h"

using TamLib500::SWCharString;

namespace {

using DisplayTexts = vxtest::Started;

TEST_F(DisplayTexts, DatabaseTypesToTheirDisplayText)
{
    // Case is ignored, and the answer comes in the listed spelling: "excel 8.0" gives "Excel 8.0".
    // Empty and unknown types both fall back to Access.
    EXPECT_EQ(DatabaseTypeToDisplayText(u"excel 8.0", u"en-US", 52).str(), u"Excel 8.0");
    EXPECT_EQ(DatabaseTypeToDisplayText(u"", u"", 52).str(), u"Access");
    EXPECT_EQ(DatabaseTypeToDisplayText(u"Lotus 1-2-3", u"", 52).str(), u"Access");
    EXPECT_EQ(DatabaseTypeToDisplayText(u"EXCEL", u"", 70).str(), u"Excel");
}

TEST_F(DisplayTexts, DatabaseTypesFromTheirDisplayText)
{
    EXPECT_EQ(DatabaseTypeFromDisplayText(u"", u"", 52).str(), u"Access");
    EXPECT_EQ(DatabaseTypeFromDisplayText(u"text", u"", 52).str(), u"Text");
    EXPECT_EQ(DatabaseTypeFromDisplayText(u"Quattro", u"de-DE", 52).str(), u"Access");
}

TEST(DisplayText, ProviderNameInsideADisplayText)
{
    // The name is the part after the OLEDB prefix, up to the next " - " if there is one. Without
    // the prefix, or with nothing behind it, the result is empty.
    EXPECT_EQ(ProviderNameFromDisplayText(u"OLEDB - SQLOLEDB - Microsoft OLE DB Provider for SQL Server").str(),
              u"SQLOLEDB");
    EXPECT_EQ(ProviderNameFromDisplayText(u"oledb - MSDASQL").str(), u"MSDASQL");
    EXPECT_EQ(ProviderNameFromDisplayText(u"SQLOLEDB").str(), u"");
    EXPECT_EQ(ProviderNameFromDisplayText(u"OLEDB - ").str(), u"");
}

TEST(TraceText, LineBreaksAreEscaped)
{
    // The result holds a backslash and a letter in place of each break, so one value cannot spread
    // over several trace lines.
    EXPECT_EQ(EscapeTraceText(u"a\r\nb").str(), u"a\\r\\nb");
}

TEST(SecretNames, TheMaskingKeysAndTheToken)
{
    for (const char16_t* name : {u"PWD", u"Jet OLEDB:Database Password", u"passwd", u"Keystone Token", u"AuthToken"})
        EXPECT_TRUE(IsSecretPropertyName(name)) << TamLib500::ToUtf8(name);
    // "Pass" is the near miss: it holds none of the words password, passwd, pwd or token in full.
    for (const char16_t* name : {u"User ID", u"Data Source", u"Pass"})
        EXPECT_FALSE(IsSecretPropertyName(name)) << TamLib500::ToUtf8(name);
}

class OdbcEntries : public ::testing::Test {
protected:
    // Sets both registry scopes together; an empty string leaves that scope without entries. The
    // two environment variables must be set by the time this runs.
    void write(const std::string& machine, const std::string& user)
    {
        vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"), machine);
        vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"), user);
    }
    vxtest::OdbcSettings settings_;
    SWCharString driver_, database_, user_;
};

TEST_F(OdbcEntries, MachineEntryComesFirst)
{
    // The driver path is cut to its file name without folder and extension. DBQ stands in for the
    // missing Database, and the empty UserID is passed over for UID. Nothing is mixed in from the
    // user entry, whose Database would otherwise show up as "other".
    write("[Software\\ODBC\\ODBC.INI\\Sales]\nDriver=C:\\WINDOWS\\system32\\SQLSRV32.dll\nDBQ=sales.mdb\n"
          "UserID=\nUID=report\n",
          "[Software\\ODBC\\ODBC.INI\\Sales]\nDriver=/usr/lib/other.so\nDatabase=other\n");
    EXPECT_TRUE(ReadOdbcDsnInfo(u"Sales", driver_, database_, user_));
    EXPECT_EQ(driver_.str(), u"SQLSRV32");
    EXPECT_EQ(database_.str(), u"sales.mdb");
    EXPECT_EQ(user_.str(), u"report");
}

TEST_F(OdbcEntries, UserEntryWhenTheMachineHasNone)
{
    write("", "[Software\\ODBC\\ODBC.INI\\Mine]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
              "Database=sales\nLastUser=ann\nUID=bob\n");
    // The name matches in another case, and LastUser wins over UID: ann, not bob.
    EXPECT_TRUE(ReadOdbcDsnInfo(u"mine", driver_, database_, user_));
    EXPECT_EQ(driver_.str(), u"psqlodbcw");
    EXPECT_EQ(database_.str(), u"sales");
    EXPECT_EQ(user_.str(), u"ann");
}

TEST_F(OdbcEntries, MissingEntriesAndNamesThatAddressOtherEntries)
{
    write("[Software\\ODBC\\ODBC.INI\\Sales]\nDriver=psql\n[Software\\ODBC\\ODBC.INI\\Sales\\x]\nDriver=y\n", "");
    EXPECT_FALSE(ReadOdbcDsnInfo(u"", driver_, database_, user_));
    EXPECT_FALSE(ReadOdbcDsnInfo(u"Nowhere", driver_, database_, user_));
    // The key Sales\x does exist, yet it is refused, because a backslash in a name would lead into
    // another entry. The other names hold characters that have a meaning in the file's own syntax.
    // A refused name leaves the driver empty.
    for (const char16_t* name : {u"Sales\\x", u"Sales]", u"Sales=1", u"Sales\n"}) {
        EXPECT_FALSE(ReadOdbcDsnInfo(name, driver_, database_, user_)) << TamLib500::ToUtf8(name);
        EXPECT_TRUE(driver_.isEmpty());
    }
}

TEST_F(OdbcEntries, UnixOdbcFilesAnswerBothScopes)
{
    // With both registry files empty, the answers below can come only from the odbc.ini files.
    write("", "");
    vxtest::WriteText(settings_.systemOdbcIni(), "[SysDsn]\nDriver=PostgreSQL Unicode\nDatabase=sales\n[a\\b]\nDriver=x\n");
    vxtest::WriteText(settings_.userOdbcIni(), "[UserDsn]\nDriver=/usr/lib/libsqlite3odbc.so\nUID=me\n");
    EXPECT_TRUE(ReadOdbcDsnInfo(u"SysDsn", driver_, database_, user_));
    EXPECT_EQ(driver_.str(), u"PostgreSQL Unicode");
    EXPECT_EQ(database_.str(), u"sales");
    EXPECT_TRUE(ReadOdbcDsnInfo(u"userdsn", driver_, database_, user_));
    EXPECT_EQ(driver_.str(), u"libsqlite3odbc");
    EXPECT_EQ(user_.str(), u"me");
    HKEY key = nullptr;
    // A backslash in a section name must not turn into a path of nested keys, and a user entry
    // must not show up in the machine scope.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI\\a\\b", 0, KEY_READ, &key), 0);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI\\UserDsn", 0, KEY_READ, &key), 0);
}

TEST_F(OdbcEntries, AnEntryWithoutDriverKeepsTheCallersDriver)
{
    write("[Software\\ODBC\\ODBC.INI\\NoDriver]\nDatabase=d\n", "");
    // The driver string is input as well as output. An entry without Driver leaves it alone and
    // succeeds, while the same entry with an empty string fails, even though its Database is
    // there.
    driver_ = u"given";
    EXPECT_TRUE(ReadOdbcDsnInfo(u"NoDriver", driver_, database_, user_));
    EXPECT_EQ(driver_.str(), u"given");
    SWCharString none;
    EXPECT_FALSE(ReadOdbcDsnInfo(u"NoDriver", none, database_, user_));
}

TEST_F(OdbcEntries, LongValuesReadAsEmpty)
{
    // The limit is 511 characters. The Database value has 512 and counts as empty, so the lookup
    // goes on to DBQ, whose 511 just fit.
    write("[Software\\ODBC\\ODBC.INI\\Long]\nDriver=psql\nDatabase=" + std::string(512, 'd') + "\nDBQ=" +
              std::string(511, 'q') + "\n",
          "");
    EXPECT_TRUE(ReadOdbcDsnInfo(u"Long", driver_, database_, user_));
    EXPECT_EQ(database_.getNChars(), 511u);
}

}  // namespace
