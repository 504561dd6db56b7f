/*
 * Checks how OLE DB provider names are recognised, first by fixed prefixes and then by lists of
 * names. The prefix checks need nothing running, while the list checks use the Started fixture
 * because their entries come from the driver's resource texts. Configured lists are tested by
 * rewriting a private registry file between calls, with a built-in list, given by its resource
 * number, as the fallback.
 */
#include <gtest/gtest.h>

#include "ado/adocommon.h"
#include "ado/provider.h"
#include "started.h"
#include "vxdb_shared/product.h"

using TamLib500::SWCharString;

namespace {

using ProvidersStarted = vxtest::Started;

struct RecognitionCase {
    const char16_t* name;
    bool (*test)(const SWCharString&);
    bool expected;
};

// A name that stops short of the prefix fails and one that runs past it passes: MSDAS is refused,
// MSDASQLX accepted. The empty name is refused too.
TEST(Recognition, NamesArePrefixesIgnoringCase)
{
    const RecognitionCase cases[] = {
        {u"msdasql.1", IsOdbcProvider, true},
        {u"MSDAS", IsOdbcProvider, false},
        {u"MSDASQLX", IsOdbcProvider, true},
        {u"", IsOdbcProvider, false},
        {u"Microsoft.Jet.OLEDB.4.0", IsJetProvider, true},
        {u"msjetoledb", IsJetProvider, true},
        {u"MSJTOR35.1", IsJetProvider, true},
        {u"Microsoft.ACE.OLEDB.12.0", IsJetProvider, false},
        {u"Microsoft.ACE.OLEDB.12.0", IsAceProvider, true},
        {u"SampProv.1", IsSampleProvider, true},
        {u"SQLOLEDB.1", IsSqlServerProvider, true},
        {u"sqlncli10", IsSqlServerProvider, true},
        {u"SQLNCL", IsSqlServerProvider, false},
        {u"VarnexReports.RowsetProvider.1", IsRowsetProvider, true},
        {u"varnex reports rowset provider", IsRowsetProvider, true},
        {u"Lawson.LawOLEDBC.1", IsLawsonProvider, true},
        {u"Lawson", IsLawsonProvider, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.test(c.name), c.expected) << TamLib500::ToUtf8(c.name);
}

// An entry has to match from the start of the name, so XSQLSRV32 is refused although it ends in
// the listed SQLSRV32.
TEST_F(ProvidersStarted, ResourceListsMatchWholeNames)
{
    EXPECT_TRUE(IsProviderInList50(u"Microsoft.Jet.OLEDB.4.0"));
    EXPECT_FALSE(IsProviderInList50(u"Microsoft.ACE.OLEDB.12.0"));
    EXPECT_TRUE(IsProviderInList49(u"sqlncli10.1"));
    EXPECT_TRUE(IsProviderInList15(u"MSDAORA.1"));
    EXPECT_FALSE(IsProviderInList15(u"OraOLEDB.Oracle"));
    EXPECT_FALSE(IsProviderInResourceList(u"", 49));
    EXPECT_TRUE(IsProviderInResourceList(u"SQLSRV32", 16));
    EXPECT_FALSE(IsProviderInResourceList(u"XSQLSRV32", 16));
}

TEST_F(ProvidersStarted, ConfiguredListsFallBackToTheBuiltInOnes)
{
    EXPECT_TRUE(IsProviderInConfiguredList(u"EXOLEDB.DataSource", u"OLEDBDriversSupportingCustomFields", 58));
    EXPECT_TRUE(IsProviderInConfiguredList(u"ADSDSOOBJECT.1", u"OLEDBDriversNotSupportingOpenSchema", 65));
    EXPECT_FALSE(IsProviderInConfiguredList(u"SQLOLEDB.1", u"OLEDBDriversSupportingCustomFields", 58));

    // The same value name was asked for above, so the checks after this write also show that an
    // earlier answer is not kept.
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"),
                      "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) +
                          "\\Database]\nOLEDBDriversSupportingCustomFields=sqloledb;msdaora\n"
                          "OLEDBDriversNotSupportingOpenSchema=\n");
    EXPECT_TRUE(IsProviderInConfiguredList(u"SQLOLEDB.1", u"OLEDBDriversSupportingCustomFields", 58));
    EXPECT_TRUE(IsProviderInConfiguredList(u"MSDAORA.1", u"OLEDBDriversSupportingCustomFields", 58));
    // A configured list replaces the built-in one instead of adding to it, so a provider accepted
    // before the write is now refused.
    EXPECT_FALSE(IsProviderInConfiguredList(u"EXOLEDB.DataSource", u"OLEDBDriversSupportingCustomFields", 58));
    // An empty value counts as nothing configured.
    EXPECT_TRUE(IsProviderInConfiguredList(u"ADsDSOObject", u"OLEDBDriversNotSupportingOpenSchema", 65));

    vxtest::WriteText(std::getenv("VXDB_REGISTRY_MACHINE"),
                      "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) +
                          "\\Database]\nOLEDBDriversSupportingCustomFields=" + std::string(512, '*') + "\n");
    // False is also the built-in list's answer for this name, so what counts here is that a value
    // of 512 characters does not upset the call.
    EXPECT_FALSE(IsProviderInConfiguredList(u"SQLOLEDB.1", u"OLEDBDriversSupportingCustomFields", 58));
}

}  // namespace
