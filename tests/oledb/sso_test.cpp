// The single sign-on session manager over a test backend, and without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sso/ssosession.h"

namespace {

using Pellibsecurity400::SessionManagerException;
using Pellibsecurity400::SSOSessionManager;
using TamLib500::SWCharString;

// Records what reaches the backend, in order, and plays the server's part: good-key opens
// session-1, any other key raises kind 2, and reverting an empty session raises kind 4.
class TestSso : public Pellibsecurity400::SSOBackend {
public:
    std::vector<std::u16string> calls;
    std::u16string openSession(std::u16string_view key) override
    {
        calls.push_back(u"open " + std::u16string(key));
        // The exception carries a default text plus a list of texts by locale. Only 0x407 has its
        // own entry here.
        if (key != u"good-key")
            throw SessionManagerException(2, u"The key has expired.", {{0x407, u"Der Schl\u00fcssel ist abgelaufen."}});
        return u"session-1";
    }
    void impersonate(std::u16string_view session) override { calls.push_back(u"impersonate " + std::u16string(session)); }
    void revert(std::u16string_view session) override
    {
        // The call is recorded before the check, so a revert that raises still shows up in calls.
        calls.push_back(u"revert " + std::u16string(session));
        if (session.empty()) throw SessionManagerException(4, u"No session to revert.");
    }
};

TEST(SingleSignOn, WithoutBackendInstanceRaises)
{
    Pellibsecurity400::SetSSOBackend(nullptr);
    try {
        // With no backend set, instance() itself raises instead of returning null, so callers need
        // the try block around this call too.
        SSOSessionManager::instance();
        ADD_FAILURE() << "no exception";
    } catch (const SessionManagerException& e) {
        EXPECT_EQ(e.getErrorKind(), SessionManagerException::KIND_UNAVAILABLE);
        EXPECT_FALSE(e.getMessage(0x409).isEmpty());
    }
}

TEST(SingleSignOn, OpenImpersonateRevertThroughTheBackend)
{
    auto backend = std::make_shared<TestSso>();
    Pellibsecurity400::SetSSOBackend(backend);
    SSOSessionManager* manager = SSOSessionManager::instance();
    ASSERT_NE(manager, nullptr);
    SWCharString session;
    // The session comes back through the second argument and is then handed to impersonate and
    // revert, which is why session-1 appears in both recorded calls.
    manager->openSession(u"good-key", session);
    EXPECT_EQ(session.str(), u"session-1");
    manager->impersonate(session);
    manager->revert(session);
    EXPECT_EQ(backend->calls,
              (std::vector<std::u16string>{u"open good-key", u"impersonate session-1", u"revert session-1"}));
    Pellibsecurity400::SetSSOBackend(nullptr);
    // The manager stays, but without a backend each operation raises.
    EXPECT_THROW(manager->revert(session), SessionManagerException);
}

TEST(SingleSignOn, FailuresCarryKindAndMessagesByLocale)
{
    Pellibsecurity400::SetSSOBackend(std::make_shared<TestSso>());
    // The start value shows whether a failed open touches the output. It must still read
    // "unchanged" afterwards.
    SWCharString session = u"unchanged";
    try {
        SSOSessionManager::instance()->openSession(u"stale-key", session);
        ADD_FAILURE() << "no exception";
    } catch (const SessionManagerException& e) {
        EXPECT_EQ(e.getErrorKind(), 2);
        EXPECT_EQ(e.getMessage(0x407).str(), u"Der Schl\u00fcssel ist abgelaufen.");
        // 0x409 has no entry in the list, so the lookup falls back to the default text.
        EXPECT_EQ(e.getMessage(0x409).str(), u"The key has expired.");
    }
    EXPECT_EQ(session.str(), u"unchanged");
    try {
        // The empty session is passed on to the backend, whose revert raises the kind 4 checked
        // below.
        SSOSessionManager::instance()->revert(SWCharString());
        ADD_FAILURE() << "no exception";
    } catch (const SessionManagerException& e) {
        EXPECT_EQ(e.getErrorKind(), 4);
    }
    // The backend is process-wide, so it is removed again for tests that expect none.
    Pellibsecurity400::SetSSOBackend(nullptr);
}

}  // namespace
