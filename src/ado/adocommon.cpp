#include "ado/adocommon.h"

#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/product.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr DWORD CONFIGURED_LIST_SIZE = 512;

bool MatchesList(const SWCharString& name, const SWCharString& list)
{
    SIArray<SWCharString> patterns;
    TokenizeToList(list, u";", patterns);
    return MatchesAnyPattern(name.c_str(), patterns, false, u'?', u'*', u'\\');
}

}  // namespace

bool IsProviderInResourceList(const SWCharString& name, uint32_t stringId)
{
    if (name.isEmpty()) return false;
    return MatchesList(name, loadResString(g_resManager, stringId, u""));
}

uint16_t IsProviderInConfiguredList(const SWCharString& providerName, const WCHAR* valueName, uint32_t defaultStringId)
{
    SWCharString key;
    SWCharString ignored;
    SplitAtChar(providerName, u'.', key, ignored, true);
    key.toUpper();
    WCHAR buffer[CONFIGURED_LIST_SIZE] = {};
    if (!ReadRegistryValueUserThenMachine(PRODUCT_REGISTRY_KEY, u"Database", valueName, buffer,
                                          CONFIGURED_LIST_SIZE))
        return IsProviderInResourceList(key, defaultStringId) ? 1 : 0;
    return MatchesList(key, SWCharString(buffer)) ? 1 : 0;
}
