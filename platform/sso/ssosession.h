// The single sign-on library: the process's session manager, which opens a
// session for a sign-on key and makes the calling thread run as the session's
// user until it reverts. It stands on a backend that the host (or a test)
// installs; without one, instance() raises a SessionManagerException.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"

namespace Pellibsecurity400 {

class SessionManagerException : public std::exception {
public:
    // Kind 0 is what instance() raises when no backend is installed.
    static constexpr int32_t KIND_UNAVAILABLE = 0;

    // `messages` by Windows locale identifier; `message` for every other one.
    SessionManagerException(int32_t errorKind, std::u16string message, std::map<LCID, std::u16string> messages = {})
        : kind_(errorKind), message_(std::move(message)), messages_(std::move(messages)) {}
    int32_t getErrorKind() const noexcept { return kind_; }
    TamLib500::SWCharString getMessage(LCID locale) const;
    const char* what() const noexcept override { return "single sign-on failure"; }

private:
    int32_t kind_;
    std::u16string message_;
    std::map<LCID, std::u16string> messages_;
};

// What the session manager stands on. Failures raise SessionManagerException.
class SSOBackend {
public:
    virtual ~SSOBackend() = default;
    // The session text for a sign-on key.
    virtual std::u16string openSession(std::u16string_view key) = 0;
    virtual void impersonate(std::u16string_view session) = 0;
    virtual void revert(std::u16string_view session) = 0;
};

class SSOSessionManager {
public:
    // The process's manager over the installed backend.
    static SSOSessionManager* instance();

    void openSession(const TamLib500::SWCharString& key, TamLib500::SWCharString& session);
    void impersonate(const TamLib500::SWCharString& session);
    void revert(const TamLib500::SWCharString& session);

private:
    SSOSessionManager() = default;
};

// Null removes the backend.
void SetSSOBackend(std::shared_ptr<SSOBackend> backend);

}  // namespace Pellibsecurity400
