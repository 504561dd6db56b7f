#include "ado/logon/credentialmgr.h"

#include <new>
#include <vector>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/resdllmgr.h"
#include "tamlib/SResString.h"
#include "vxdb_shared/dbapi.h"
#include "tamlib/SWin32Error.h"
#include "win32/lasterror.h"
#include "win32/logon.h"
#include "win32/registry.h"

using TamLib500::SResString;
using TamLib500::SWCharString;

namespace {

constexpr DWORD USER_NAME_CHARS = 1024;
constexpr uint32_t SWITCH_FAILED_STRING = 61;
constexpr uint32_t IMPERSONATION_FAILED_STRING = 60;
constexpr uint32_t LOGON_FAILED_STRING = 64;

void CloseToken(HANDLE token)
{
    if (!token) return;
    const BOOL bClosed = CloseHandle(token);
    DB_ASSERT(bClosed, "bClosed");
}

void Trace(int32_t level, const SWCharString& text) { RuntimeInfoToLogfile(__FILE__, __LINE__, text.c_str(), level); }

}  // namespace

CCredentialManager::CCredentialManager(const SWCharString& userName, const SWCharString& password,
                                       const SWCharString& locale)
    : password_(password), locale_(locale)
{
    if (userName.find(u'@') != SWCharString::npos) {
        principalNameForm_ = 1;
        user_ = userName;
        return;
    }
    const SWCharString::size_type backslash = userName.find(u'\\');
    if (backslash == SWCharString::npos) {
        user_ = userName;
    } else {
        domain_ = userName.left(backslash);
        user_ = userName.right(backslash + 1);
    }
}

CCredentialManager::~CCredentialManager()
{
    if (switched_) RevertSecurityContext();
    volatile WCHAR* secret = password_.str().data();
    for (size_t i = 0; i < password_.getNChars(); ++i) secret[i] = 0;
}

void CCredentialManager::reportFailure(DWORD error, uint32_t detailStringId, DbErrorInfo** ppDbErrInfo) const
{
    if (!ppDbErrInfo) return;
    const SWCharString detail = SResString(loadResString(g_resManager, detailStringId, locale_))
                                << user_ << domain_ << error << TamLib500::GetWin32Error(error);
    const SWCharString message = SResString(loadResString(g_resManager, SWITCH_FAILED_STRING, locale_)) << detail;
    DbFreeErrorInfo(*ppDbErrInfo);
    *ppDbErrInfo = new (std::nothrow) DbErrorInfo(202, message.c_str());
}

bool CCredentialManager::SwitchSecurityContext(DbErrorInfo** ppDbErrInfo)
{
    DB_ASSERT(ppDbErrInfo != nullptr, "ppDbErrInfo != NULL");
    if (switched_) {
        DB_ASSERT_FAILED("false");
        DB_TRACE(10, u"CCredentialManager::SwitchSecurityContext() security context is already switched - skipping");
        return true;
    }
    HANDLE token = nullptr;
    if (!LogonUserW(user_.c_str(), principalNameForm_ ? nullptr : domain_.c_str(), password_.c_str(),
                    LOGON32_LOGON_NETWORK_CLEARTEXT, LOGON32_PROVIDER_DEFAULT, &token) ||
        !token) {
        const DWORD error = GetLastError();
        Trace(1, SResString(u"CCredentialManager::SwitchSecurityContext() -- LogonUser (user: %1, domain: %2) "
                            u"failed.  GetLastError returns %3")
                     << user_ << domain_ << error);
        reportFailure(error, LOGON_FAILED_STRING, ppDbErrInfo);
        CloseToken(token);
        return false;
    }
    if (!ImpersonateLoggedOnUser(token)) {
        const DWORD error = GetLastError();
        Trace(1, SResString(u"CCredentialManager::SwitchSecurityContext() -- Could not switch user credentials. "
                            u"ImpersonateLoggedOnUser failed. GetLastError returns: %1)")
                     << error);
        reportFailure(error, IMPERSONATION_FAILED_STRING, ppDbErrInfo);
        CloseToken(token);
        return false;
    }
    CloseToken(token);
    Trace(10, SResString(u"CCredentialManager::SwitchSecurityContext() -- impersonation successful (user: %1, "
                         u"domain: %2)")
                  << user_ << domain_);
    RegCloseKey(HKEY_CURRENT_USER);  // later reads see the impersonated user's settings
    switched_ = 1;
    return true;
}

bool CCredentialManager::RevertSecurityContext()
{
    if (!switched_) return true;
    if (RevertToSelf()) {
        DB_TRACE(10, u"CCredentialManager::RevertSecurityContext() -- successful reverted user credentials");
        RegCloseKey(HKEY_CURRENT_USER);  // and the process's own settings again
        switched_ = 0;
        return true;
    }
    DB_ASSERT_FAILED("false");
    Trace(1, SResString(u"CCredentialManager::RevertSecurityContext() failed. GetLastError returns: %1)")
                 << GetLastError());
    return false;
}

bool IsCurrentWindowsUser(const SWCharString& userName)
{
    std::vector<WCHAR> buffer(USER_NAME_CHARS);
    DWORD size = USER_NAME_CHARS;
    if (!GetUserNameW(buffer.data(), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
        try {
            buffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!GetUserNameW(buffer.data(), &size)) return false;
    }
    return userName.compareNoCase(buffer.data()) == 0;
}
