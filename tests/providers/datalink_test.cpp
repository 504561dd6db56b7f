// The logon road through data link files: the record's connection string
// names the file, the connection takes its provider and data source from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "ado/serverh.h"
#include "started.h"

using TamLib500::FromUtf8;
using TamLib500::SWCharString;

namespace {

// The low byte goes first, matching the FF FE mark, so "[" becomes 5B 00. Shifting instead of
// copying memory gives the same bytes whatever the byte order of the host.
std::string Utf16WithBom(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

using DataLinkLogon = vxtest::Started;

TEST_F(DataLinkLogon, BothEncodingsOpenTheirDataSource)
{
    const std::string db = settings_.dir().file("linked.db");
    const std::u16string content = u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                   u"Provider=SQLite.1;Data Source=" + FromUtf8(db) + u"\r\n";
    vxtest::WriteText(settings_.dir().file("wide.udl"), Utf16WithBom(content));
    vxtest::WriteText(settings_.dir().file("narrow.udl"), TamLib500::ToUtf8(content));
    // The names are relative on purpose: the folder is joined on only when the connection string
    // is built.
    for (const char* file : {"wide.udl", "narrow.udl"}) {
        DbAdoLogonInfo info;
        ConnectStringToAdoLogonInfo(u"Microsoft Data Link File=" + FromUtf8(file) + u";Use DSN Default Properties=1",
                                    u"", info);
        ASSERT_EQ(info.dataLinkFile.str(), FromUtf8(file));
        SWCharString text;
        // The trailing slash is needed because the start folder is put in front of the file name
        // as it stands.
        const SWCharString start = FromUtf8(settings_.dir().path().string() + "/");
        BuildAdoConnectString(info, true, start, info.useDsnDefaultProperties, false, text);
        EXPECT_EQ(text.str(), u"File Name='" + start.str() + FromUtf8(file) + u"'");

        DbServerHandle handle(u"");
        ASSERT_EQ(handle.adoConnection.CreateInstance(u"ADODB.Connection"), S_OK);
        handle.adoConnection->PutConnectionString(_bstr_t(text.c_str()));
        // Nothing is open yet, so the provider name can only come from the link file. The product
        // name is checked after Open.
        EXPECT_EQ(handle.readDataSourceProperties(), 0u);
        EXPECT_EQ(handle.providerName.str(), u"SQLite.1") << file;
        handle.adoConnection->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
        EXPECT_EQ(handle.readDataSourceProperties(), 0u);
        EXPECT_EQ(handle.dbmsName.str(), u"SQLite") << file;
        handle.adoConnection->Close();
    }
}

TEST_F(DataLinkLogon, AQuotedPathWithSeparatorsStaysOneValue)
{
    const std::string folder = settings_.dir().file("a;b='c'");
    std::filesystem::create_directories(folder);
    const std::string db = folder + "/x.db";
    std::string quoted;
    // The path holds a semicolon, an equals sign and quotes. Inside a single-quoted value a quote
    // is written twice, so the folder goes into the link file as a;b=''c''. The writer has to
    // quote the same path once more for File Name.
    for (const char c : db) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    vxtest::WriteText(folder + "/x.udl", "[oledb]\n; comment\nProvider=SQLite.1;Data Source='" + quoted + "'\n");
    DbAdoLogonInfo info;
    info.dataLinkFile = FromUtf8(folder + "/x.udl");
    SWCharString text;
    BuildAdoConnectString(info, true, u"/", true, false, text);
    _ConnectionPtr connection;
    ASSERT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
    connection->PutConnectionString(_bstr_t(text.c_str()));
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(connection->GetProvider())), u"SQLite.1");
    connection->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
    // The test makes the folder but not x.db, so the file's presence shows that Open got the whole
    // path. Cut at the semicolon, it would have ended in "a".
    EXPECT_TRUE(std::filesystem::exists(db));
    connection->Close();
}

}  // namespace
