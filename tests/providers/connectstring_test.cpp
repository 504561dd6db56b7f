/*
 * Checks the writer that turns logon settings into a connection string and the reader that splits
 * such a string into keys and values. The writer's tests fill a DbAdoLogonInfo, pass it through
 * Build and compare the whole text, so the order of the parts and every omission count too. The
 * reader is tested on a table of texts with the arrays it should fill. One test joins the two,
 * feeding the writer's output to the reader, since quoting is right only if both follow the same
 * rules.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ado/logon/connectstring.h"
#include "started.h"
#include "vxdb_shared/product.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

using ConnectString = vxtest::Started;

// The flags stand in another order here than in BuildAdoConnectString, where start comes before
// defaults and integrated; being neighbouring bools, swapped ones would still compile.
std::u16string Build(const DbAdoLogonInfo& info, bool fileExists = false, bool defaults = false,
                     bool integrated = false, const SWCharString& start = u"/start")
{
    // Starts with text in it, so each exact comparison also proves that the writer replaces its
    // output and does not append.
    SWCharString out = u"left over";
    BuildAdoConnectString(info, fileExists, start, defaults, integrated, out);
    return out.str();
}

TEST_F(ConnectString, ServerLogonWithAnEmptyPassword)
{
    DbAdoLogonInfo info;
    info.provider = u"SQLOLEDB";
    info.dataSource = u"srv";
    info.initialCatalog = u"sales";
    info.includeSecurityProps = 1;
    info.userID = u"sa";
    // An empty value would override what the source itself holds.
    EXPECT_EQ(Build(info), u"Data Source='srv';Initial Catalog='sales';User ID='sa'");
}

TEST_F(ConnectString, QuotesInsideValuesAreDoubled)
{
    DbAdoLogonInfo info;
    info.provider = u"MSDASQL";
    info.dataSource = u"O'Brien";
    info.includeSecurityProps = 1;
    info.userID = u"u";
    // The value tries to end its own quotes and add a Provider key. With its quote doubled, all of
    // it stays inside one Password value.
    info.password = u"x';Provider=evil";
    EXPECT_EQ(Build(info), u"Data Source='O''Brien';User ID='u';Password='x'';Provider=evil'");
    // The quoting function does write an empty value, as two quotes, so leaving out an empty
    // password is decided by the writer before quoting.
    EXPECT_EQ(QuoteConnectStringValue(u"").str(), u"''");
}

TEST_F(ConnectString, DataLinkDefaults)
{
    vxtest::WriteText(settings_.dir().file("a.udl"), "");
    DbAdoLogonInfo info;
    info.dataLinkFile = u"a.udl";
    info.provider = u"SQLOLEDB";
    info.dataSource = u"ignored";
    // This start folder ends with a slash and the default one does not; in both cases the joined
    // path must have exactly one.
    const SWCharString start = SWCharString::fromMBCS(settings_.dir().path().string() + "/");
    const std::u16string path = start.str() + u"a.udl";
    // With the defaults flag on, the link file decides the data source, and the one in info is
    // left out.
    EXPECT_EQ(Build(info, true, true, false, start), u"File Name='" + path + u"'");
    info.userID = u"u";
    info.password = u"p";
    EXPECT_EQ(Build(info, true, true, false, start), u"File Name='" + path + u"';User ID='u';Password='p'");
    // With the flag off, the data source of info is written beside the file. The user and password
    // are still set but no longer appear, as includeSecurityProps was not turned on.
    EXPECT_EQ(Build(info, true, false, false, start), u"File Name='" + path + u"';Data Source='ignored'");
    // Without a data source of its own the file's stands.
    info.dataSource.empty();
    // The call to empty() above clears the string; it is not a question as in std::string.
    EXPECT_EQ(Build(info, true, false, false, start), u"File Name='" + path + u"'");
}

TEST_F(ConnectString, ProviderRules)
{
    DbAdoLogonInfo lawson;
    lawson.provider = u"Lawson.LawOLEDBC.1";
    lawson.initialCatalog = u"c";
    // For this provider a catalog alone produces nothing.
    EXPECT_EQ(Build(lawson), u"");

    DbAdoLogonInfo odbc;
    odbc.provider = u"MSDASQL";
    odbc.dataSource = u"dsn";
    odbc.useIntegratedSecurity = 1;
    // The ODBC provider gets no Integrated Security part even when it is asked for; the same
    // settings under SQLOLEDB do.
    EXPECT_EQ(Build(odbc), u"Data Source='dsn'");
    odbc.provider = u"SQLOLEDB";
    EXPECT_EQ(Build(odbc), u"Data Source='dsn';Integrated Security=SSPI");
    odbc.useIntegratedSecurity = 0;
    // The caller's integrated argument is enough by itself, with the setting in info turned off.
    EXPECT_EQ(Build(odbc, false, false, true), u"Data Source='dsn';Integrated Security=SSPI");

    DbAdoLogonInfo jet;
    jet.provider = u"Microsoft.Jet.OLEDB.4.0";
    jet.dataSource = u"db/x.mdb";
    jet.jetSystemDatabase = u"system.mdw";
    jet.jetDatabasePassword = u"j";
    jet.jetDatabaseType = u"Excel 8.0";
    // Both file names are relative, so each is joined to the start folder: "db/x.mdb" becomes
    // "/start/db/x.mdb".
    EXPECT_EQ(Build(jet), u"Data Source='/start/db/x.mdb';Jet OLEDB:System database='/start/system.mdw';"
                          u"Jet OLEDB:Database Password='j';Extended Properties='Excel 8.0'");

    DbAdoLogonInfo rowset;
    rowset.provider = u"VarnexReports.RowsetProvider";
    rowset.keystoneToken = u"t;k";
    EXPECT_EQ(Build(rowset), u"Keystone Token='t;k'");
}

TEST_F(ConnectString, JetRegistryPath)
{
    DbAdoLogonInfo jet;
    jet.provider = u"Microsoft.Jet.OLEDB.4.0";
    EXPECT_EQ(Build(jet), u"");
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"), "[Software\\Drummet Software\\Jet\\3.0]\nx=1\n");
    // The same info now gives another text, so the registry is looked up for each build. When both
    // keys exist, as below, the product's own key wins over the general one.
    EXPECT_EQ(Build(jet), u"Jet OLEDB:Registry Path='Software\\Drummet Software\\Jet\\3.0'");
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"), "[Software\\Drummet Software\\Jet\\3.0]\nx=1\n[" +
                                                                TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) +
                                                                "\\Database\\Jet\\3.0]\ny=2\n");
    EXPECT_EQ(Build(jet), u"Jet OLEDB:Registry Path='" + std::u16string(PRODUCT_REGISTRY_KEY) +
                              u"\\Database\\Jet\\3.0'");
}

TEST_F(ConnectString, AdditionalPropertiesAreQuotedAndCheckedByName)
{
    DbAdoLogonInfo info;
    info.provider = u"SQLOLEDB";
    info.dataSource = u"s";
    // Only the first name gets through. UseSSO is refused by name, the others for a character that
    // could break the syntax: a semicolon, equals sign, quote or line break.
    for (const char16_t* name : {u"Application Name", u"UseSSO", u"bad;name", u"a=b", u"q'", u"d\"", u"line\nbreak"})
        info.additionalProps.push_back({name, u"v;Password=x", 0, 0});
    EXPECT_EQ(Build(info), u"Data Source='s';Application Name='v;Password=x'");
}

// When ok is false, keys and values still state what was read before the bad part.
struct SplitCase {
    const char16_t* text;
    bool ok;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
};

TEST(SplitConnectString, Cases)
{
    // Spaces around keys and unquoted values are trimmed. A quote opens a quoted value only at its
    // start, so O'Brien stays whole, and a doubled quote inside stands for one. Text without an
    // equals sign becomes a value with an empty key, and an unclosed quote runs to the end without
    // failing. "B x\"y\"" does fail, after A=1 has been stored.
    const SplitCase cases[] = {
        {u" Provider = SQLOLEDB ; Data Source= srv ", true, {u"Provider", u"Data Source"}, {u"SQLOLEDB", u"srv"}},
        {u";A=1", true, {u"A"}, {u"1"}},
        {u"", true, {}, {}},
        {u"A=\"x;y\";B=2", true, {u"A", u"B"}, {u"x;y", u"2"}},
        {u"lonely;B=2", true, {u"", u"B"}, {u"lonely", u"2"}},
        {u"A=1;B x\"y\"", false, {u"A"}, {u"1"}},
        {u"A='it''s;here';B=\"say \"\"hi\"\"\"", true, {u"A", u"B"}, {u"it's;here", u"say \"hi\""}},
        {u"Data Source=O'Brien;X=1", true, {u"Data Source", u"X"}, {u"O'Brien", u"1"}},
        {u"A=\"unclosed;B=2", true, {u"A"}, {u"unclosed;B=2"}},
        {u"A=;;B=", true, {u"A", u"B"}, {u"", u""}},
        {u"A=\"\"", true, {u"A"}, {u""}},
        {u"A='x' ;B=1", true, {u"A", u"B"}, {u"x", u"1"}},
    };
    for (const auto& c : cases) {
        SIArray<SWCharString> keys, values;
        EXPECT_EQ(SplitConnectString(c.text, keys, values), c.ok) << TamLib500::ToUtf8(c.text);
        std::vector<std::u16string> k, v;
        for (const auto& s : keys) k.push_back(s.str());
        for (const auto& s : values) v.push_back(s.str());
        EXPECT_EQ(k, c.keys) << TamLib500::ToUtf8(c.text);
        EXPECT_EQ(v, c.values) << TamLib500::ToUtf8(c.text);
    }
    SIArray<SWCharString> keys, values;
    EXPECT_FALSE(SplitConnectString(nullptr, keys, values));
}

TEST_F(ConnectString, WhatTheWriterWritesTheReaderReadsBack)
{
    DbAdoLogonInfo info;
    info.provider = u"SQLOLEDB";
    info.dataSource = u"a'b\"c;d";
    // Two quotes are the hardest short value: doubled and enclosed they are written as six in a
    // row and must come back as two. The user's outer spaces survive only because quoted values
    // are not trimmed.
    info.initialCatalog = u"''";
    info.includeSecurityProps = 1;
    info.userID = u" sp ace ";
    info.password = u"p=w;d'";
    info.additionalProps.push_back({u"Extended Properties", u"Driver={x};Y=\"z\"", 0, 0});
    SWCharString text;
    BuildAdoConnectString(info, false, u"/", false, false, text);
    SIArray<SWCharString> keys, values;
    ASSERT_TRUE(SplitConnectString(text.c_str(), keys, values));
    std::vector<std::u16string> v;
    for (const auto& s : values) v.push_back(s.str());
    EXPECT_EQ(v, (std::vector<std::u16string>{u"a'b\"c;d", u"''", u" sp ace ", u"p=w;d'", u"Driver={x};Y=\"z\""}));
}

TEST(SplitConnectString, LongTextsAreTakenWhole)
{
    // The same long value is given bare and quoted, as a limit on length could sit in either path.
    const std::u16string big(10000, u'x');
    const std::u16string text = u"A=" + big + u";B=\"" + big + u"\"";
    SIArray<SWCharString> keys, values;
    ASSERT_TRUE(SplitConnectString(text.c_str(), keys, values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].str(), big);
    EXPECT_EQ(values[1].str(), big);
}

}  // namespace
