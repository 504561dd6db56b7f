// Which names of logon properties and connection-string keys are secrets.
#include "ado/adologoninfo.h"

using TamLib500::SWCharString;

bool IsSecretPropertyName(const SWCharString& name)
{
    SWCharString upper = name;
    upper.toUpper();
    for (const char16_t* word : {u"PWD", u"PASSWD", u"PASSWORD", u"TOKEN"}) {
        if (upper.find(word) != SWCharString::npos) return true;
    }
    return false;
}
