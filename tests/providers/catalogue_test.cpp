/*
 * Checks how registered providers and enumerators are listed, looked up by name or description,
 * and bound to read their data sources. Test providers and one test enumerator are registered
 * while the program's static objects are built, so they are in place before the first lookup. The
 * tests then go through the started fixture, whose settings also supply the ini files for the ODBC
 * enumerator. Visibility and lookup are separate matters: a provider can be missing from the list
 * and still resolve by name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "adodb/provider.h"
#include "ado/provider.h"
#include "com/objbase.h"
#include "com/unknown.h"
#include "oledb/oledb.h"
#include "oledb/sourcesrowset.h"
#include "started.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// Providers seen by the catalogue, which fills once per process: registered
// before any test runs.
dbprov::ProviderInfo TestProvider(const char16_t* name, const char16_t* description)
{
    // The second field is the versioned name, so SQLOLEDB also gets SQLOLEDB.1, which the lookup
    // test resolves back to the plain name.
    return {name, std::u16string(name) + u".1", description, nullptr};
}
const dbprov::ProviderRegistrar g_sqlServer(TestProvider(u"SQLOLEDB", u"Test provider for SQL Server"));
const dbprov::ProviderRegistrar g_native(TestProvider(u"SQLNCLI", u"Test native client"));
// Shares its beginning with SQLNCLI, so the lookups of SQLNCLI.1 and SQLNCLI10.1 can show that the
// two are kept apart.
const dbprov::ProviderRegistrar g_native10(TestProvider(u"SQLNCLI10", u"Test native client 10"));
const dbprov::ProviderRegistrar g_hiddenByPattern(TestProvider(u"VXQPROV.Query", u"Hidden query provider"));
// Written in lower case here but looked up as Torvane.ClosedXMLADOProvider below. Unlike
// VXQPROV.Query, which is merely unlisted, this one does not resolve by name either.
const dbprov::ProviderRegistrar g_hiddenByName(TestProvider(u"torvane.closedxmladoprovider", u"Never listed"));

// An enumerator with more sources than one batch of rows, and a hidden one.
class ManySources : public ComObject<ISourcesRowset> {
public:
    // Returns 39 rows: src0 to src36, one with a hidden name, and one whose type is enumerator. A
    // reader should keep the first 37. The last two sit at the end, so they also show that
    // filtering still works after the first batch.
    HRESULT GetSourcesRowset(IUnknown* outer, REFIID riid, ULONG propertySetCount, DBPROPSET* /*sets*/,
                             IUnknown** rowset) override
    {
        std::vector<oledb::SourceRow> rows;
        for (int i = 0; i < 37; ++i) rows.push_back({u"src" + TamLib500::FromUtf8(std::to_string(i)), u"", u"d", DBSOURCETYPE_DATASOURCE, u""});
        rows.push_back({u"Torvane.ClosedIntegratorBase", u"", u"hidden", DBSOURCETYPE_DATASOURCE, u""});
        rows.push_back({u"child enumerator", u"", u"not a data source", DBSOURCETYPE_ENUMERATOR, u""});
        return oledb::OpenSourcesRowset(std::move(rows), outer, riid, propertySetCount, rowset);
    }
};
// Ties the two registrations below together: the enumerator entry names this class id, and the
// class factory under the same id creates ManySources.
constexpr CLSID CLSID_MANY_SOURCES{0x5A1E0001, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
// The work is done in the constructor of a global object, so it runs before main and needs no call
// from a test.
const struct ManySourcesRegistration {
    ManySourcesRegistration()
    {
        RegisterComClass(CLSID_MANY_SOURCES, u"Test.ManySources.1", nullptr,
                         [](REFIID riid, void** ppv) { return CreateComObject<ManySources>(riid, ppv); });
        // The name contains the provider name SQLOLEDB, which is how a search for that provider
        // finds this enumerator.
        oledb::RegisterEnumerator({u"Data Source Enumerator for SQLOLEDB", u"many", CLSID_MANY_SOURCES});
    }
} g_manySources;

using Catalogue = vxtest::Started;

// An exact, case-sensitive comparison, so expected texts must be spelled as they were registered.
bool Contains(const SIArray<SWCharString>& list, const char16_t* text)
{
    return std::any_of(list.begin(), list.end(), [&](const SWCharString& s) { return s.str() == text; });
}

// The list holds descriptions, not provider names, which is why the texts below are the third
// field of each registration.
TEST_F(Catalogue, ListsTheVisibleProviders)
{
    const SIArray<SWCharString>& visible = EnsureProviderCatalogue();
    EXPECT_TRUE(Contains(visible, u"Test provider for SQL Server"));
    EXPECT_TRUE(Contains(visible, u"SQLite embedded database provider"));
    EXPECT_TRUE(Contains(visible, u"OLE DB provider for ODBC data sources"));
    EXPECT_FALSE(Contains(visible, u"Hidden query provider"));
    EXPECT_FALSE(Contains(visible, u"Never listed"));
    EXPECT_FALSE(Contains(visible, u"many"));  // enumerators are no data-source providers
}

// GetProviderRecord turns a name, a versioned name or a description into the plain provider name,
// and LookupProvider turns a name into the description. Both take a name with .1 at the end. An
// unknown or empty name gives an empty string, not an error.
TEST_F(Catalogue, ResolvesNamesDescriptionsAndVersionedNames)
{
    EXPECT_EQ(GetProviderRecord(u"SQLOLEDB.1").str(), u"SQLOLEDB");
    EXPECT_EQ(GetProviderRecord(u"Test provider for SQL Server").str(), u"SQLOLEDB");
    EXPECT_EQ(GetProviderRecord(u"MSDASQL").str(), u"MSDASQL");
    // The lookup ignores case but returns the registered spelling.
    EXPECT_EQ(GetProviderRecord(u"msdasql.1").str(), u"MSDASQL");
    EXPECT_EQ(GetProviderRecord(u"SQLNCLI10.1").str(), u"SQLNCLI10");
    EXPECT_EQ(GetProviderRecord(u"SQLNCLI.1").str(), u"SQLNCLI");
    EXPECT_EQ(GetProviderRecord(u"Nothing.1").str(), u"");
    EXPECT_EQ(GetProviderRecord(u"").str(), u"");
    // Hiding by pattern affects the list alone: the provider still resolves to its name and
    // description.
    EXPECT_EQ(GetProviderRecord(u"VXQPROV.Query").str(), u"VXQPROV.Query");
    EXPECT_EQ(LookupProvider(u"VXQPROV.Query").str(), u"Hidden query provider");
    EXPECT_EQ(LookupProvider(u"SQLite.1").str(), u"SQLite embedded database provider");
    EXPECT_EQ(GetProviderRecord(u"Torvane.ClosedXMLADOProvider").str(), u"");
    EXPECT_TRUE(GetProviderRecordByName(u"SQLite"));
    EXPECT_FALSE(GetProviderRecordByName(u"Nothing"));
}

TEST_F(Catalogue, FindsEnumeratorsByTheirNameForms)
{
    DbProviderSource found;
    // A provider name finds its enumerator in either naming form: MSDASQL begins the name "MSDASQL
    // Enumerator", while sqloledb, in any case, ends "Data Source Enumerator for SQLOLEDB".
    ASSERT_TRUE(FindProviderEnumerator(u"MSDASQL", found));
    EXPECT_EQ(found.name.str(), u"MSDASQL Enumerator");
    ASSERT_TRUE(FindProviderEnumerator(u"sqloledb", found));
    EXPECT_EQ(found.name.str(), u"Data Source Enumerator for SQLOLEDB");
    ASSERT_TRUE(FindProviderEnumerator(u"Data Source", found));  // a prefix of an enumerator's name
    // An empty text is a prefix of any name, so it has to be refused explicitly or it would match
    // the first enumerator.
    EXPECT_FALSE(FindProviderEnumerator(u"", found));
    // SQLite is a known provider but has no enumerator, so this search must fail although the
    // provider lookup succeeds.
    EXPECT_FALSE(FindProviderEnumeratorByDescription(u"SQLite"));
    EXPECT_TRUE(FindProviderEnumeratorByDescription(u"MSDASQL"));
}

TEST_F(Catalogue, BindsAnEnumeratorAndReadsItInBatches)
{
    SIArray<DbProviderSource> sources;
    EXPECT_TRUE(SUCCEEDED(BindProviderEnumerator(u"SQLOLEDB", sources)));
    // Of the 39 rows, the hidden name and the enumerator row are dropped. The first and last names
    // then show that no row was lost or reordered between batches.
    ASSERT_EQ(sources.size(), 37u);
    EXPECT_EQ(sources.front().name.str(), u"src0");
    EXPECT_EQ(sources.back().name.str(), u"src36");
    sources.clear();
    // A provider without an enumerator gives E_FAIL instead of an empty list with success.
    EXPECT_EQ(BindProviderEnumerator(u"SQLite", sources), E_FAIL);
    EXPECT_EQ(BindParseName(DbProviderSource{}, ISourcesRowset::interfaceId, nullptr), E_INVALIDARG);
    void* object = nullptr;
    EXPECT_TRUE(FAILED(BindParseName(DbProviderSource{u"x", u"no such parse name", u""}, ISourcesRowset::interfaceId,
                                     &object)));
    EXPECT_EQ(object, nullptr);
}

TEST_F(Catalogue, TheOdbcEnumeratorListsUnixOdbcDataSources)
{
    // Both ini files are written before the bind, and each section name becomes a data source
    // name, so the system and the user file contribute one each.
    vxtest::WriteText(settings_.systemOdbcIni(), "[SystemSales]\nDriver=PostgreSQL Unicode\n");
    vxtest::WriteText(settings_.userOdbcIni(), "[MySales]\nDriver=PostgreSQL Unicode\n");
    SIArray<DbProviderSource> sources;
    EXPECT_TRUE(SUCCEEDED(BindProviderEnumerator(u"MSDASQL", sources)));
    std::vector<std::u16string> names;
    for (const auto& s : sources) names.push_back(s.name.str());
    // Sorting keeps the check independent of which file is read first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"MySales", u"SystemSales"}));
}

}  // namespace
