#include "ado/provider.h"

#include <initializer_list>

#include "ado/adocommon.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"

using TamLib500::SWCharString;

namespace {

bool BeginsWithAny(const SWCharString& name, std::initializer_list<const char16_t*> literals)
{
    for (const char16_t* literal : literals) {
        if (StartsWith(name, literal, false)) return true;
    }
    return false;
}

}  // namespace

bool IsOdbcProvider(const SWCharString& providerName)
{
    DB_ASSERT(providerName.compareNoCase(u"Microsoft OLE DB Provider for ODBC Drivers") != 0,
              "providerName.compareNoCase (L\"Microsoft OLE DB Provider for ODBC Drivers\") != 0");
    return BeginsWithAny(providerName, {u"MSDASQL"});
}

bool IsJetProvider(const SWCharString& providerName)
{
    return BeginsWithAny(providerName, {u"Microsoft.Jet.OLEDB", u"MSJETOLEDB", u"MSJTOR35"});
}

bool IsAceProvider(const SWCharString& providerName) { return BeginsWithAny(providerName, {u"Microsoft.ACE.OLEDB"}); }

bool IsSampleProvider(const SWCharString& providerName) { return BeginsWithAny(providerName, {u"SampProv"}); }

bool IsSqlServerProvider(const SWCharString& providerName)
{
    return BeginsWithAny(providerName, {u"SQLOLEDB", u"SQLNCLI"});
}

bool IsRowsetProvider(const SWCharString& providerName)
{
    return BeginsWithAny(providerName, {u"VarnexReports.RowsetProvider", u"Varnex Reports Rowset Provider"});
}

bool IsLawsonProvider(const SWCharString& providerName) { return BeginsWithAny(providerName, {u"Lawson.LawOLEDBC"}); }

bool IsProviderInList15(const SWCharString& providerName) { return IsProviderInResourceList(providerName, 15); }
bool IsProviderInList49(const SWCharString& providerName) { return IsProviderInResourceList(providerName, 49); }
bool IsProviderInList50(const SWCharString& providerName) { return IsProviderInResourceList(providerName, 50); }
