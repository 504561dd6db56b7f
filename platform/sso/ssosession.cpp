/*
 * Forwards session calls to one process-wide backend kept in a slot guarded by a mutex.
 * SetSSOBackend fills or clears the slot, and each session call looks the backend up anew. The
 * manager itself holds no state, so a pointer from instance() outlives a change of backend, and
 * calls through it raise KIND_UNAVAILABLE while the slot is empty.
 */
#include "sso/ssosession.h"

#include <mutex>

namespace Pellibsecurity400 {
namespace {

struct BackendSlot {
    std::mutex mutex;
    std::shared_ptr<SSOBackend> backend;
};

BackendSlot& Slot()
{
    static auto* slot = new BackendSlot;  // outlives every static destructor
    return *slot;
}

std::shared_ptr<SSOBackend> Backend()
{
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.backend)
        throw SessionManagerException(SessionManagerException::KIND_UNAVAILABLE,
                                      u"Single sign-on is not available: no session service is configured.");
    // The copy keeps the backend alive after the lock is released, so SetSSOBackend can replace it
    // while a call still runs on the old one.
    return slot.backend;
}

}  // namespace

TamLib500::SWCharString SessionManagerException::getMessage(LCID locale) const
{
    const auto it = messages_.find(locale);
    return it != messages_.end() ? it->second : message_;
}

SSOSessionManager* SSOSessionManager::instance()
{
    Backend();  // raises without a backend
    static SSOSessionManager manager;
    return &manager;
}

void SSOSessionManager::openSession(const TamLib500::SWCharString& key, TamLib500::SWCharString& session)
{
    session = Backend()->openSession(key.str());
}

void SSOSessionManager::impersonate(const TamLib500::SWCharString& session) { Backend()->impersonate(session.str()); }

void SSOSessionManager::revert(const TamLib500::SWCharString& session) { Backend()->revert(session.str()); }

void SetSSOBackend(std::shared_ptr<SSOBackend> backend)
{
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    slot.backend = std::move(backend);
}

}  // namespace Pellibsecurity400
