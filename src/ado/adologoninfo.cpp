// What the logon record tells of itself, and which property names are secrets.
#include "ado/adologoninfo.h"

#include "ado/provider.h"

using TamLib500::SWCharString;

bool DbAdoLogonInfo::isUsingMSSampleProvider() const { return IsSampleProvider(provider); }

bool IsSecretPropertyName(const SWCharString& name)
{
    SWCharString upper = name;
    upper.toUpper();
    for (const char16_t* word : {u"PWD", u"PASSWD", u"PASSWORD", u"TOKEN"}) {
        if (upper.find(word) != SWCharString::npos) return true;
    }
    return false;
}
