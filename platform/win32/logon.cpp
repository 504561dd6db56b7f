/*
 * Turns credentials into numbered tokens and tokens into a per-thread user, leaving the identity
 * work itself to an installed backend. LogonUserW stores the granted user name in a shared table;
 * ImpersonateLoggedOnUser looks the token up there, switches through the backend and records the
 * result in thread-local state, which GetUserNameW reads and RevertToSelf clears. One mutex guards
 * the table and the current backend. The backend's logon, impersonate, revert and processUserName
 * run with that mutex released, so a slow backend does not hold up other threads.
 */
#include "win32/logon.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tamlib/strconv.h"
#include "win32/lasterror.h"

namespace vxwin32 {
namespace {

// Keeps the backend that granted the logon, so the token still impersonates through it after
// SetCredentialBackend has installed another.
struct Token {
    std::shared_ptr<CredentialBackend> backend;
    std::u16string userName;
};

struct LogonState {
    std::mutex mutex;
    std::shared_ptr<CredentialBackend> backend = std::make_shared<SystemCredentialBackend>();
    std::map<uintptr_t, Token> tokens;
    // Counts up before use, so the first token is 1, a null handle matches no entry, and a closed
    // token's number is not given to the next logon.
    uintptr_t lastToken = 0;
};

LogonState& State()
{
    static auto* state = new LogonState;  // outlives every static destructor
    return *state;
}

// The shared copy keeps the backend alive for the caller even if it is replaced during the call.
std::shared_ptr<CredentialBackend> Backend()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.backend;
}

// The thread's impersonation: the backend that switched it and the user.
struct Impersonation {
    std::shared_ptr<CredentialBackend> backend;
    std::u16string userName;
};
// Empty while the thread runs as the process's user. It holds its own backend reference and name,
// so closing the token does not end the impersonation.
thread_local std::optional<Impersonation> t_impersonation;

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

DWORD SystemCredentialBackend::logon(std::u16string_view, const std::u16string*, std::u16string_view, DWORD,
                                     std::u16string&)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD SystemCredentialBackend::impersonate(std::u16string_view) { return ERROR_NOT_SUPPORTED; }

// Succeeds because impersonate refuses every user, which leaves nothing to undo.
DWORD SystemCredentialBackend::revert() { return ERROR_SUCCESS; }

std::u16string SystemCredentialBackend::processUserName()
{
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry's strings did not fit. The buffer doubles from 1024 bytes up to 1
        // MiB; if that is still too small, the name comes back empty.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A uid without an entry answers 0 with a null result, so the return code alone is not
        // enough.
        if (rc != 0 || !found || !found->pw_name) return {};
        return TamLib500::FromUtf8(found->pw_name);
    }
}

void SetCredentialBackend(std::shared_ptr<CredentialBackend> backend)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.backend = backend ? std::move(backend) : std::make_shared<SystemCredentialBackend>();
}

}  // namespace vxwin32

using vxwin32::State;

BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD logonProvider, HANDLE* token)
{
    // Cleared before any check, so a failed logon leaves the caller a null handle.
    if (token) *token = nullptr;
    if (!user || !token || logonProvider != LOGON32_PROVIDER_DEFAULT) return vxwin32::Fail(ERROR_INVALID_PARAMETER);
    auto backend = vxwin32::Backend();
    // Keeps "no domain" (null) distinct from an empty domain, while a null password becomes an
    // empty one.
    const std::optional<std::u16string> domainText = domain ? std::optional<std::u16string>(domain) : std::nullopt;
    std::u16string userName;
    const DWORD error = backend->logon(user, domainText ? &*domainText : nullptr, password ? password : u"", logonType,
                                       userName);
    if (error != ERROR_SUCCESS) return vxwin32::Fail(error);
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const uintptr_t id = ++state.lastToken;
    state.tokens[id] = {std::move(backend), std::move(userName)};
    *token = reinterpret_cast<HANDLE>(id);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ImpersonateLoggedOnUser(HANDLE token)
{
    // A copy made under the lock lets the backend run after the lock is released, even if another
    // thread closes the token meanwhile.
    vxwin32::Token copy;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        const auto it = state.tokens.find(reinterpret_cast<uintptr_t>(token));
        if (it == state.tokens.end()) return vxwin32::Fail(ERROR_INVALID_HANDLE);
        copy = it->second;
    }
    const DWORD error = copy.backend->impersonate(copy.userName);
    if (error != ERROR_SUCCESS) return vxwin32::Fail(error);
    vxwin32::t_impersonation = vxwin32::Impersonation{std::move(copy.backend), std::move(copy.userName)};
    return TRUE;
}

BOOL RevertToSelf()
{
    if (!vxwin32::t_impersonation) return TRUE;
    // When the backend fails, the record stays: GetUserNameW keeps naming the impersonated user
    // and a later call can try again.
    const DWORD error = vxwin32::t_impersonation->backend->revert();
    if (error != ERROR_SUCCESS) return vxwin32::Fail(error);
    vxwin32::t_impersonation.reset();
    return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, DWORD* size)
{
    if (!size) return vxwin32::Fail(ERROR_INVALID_PARAMETER);
    const std::u16string name =
        vxwin32::t_impersonation ? vxwin32::t_impersonation->userName : vxwin32::Backend()->processUserName();
    if (name.empty()) return vxwin32::Fail(ERROR_NOT_SUPPORTED);
    // The NUL counts too: "anna" needs 5, so a size of 4 fails and receives 5.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        return vxwin32::Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, name.c_str(), needed * sizeof(WCHAR));
    *size = needed;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Nothing is erased for a null, unknown or already closed handle, so closing a token twice
    // fails the second time.
    if (state.tokens.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return vxwin32::Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
