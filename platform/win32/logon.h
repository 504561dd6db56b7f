// Logon and impersonation over a pluggable credential backend. A Linux
// process cannot take on another user's identity for one thread, so the
// default backend refuses every logon (ERROR_NOT_SUPPORTED) and reports the
// process's own user; tests install a backend of their own. Tokens are handles
// of this platform, closed with CloseHandle.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "win32/wintypes.h"

constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_LOGON_NETWORK = 3;
constexpr DWORD LOGON32_LOGON_NETWORK_CLEARTEXT = 8;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;

// Each call that fails answers FALSE and sets the thread's last error.
BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD logonProvider,
                HANDLE* token);
// The calling thread runs as the token's user until RevertToSelf.
BOOL ImpersonateLoggedOnUser(HANDLE token);
BOOL RevertToSelf();
// The calling thread's user name (the impersonated user's while impersonating).
// `size` is in characters, the NUL included: too small a buffer fails with
// ERROR_INSUFFICIENT_BUFFER and `size` set to what is needed.
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);
// Closes a token; ERROR_INVALID_HANDLE for anything else.
BOOL CloseHandle(HANDLE handle);

namespace vxwin32 {

// What logon and impersonation stand on. Calls come from any thread; the
// backend answers Win32 error codes (0 for success).
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // Checks the credentials; on success `userName` is the user the token
    // stands for (as GetUserNameW shows it, without a domain). `domain` is
    // null when the caller passed none.
    virtual DWORD logon(std::u16string_view user, const std::u16string* domain, std::u16string_view password,
                        DWORD logonType, std::u16string& userName) = 0;
    // Switches the calling thread to the user, or back to the process's own.
    virtual DWORD impersonate(std::u16string_view userName) = 0;
    virtual DWORD revert() = 0;
    // The process's own user name; empty when it cannot be found.
    virtual std::u16string processUserName() = 0;
};

// The process's user: the name of the effective uid.
class SystemCredentialBackend : public CredentialBackend {
public:
    DWORD logon(std::u16string_view, const std::u16string*, std::u16string_view, DWORD, std::u16string&) override;
    DWORD impersonate(std::u16string_view) override;
    DWORD revert() override;
    std::u16string processUserName() override;
};

// Null puts the system backend back. Tokens made through the previous
// backend stay valid handles until closed.
void SetCredentialBackend(std::shared_ptr<CredentialBackend> backend);

}  // namespace vxwin32
