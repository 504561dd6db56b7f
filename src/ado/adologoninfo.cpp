// What the logon record tells of itself.
#include "ado/adologoninfo.h"

#include "ado/provider.h"

bool DbAdoLogonInfo::isUsingMSSampleProvider() const { return IsSampleProvider(provider); }
