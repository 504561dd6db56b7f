/*
 * Tests how CCredentialManager splits a user name, logs on, impersonates and reverts, with a fake
 * backend in place of the system's. The fixture installs the fake for each test; the manager calls
 * it, and the tests read back what it recorded or tell it to refuse a step. Failures must come
 * back as false with an error record in errors_, which the fixture frees. The last test runs
 * without the fixture and meets the system's own backend.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ado/logon/credentialmgr.h"
#include "started.h"
#include "win32/lasterror.h"
#include "win32/logon.h"

using TamLib500::SWCharString;

namespace {

// Accepts the password "right"; counts what it is asked to do.
class FakeBackend : public vxwin32::CredentialBackend {
public:
    DWORD logon(std::u16string_view user, const std::u16string* domain, std::u16string_view password,
                DWORD logonType, std::u16string& userName) override
    {
        lastUser = user;
        // Keeps a null domain apart from an empty one, as a test below depends on the difference.
        lastDomain = domain ? *domain : u"<null>";
        lastType = logonType;
        if (password != u"right") return ERROR_LOGON_FAILURE_CODE;
        userName = user;
        return 0;
    }
    DWORD impersonate(std::u16string_view) override
    {
        if (refuseImpersonation) return 5;
        // A balance, not a total: revert() takes one off, so 1 means switched once and 0 means
        // fully reverted. A refused call leaves it alone.
        ++impersonations;
        return 0;
    }
    DWORD revert() override
    {
        if (refuseRevert) return 5;
        --impersonations;
        return 0;
    }
    std::u16string processUserName() override { return u"user1"; }

    static constexpr DWORD ERROR_LOGON_FAILURE_CODE = 1326;
    std::u16string lastUser, lastDomain;
    DWORD lastType = 0;
    int impersonations = 0;
    bool refuseImpersonation = false;
    bool refuseRevert = false;
};

class Credentials : public vxtest::Started {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        vxwin32::SetCredentialBackend(backend_);
    }
    void TearDown() override
    {
        // Takes the fake out again, or it would go on serving later tests that expect the system's
        // backend.
        vxwin32::SetCredentialBackend(nullptr);
        DbFreeErrorInfo(errors_);
        vxtest::Started::TearDown();
    }
    std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
    DbErrorInfo* errors_ = nullptr;
};

TEST_F(Credentials, NamesSplitIntoUserAndDomain)
{
    const CCredentialManager a(u"DOMAIN1\\user1", u"", u"");
    EXPECT_EQ(a.getDomain().str(), u"DOMAIN1");
    EXPECT_EQ(a.getUser().str(), u"user1");
    // Only the first backslash separates, so the rest, "user\x", is the user.
    const CCredentialManager b(u"dom\\user\\x", u"", u"");
    EXPECT_EQ(b.getUser().str(), u"user\\x");
    // A name in the user@domain form is not split: it stays whole as the user and the domain is
    // empty.
    const CCredentialManager c(u"user1@domain1.example", u"", u"");
    EXPECT_EQ(c.getUser().str(), u"user1@domain1.example");
    EXPECT_TRUE(c.getDomain().isEmpty());
}

TEST_F(Credentials, SwitchAndRevert)
{
    {
        CCredentialManager manager(u"DOMAIN1\\user1", u"right", u"");
        EXPECT_TRUE(manager.SwitchSecurityContext(&errors_));
        EXPECT_EQ(backend_->lastUser, u"user1");
        EXPECT_EQ(backend_->lastDomain, u"DOMAIN1");
        EXPECT_EQ(backend_->lastType, LOGON32_LOGON_NETWORK_CLEARTEXT);
        // Were the second call to impersonate again, the count would be 2 and the single revert
        // below would not bring it to 0.
        EXPECT_TRUE(manager.SwitchSecurityContext(&errors_));  // already switched: nothing more
        EXPECT_EQ(backend_->impersonations, 1);
        EXPECT_TRUE(manager.RevertSecurityContext());
        EXPECT_EQ(backend_->impersonations, 0);
        EXPECT_TRUE(manager.RevertSecurityContext());
        // Leaves the manager switched at the end of the block on purpose, so the count of 0 after
        // it can only come from the destructor.
        EXPECT_TRUE(manager.SwitchSecurityContext(nullptr));  // a null out-parameter is not written
    }
    EXPECT_EQ(backend_->impersonations, 0);  // the destructor reverted
    EXPECT_EQ(errors_, nullptr);

    CCredentialManager principal(u"user1@domain1.example", u"right", u"");
    EXPECT_TRUE(principal.SwitchSecurityContext(&errors_));
    // The backend gets a null domain for such a name, not an empty string.
    EXPECT_EQ(backend_->lastDomain, u"<null>");
}

TEST_F(Credentials, AFailedLogonGivesARecord)
{
    CCredentialManager manager(u"DOMAIN1\\user1", u"wrong", u"");
    EXPECT_FALSE(manager.SwitchSecurityContext(&errors_));
    ASSERT_NE(errors_, nullptr);
    EXPECT_EQ(errors_->code, 202u);
    const std::u16string message(errors_->message);
    // rfind with position 0 tests for a prefix; the description that follows is left open, as its
    // wording belongs to the system.
    EXPECT_EQ(message.rfind(u"Failed to switch security context.  LogonUser failed for user: 'user1' domain: "
                            u"'DOMAIN1'. Error code: 1326. Error description: ",
                            0),
              0u)
        << TamLib500::ToUtf8(message);
    EXPECT_EQ(message.find(u"wrong"), std::u16string::npos);
    EXPECT_FALSE(manager.SwitchSecurityContext(nullptr));
    EXPECT_EQ(backend_->impersonations, 0);
}

TEST_F(Credentials, AFailedImpersonationGivesARecord)
{
    // The logon itself succeeds here, so the record must name the second step. A missing domain
    // shows as empty quotes.
    backend_->refuseImpersonation = true;
    CCredentialManager manager(u"user1", u"right", u"");
    EXPECT_FALSE(manager.SwitchSecurityContext(&errors_));
    ASSERT_NE(errors_, nullptr);
    EXPECT_NE(std::u16string(errors_->message).find(u"ImpersonateLoggedOnUser failed for user: 'user1' domain: ''"),
              std::u16string::npos);
}

TEST_F(Credentials, AFailedRevertStaysSwitched)
{
    CCredentialManager manager(u"user1", u"right", u"");
    ASSERT_TRUE(manager.SwitchSecurityContext(&errors_));
    backend_->refuseRevert = true;
    // After a refused revert the manager must still count itself as switched, or a later attempt
    // would have nothing to undo.
    EXPECT_FALSE(manager.RevertSecurityContext());
    backend_->refuseRevert = false;
    EXPECT_TRUE(manager.RevertSecurityContext());
}

TEST_F(Credentials, CurrentUser)
{
    // Case is ignored, but a name with a domain does not match the bare name the fake reports for
    // the process.
    EXPECT_TRUE(IsCurrentWindowsUser(u"USER1"));
    EXPECT_FALSE(IsCurrentWindowsUser(u"DOMAIN1\\user1"));
}

// A plain TEST, so no fake is installed and the record has to be freed here.
TEST(SystemCredentials, LogonsAreNotSupported)
{
    CCredentialManager manager(u"someone", u"pw", u"");
    DbErrorInfo* errors = nullptr;
    EXPECT_FALSE(manager.SwitchSecurityContext(&errors));
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->code, 202u);
    DbFreeErrorInfo(errors);
}

}  // namespace
