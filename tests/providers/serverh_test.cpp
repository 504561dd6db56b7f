#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ado/serverh.h"
#include "started.h"
#include "tamlib/SFile.h"
#include "vxdb_shared/product.h"

using TamLib500::SWCharString;

namespace {

using ServerHandle = vxtest::Started;

// A handle as the data-source properties would leave it.
struct Logon {
    // The first four fields are input for Learn; the kind, type and profile after them are the
    // expected answers, which Learn does not read.
    const char16_t* provider;
    const char16_t* dbmsName;
    const char16_t* dbmsVersion;
    const char16_t* odbcDriver;
    uint32_t kind;
    uint32_t type;
    const char16_t* profile;
};

// The order matters: the kind is taken from the provider name, and the type from the kind, the
// DBMS name, the major version in dbmsVersion and the driver name, so each must be set before it
// is used.
void Learn(DbServerHandle& handle, const Logon& logon)
{
    handle.providerName = logon.provider;
    handle.dbmsName = logon.dbmsName;
    handle.dbmsVersion = logon.dbmsVersion;
    handle.providerKind = DbServerHandle::getProviderKind(handle.providerName);
    // For other kinds the driver name stays as it was, so a handle that learns twice can keep one
    // from an earlier ODBC logon.
    if (handle.providerKind == DbProviderKind_Odbc) handle.odbcDriverName = logon.odbcDriver;
    handle.databaseTypeCode = DatabaseTypeFromProperties(handle.providerKind, handle.dbmsName,
                                                         handle.getDbmsMajorVersion(), handle.odbcDriverName);
}

TEST_F(ServerHandle, KindsTypesAndProfiles)
{
    // With ODBC a known DBMS name decides before the driver does: "oracle" with SQLSRV32 is type
    // 5, while "Some DBMS" with SQORA32 falls back on the driver and gives 4. The major version
    // then picks within a family: 06.50 gives SQL Server type 2 and 08.00 type 1. The profile can
    // follow the provider instead of the type, as for Jet, which reports SQL Server here and still
    // gets NativeAccess. An empty provider name gives 999 for both kind and type.
    const Logon logons[] = {
        {u"SQLOLEDB.1", u"Microsoft SQL Server", u"06.50.0201", u"", 1, 2, u"NativeSQLServer65"},
        {u"SQLOLEDB.1", u"Microsoft SQL Server", u"08.00.2039", u"", 1, 1, u"NativeSQLServer"},
        {u"MSDAORA.1", u"Oracle", u"9.2", u"", 3, 4, u"ODBC3Oracle10"},
        {u"OraOLEDB.Oracle.1", u"Oracle", u"8.1.7", u"", 9, 5, u"NativeOracle"},
        {u"Microsoft.Jet.OLEDB.4.0", u"Microsoft SQL Server", u"08.00", u"", 2, 1, u"NativeAccess"},
        {u"MSDASQL.1", u"Some DBMS", u"10.02", u"SQORA32", 0, 4, u"ODBC3Oracle10"},
        {u"MSDASQL.1", u"Some DBMS", u"10.02", u"psqlodbcw", 0, 999, u"ODBC3Default"},
        {u"MSDASQL.1", u"oracle", u"8.0", u"SQLSRV32", 0, 5, u"ODBC3Oracle"},
        {u"MSDASQL.1", u"Informix Dynamic Server", u"", u"", 0, 7, u"ODBC3Informix"},
        {u"MSDASQL.1", u"x", u"12.5", u"syodase", 0, 6, u"ODBC3Sybase"},
        {u"MSDASQL.1", u"x", u"", u"NSQL32", 0, 10, u"ODBC3LotusNotes"},
        {u"MSDASQL.1", u"x", u"", u"DB2CLI", 0, 8, u"ODBC3DB2"},
        {u"MSDASQL.1", u"dbase", u"", u"", 0, 3, u"ODBC3Access"},
        {u"Sybase.ASE.1", u"", u"11.9", u"", 5, 11, u"NativeSybase11"},
        {u"IBMDADB2.1", u"", u"", u"", 8, 8, u"NativeDB2"},
        {u"Pervasive.1", u"", u"", u"", 11, 999, u"ODBC3Default"},
        {u"TDOLEDB.1", u"", u"", u"", 12, 999, u"ODBC3Default"},
        {u"SQLite.1", u"SQLite", u"3.40.1", u"", 999, 999, u"ADODefault"},
        {u"VarnexReports.RowsetProvider.1", u"", u"", u"", 7, 999, u"ADODefault"},
        {u"SampProv", u"", u"", u"", 6, 999, u"ADODefault"},
        {u"ADsDSOObject", u"", u"", u"", 10, 999, u"ADODefault"},
        {u"TTOleDB", u"", u"", u"", 4, 999, u"ADODefault"},
        {u"", u"", u"", u"", 999, 999, u"ADODefault"},
    };
    for (const Logon& logon : logons) {
        DbServerHandle handle(u"en-US");
        Learn(handle, logon);
        const std::string label = TamLib500::ToUtf8(logon.provider) + " " + TamLib500::ToUtf8(logon.odbcDriver);
        EXPECT_EQ(handle.providerKind, logon.kind) << label;
        EXPECT_EQ(handle.databaseTypeCode, logon.type) << label;
        EXPECT_EQ(handle.getQbPrefix().str(), logon.profile) << label;
    }
}

// The SQL Server client name loses its version digits, Pervasive gets a fixed name, and ODBC uses
// its driver name or, without one, the provider name.
TEST_F(ServerHandle, QueryBuilderDriverNames)
{
    DbServerHandle handle(u"");
    Learn(handle, {u"SQLNCLI10.1", u"", u"", u"", 1, 1, u""});
    EXPECT_EQ(handle.getQbDriverName().str(), u"SQLNCLI.1");
    Learn(handle, {u"Pervasive.1", u"", u"", u"", 11, 999, u""});
    EXPECT_EQ(handle.getQbDriverName().str(), u"W3ODBCKV");
    Learn(handle, {u"MSDASQL.1", u"", u"", u"psqlodbcw", 0, 999, u""});
    EXPECT_EQ(handle.getQbDriverName().str(), u"psqlodbcw");
    // Learn assigns the empty driver name because the kind is ODBC, which removes the psqlodbcw
    // left by the step before.
    Learn(handle, {u"MSDASQL.1", u"", u"", u"", 0, 999, u""});
    EXPECT_EQ(handle.getQbDriverName().str(), u"MSDASQL.1");
}

TEST_F(ServerHandle, DbmsMajorVersions)
{
    DbServerHandle handle(u"");
    // The leading digits are read as decimal up to the first other character, so 11.2.0.1.0 gives
    // 11 and 0010 gives 10, not 8. Text that starts with a letter, empty text and a number too
    // large for int32_t give 0.
    for (const auto& [text, major] : std::initializer_list<std::pair<const char16_t*, int32_t>>{
             {u"09.00.1399", 9}, {u"11.2.0.1.0", 11}, {u"Oracle Database 10g", 0}, {u"0", 0}, {u"", 0},
             {u"0010", 10}, {u"99999999999999", 0}}) {
        handle.dbmsVersion = text;
        EXPECT_EQ(handle.getDbmsMajorVersion(), major) << TamLib500::ToUtf8(text);
    }
}

// Blanks and a sign before the digits, and the largest 32-bit value, read as
// no version at all.
TEST_F(ServerHandle, DbmsMajorVersionsReadAsTheCLibraryReadsIntegers)
{
    DbServerHandle handle(u"");
    for (const auto& [text, major] : std::initializer_list<std::pair<const char16_t*, int32_t>>{
             {u" 9.0", 9}, {u"+9.0", 9}, {u"\t12.1", 12}, {u"  +07.3", 7}, {u"-3", -3}, {u"2147483647", 2147483647},
             {u"-2147483648", INT32_MIN}, {u"2147483648", 0}, {u"+", 0}, {u" x9", 0}, {u"9 .0", 9}}) {
        handle.dbmsVersion = text;
        EXPECT_EQ(handle.getDbmsMajorVersion(), major) << TamLib500::ToUtf8(text);
    }
}

TEST_F(ServerHandle, SwitchesAreDecidedOnceFromTheConfiguredLists)
{
    DbServerHandle exchange(u"");
    // The name is assigned before the first question, since the answer depends on it and is then
    // kept.
    exchange.providerName = u"EXOLEDB.DataSource";
    EXPECT_TRUE(exchange.supportsCustomFields());
    EXPECT_TRUE(exchange.supportsHierarchicalRecord());
    EXPECT_TRUE(exchange.supportsOpenSchema());
    DbServerHandle directory(u"");
    directory.providerName = u"ADsDSOObject";
    EXPECT_FALSE(directory.supportsOpenSchema());
    EXPECT_FALSE(directory.supportsCustomFields());

    DbServerHandle odbc(u"");
    odbc.providerName = u"MSDASQL.1";
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"),
                      "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database]\nOLEDBDriversNotSupportingOpenSchema=msdasql\n");
    EXPECT_FALSE(odbc.supportsOpenSchema());
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"), "");
    EXPECT_FALSE(odbc.supportsOpenSchema());  // kept for the handle's life
}

TEST_F(ServerHandle, MultiLevelUdtSwitch)
{
    const std::string key = "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database\\ado]\nsupportMultiLevelUDT=";
    DbServerHandle none(u"");
    EXPECT_FALSE(none.supportMultiLevelUDT());
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"), key + "YES\n");
    DbServerHandle yes(u"");
    EXPECT_TRUE(yes.supportMultiLevelUDT());
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"), key + "\"yes \"\n");
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"), key + "yesx\n");
    // Both files hold near misses, a trailing space and an extra letter, so the answer is no
    // whichever of them is read.
    DbServerHandle padded(u"");
    EXPECT_FALSE(padded.supportMultiLevelUDT());
}

TEST_F(ServerHandle, SmallAnswers)
{
    DbServerHandle handle(u"de-DE");
    EXPECT_EQ(handle.locale.str(), u"de-DE");
    EXPECT_EQ(handle.catalogSeparator, u'.');
    EXPECT_EQ(handle.getCapabilityFlags(), 0u);
    // Starting at 1 shows that the call writes the zeros itself; a suffix without a prefix counts
    // as no quoting.
    WCHAR prefix = 1, suffix = 1;
    handle.quoteSuffix = u"]";
    handle.getIdentifierQuoteChars(prefix, suffix);
    EXPECT_EQ(prefix, 0);
    EXPECT_EQ(suffix, 0);
    handle.quotePrefix = u"[";
    handle.getIdentifierQuoteChars(prefix, suffix);
    EXPECT_EQ(prefix, u'[');
    EXPECT_EQ(suffix, u']');
    handle.sqlSupport = 0x100;
    EXPECT_TRUE(handle.hasCapabilityBit8());
    EXPECT_EQ(handle.getCapabilityFlags(), 7u);
    // This type adds 8 to the 7 that came with bit 8 of sqlSupport, giving 15.
    handle.databaseTypeCode = DbDatabaseType_Oracle9;
    EXPECT_EQ(handle.getCapabilityFlags(), 15u);
    handle.providerKind = DbProviderKind_SqlServer;
    EXPECT_EQ(handle.getCapabilityFlags(), 15u);  // 8 is set once when both hold
    handle.providerKind = DbProviderKind_Odbc;
    // The top bit brings none of the 7, and the type is still Oracle9, so 8 alone is left.
    handle.sqlSupport = 0x80000000u;
    EXPECT_EQ(handle.getCapabilityFlags(), 8u);
    handle.providerKind = DbProviderKind_Odbc;
    handle.databaseTypeCode = DbDatabaseType_Sybase12;
    EXPECT_TRUE(handle.isProviderKind0DbType6());
    EXPECT_THROW(handle.isLawsonConnection(), _com_error);
    EXPECT_EQ(std::u16string(handle.ssoSession.c_str()), u"");
}

// The result belongs to the caller, who deletes it; a handle whose type was not set gives null.
TEST_F(ServerHandle, SystemSchemaNames)
{
    DbServerHandle handle(u"");
    EXPECT_EQ(handle.getSystemSchemaNames(), nullptr);
    handle.databaseTypeCode = DbDatabaseType_Oracle9;
    DbTableInfo* oracle = handle.getSystemSchemaNames();
    ASSERT_NE(oracle, nullptr);
    EXPECT_EQ(std::u16string(oracle->qualifiedName), u"SYS.ALL_USERS");
    EXPECT_EQ(std::u16string(oracle->alias), u"ALL_USERS");
    // Asserted, not just expected, because the next line reads the first qualifier.
    ASSERT_EQ(oracle->nQualifiers, 1u);
    EXPECT_EQ(std::u16string(oracle->qualifiers[0]), u"SYS");
    EXPECT_EQ(oracle->tableType, 1u);
    delete oracle;
    handle.databaseTypeCode = DbDatabaseType_Informix;
    DbTableInfo* informix = handle.getSystemSchemaNames();
    ASSERT_NE(informix, nullptr);
    EXPECT_EQ(std::u16string(informix->qualifiedName), u"sysusers");
    EXPECT_EQ(informix->nQualifiers, 0u);
    delete informix;
}

TEST_F(ServerHandle, TemporaryDataFiles)
{
    SWCharString name;
    // The path is kept outside the inner scope so that it can be checked once the handle is
    // destroyed.
    std::string path;
    {
        DbServerHandle handle(u"");
        handle.getTempFileName(name, 0);
        path = TamLib500::ToUtf8(name.str());
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.substr(path.size() - 4), ".txt");
        struct stat fileStat {};
        // The file exists as soon as its name is returned, readable and writable by its owner
        // alone.
        ASSERT_EQ(stat(path.c_str(), &fileStat), 0);
        EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
        SWCharString dir;
        handle.getTempDirectory(dir);
        struct stat dirStat {};
        ASSERT_EQ(stat(TamLib500::ToUtf8(dir.str()).c_str(), &dirStat), 0);
        EXPECT_EQ(dirStat.st_mode & 0777, 0700u);
        ASSERT_TRUE(handle.dataFile.open(name.str(), true));
        SWCharString again;
        // A second call returns the first name again, also with the file open.
        handle.getTempFileName(again, 0);
        EXPECT_EQ(again.str(), name.str());
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // the handle removes the file it owns
}

TEST(OwnedWideString, CopiesAndEmptyState)
{
    DbOwnedWideString a;
    EXPECT_EQ(std::u16string(a.c_str()), u"");
    a = u"session";
    DbOwnedWideString b(a);
    EXPECT_EQ(std::u16string(b.c_str()), u"session");
    EXPECT_NE(b.c_str(), a.c_str());
    // Self-assignment must not free the buffer before copying from it.
    b = b;
    EXPECT_EQ(std::u16string(b.c_str()), u"session");
    // The cast picks the pointer assignment; null empties the string, and c_str still gives empty
    // text and not null.
    a = static_cast<const WCHAR*>(nullptr);
    EXPECT_EQ(std::u16string(a.c_str()), u"");
    a = b;
    EXPECT_EQ(std::u16string(a.c_str()), u"session");
}

}  // namespace
