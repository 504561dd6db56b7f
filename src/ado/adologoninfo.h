// The driver's own record of one ADO logon, as the logon road builds it and
// the connection string is written from it.
#pragma once

#include <cstdint>

#include "tamlib/SWCharString.h"

// A further provider property that travels into the connection string.
struct DbAdditionalProp {
    TamLib500::SWCharString name;
    TamLib500::SWCharString value;
    uint8_t isPassword = 0;      // masked in logs, not handed back to the host
    uint32_t propertyFlags = 0;  // joined into the property when written back
};

struct DbAdoLogonInfo {
    TamLib500::SWCharString dataLinkFile;
    TamLib500::SWCharString provider;
    TamLib500::SWCharString dataSource;
    TamLib500::SWCharString initialCatalog;
    TamLib500::SWCharString userID;
    TamLib500::SWCharString password;
    uint8_t useIntegratedSecurity = 0;
    uint8_t useDsnDefaultProperties = 0;
    uint8_t dataLinkFileFound = 0;
    TamLib500::SWCharString jetSystemDatabase;
    TamLib500::SWCharString jetDatabasePassword;
    TamLib500::SWCharString jetDatabaseType = u"Access";
    TamLib500::SWCharString keystoneToken;
    TamLib500::SWCharString ssoKey;
    TamLib500::SWCharString repositoryFileLocation;
    uint8_t includeInitialCatalogProp = 0;
    uint8_t includeSecurityProps = 0;
    uint8_t includeIntegratedSecurityProp = 0;
    uint8_t includeJetSecurityProps = 0;
    TamLib500::SIArray<DbAdditionalProp> additionalProps;
    // No provider was named: the provider is the default one.
    uint8_t providerDefaulted = 0;
};

// Whether a property or connection-string key names a secret: its upper-cased
// name holds "PWD", "PASSWD", "PASSWORD" or "TOKEN".
bool IsSecretPropertyName(const TamLib500::SWCharString& name);
