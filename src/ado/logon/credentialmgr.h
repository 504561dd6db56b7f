// Runs the calling thread as another Windows user for the length of a logon.
#pragma once

#include <cstdint>

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"
#include "vxdb_shared/dberror.h"

class CCredentialManager {
public:
    // "domain\user", "user@domain" (passed whole) or "user".
    CCredentialManager(const TamLib500::SWCharString& userName, const TamLib500::SWCharString& password,
                       const TamLib500::SWCharString& locale);
    // Reverts a switched context and wipes the password.
    virtual ~CCredentialManager();
    CCredentialManager(const CCredentialManager&) = delete;
    CCredentialManager& operator=(const CCredentialManager&) = delete;

    // True when the thread now runs as the user; otherwise an error record
    // with code 202 in `*ppDbErrInfo` (when given).
    bool SwitchSecurityContext(DbErrorInfo** ppDbErrInfo);
    bool RevertSecurityContext();

    const TamLib500::SWCharString& getDomain() const { return domain_; }
    const TamLib500::SWCharString& getUser() const { return user_; }

private:
    // A record of code 202: string 61 around the detail string, filled with
    // user, domain, the error and its text.
    void reportFailure(DWORD error, uint32_t detailStringId, DbErrorInfo** ppDbErrInfo) const;

    TamLib500::SWCharString domain_;
    TamLib500::SWCharString user_;
    TamLib500::SWCharString password_;
    TamLib500::SWCharString locale_;
    uint8_t switched_ = 0;
    uint8_t principalNameForm_ = 0;
};

// Whether the process runs as that user (the name without a domain,
// ignoring case).
bool IsCurrentWindowsUser(const TamLib500::SWCharString& userName);
