/*
 * Runs a DbServerHandle through the life of a connection and checks what it learns about the data
 * source. A test puts a connection into the handle, sets the prompt, opens it, then has the read
 * calls fill the handle's fields, on which the provider kind and the Qb names are checked. SQLite
 * covers a provider the handle has no kind for, and PostgreSQL covers the ODBC road. The remaining
 * tests cover a handle without a connection and a recordset without one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "ado/serverh.h"
#include "started.h"

using TamLib500::FromUtf8;
using TamLib500::SWCharString;

namespace {

class DataSource : public vxtest::Started {
protected:
    // Despite its name this returns a connection that is not open yet: it has only its connection
    // string, so that a test can set the prompt and read properties before calling Open. EXPECT is
    // used because ASSERT returns without a value and does not compile in a function that returns
    // one.
    _ConnectionPtr open(const std::u16string& connectString)
    {
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        connection->PutConnectionString(_bstr_t(connectString.c_str()));
        return connection;
    }
    std::u16string sqlite() const { return u"Provider=SQLite;Data Source=" + FromUtf8(settings_.dir().file("d.db")); }
};

TEST_F(DataSource, SqliteLiteralsAndProperties)
{
    DbServerHandle handle(u"");
    handle.adoConnection = open(sqlite());
    EXPECT_EQ(handle.setPromptProperty(4), 0u);
    EXPECT_EQ(handle.readDataSourceProperties(), 0u);  // before Open: what the provider shows already
    EXPECT_EQ(handle.providerName.str(), u"SQLite.1");
    handle.adoConnection->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
    EXPECT_EQ(handle.readLiterals(), 0u);
    EXPECT_EQ(handle.readDataSourceProperties(), 0u);
    EXPECT_EQ(handle.quotePrefix.str(), u"\"");
    EXPECT_EQ(handle.quoteSuffix.str(), u"\"");
    EXPECT_EQ(handle.dbmsName.str(), u"SQLite");
    EXPECT_FALSE(handle.dbmsVersion.isEmpty());
    // SQLite has no kind or type code of its own here, so both stay Unknown and the prefix is the
    // general ADODefault. The ODBC test below gets ODBC3Default.
    EXPECT_EQ(handle.providerKind, DbProviderKind_Unknown);
    EXPECT_EQ(handle.databaseTypeCode, DbDatabaseType_Unknown);
    EXPECT_EQ(handle.getQbPrefix().str(), u"ADODefault");
    EXPECT_FALSE(handle.dataSourceName.isEmpty());

    VARIANT value;
    VariantInit(&value);
    EXPECT_TRUE(ReadConnectionProperty(handle.adoConnection->GetProperties(), u"DBMS Name", value));
    // The variant still holds the product name from the call before. A name that is not found must
    // empty it as well as return false, or a caller could take the old value for the new one.
    EXPECT_FALSE(ReadConnectionProperty(handle.adoConnection->GetProperties(), u"No Such Property", value));
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_FALSE(ReadConnectionProperty(nullptr, u"DBMS Name", value));

    _RecordsetPtr rows = handle.adoConnection->Execute(_bstr_t(u"SELECT 1"), nullptr, adCmdText);
    EXPECT_EQ(GetConnectionProviderName(rows).str(), u"SQLite.1");
    EXPECT_EQ(GetConnectionProviderName(nullptr).str(), u"");
    rows->Close();
    handle.adoConnection->Close();
}

TEST_F(DataSource, WithoutAConnection)
{
    DbServerHandle handle(u"");
    // The three calls report a missing connection with 11, where the tests with a connection
    // expect 0.
    EXPECT_EQ(handle.readLiterals(), 11u);
    EXPECT_EQ(handle.readDataSourceProperties(), 11u);
    EXPECT_EQ(handle.setPromptProperty(4), 11u);
}

TEST_F(DataSource, ARecordsetWithoutConnection)
{
    // This recordset was created on its own and was not opened on a connection. The result is an
    // empty name, the same as for a null recordset.
    _RecordsetPtr rows;
    ASSERT_EQ(rows.CreateInstance(u"ADODB.Recordset"), S_OK);
    EXPECT_EQ(GetConnectionProviderName(rows).str(), u"");
}

TEST_F(DataSource, PostgresThroughOdbc)
{
    const char* port = std::getenv("VXDB_PG_PORT");
    // The test needs a running server, so it is skipped without a port. The skip also leaves the
    // function, which keeps the null pointer out of the string built below.
    if (!port) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    const std::string host = std::getenv("VXDB_PG_HOST") ? std::getenv("VXDB_PG_HOST") : "127.0.0.1";
    const std::string user = std::getenv("VXDB_PG_USER") ? std::getenv("VXDB_PG_USER") : "postgres";
    vxtest::WriteText(settings_.dir().file("odbcinst.ini"),
                      "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
    // The entry names its driver by the title in odbcinst.ini, not by a path. The handle therefore
    // needs two steps to get to psqlodbcw: pgsales to the title, then the title to the library
    // file.
    vxtest::WriteText(settings_.systemOdbcIni(), "[pgsales]\nDriver=PostgreSQL Unicode\nServername=" + host +
                                                     "\nPort=" + port + "\nDatabase=postgres\nUsername=" + user +
                                                     "\n");
    DbAdoLogonInfo info;
    // The string names no provider, and the record comes back with MSDASQL.
    ConnectStringToAdoLogonInfo(u"Data Source=pgsales;User ID=" + FromUtf8(user), u"", info);
    EXPECT_EQ(info.provider.str(), u"MSDASQL");
    SWCharString text;
    BuildAdoConnectString(info, false, u"/", false, false, text);
    DbServerHandle handle(u"");
    handle.adoConnection = open(u"Provider=" + info.provider.str() + u";" + text.str());
    // This has to come before Open, as prompting concerns the act of connecting.
    handle.setPromptProperty(4);
    handle.adoConnection->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
    EXPECT_EQ(handle.readLiterals(), 0u);
    EXPECT_EQ(handle.readDataSourceProperties(), 0u);
    EXPECT_EQ(handle.providerKind, DbProviderKind_Odbc);
    EXPECT_EQ(handle.dataSourceName.str(), u"pgsales");
    // The driver's file, found through the name it was installed under.
    EXPECT_EQ(handle.odbcDriverName.str(), u"psqlodbcw");
    EXPECT_EQ(handle.dbmsName.str(), u"PostgreSQL");
    EXPECT_GE(handle.getDbmsMajorVersion(), 15);
    EXPECT_EQ(handle.quotePrefix.str(), u"\"");
    EXPECT_EQ(handle.getQbPrefix().str(), u"ODBC3Default");
    EXPECT_EQ(handle.getQbDriverName().str(), u"psqlodbcw");
    DbAdoLogonInfo live;
    ConnectionToAdoLogonInfo(handle.adoConnection, u"", live);
    EXPECT_EQ(live.provider.str(), u"MSDASQL");
    handle.adoConnection->Close();
}

}  // namespace
