// Logon and impersonation: the system backend's answers and a test backend.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tamlib/strconv.h"
#include "win32/windows.h"

namespace {

// Returns a marker text on failure, so that a comparison in the caller fails with something
// readable. capacity counts characters, and on success size must come back as the length plus the
// NUL: 8 for "service".
std::u16string UserName(DWORD capacity = 256)
{
    std::vector<WCHAR> buffer(capacity);
    DWORD size = capacity;
    if (!GetUserNameW(buffer.data(), &size)) return u"<failed>";
    EXPECT_EQ(size, std::u16string(buffer.data()).size() + 1);
    return buffer.data();
}

TEST(SystemCredentials, UserNameIsTheEffectiveUsersName)
{
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    // Converted at once, because getpwuid may return static storage that a later lookup
    // overwrites.
    const std::u16string expected = TamLib500::FromUtf8(entry->pw_name);
    EXPECT_EQ(UserName(), expected);

    // Too small a buffer reports the size needed, the NUL included.
    DWORD size = 1;
    WCHAR one[1];
    EXPECT_FALSE(GetUserNameW(one, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, expected.size() + 1);
    EXPECT_FALSE(GetUserNameW(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemCredentials, LogonIsNotSupported)
{
    // Starts non-null so that the check below shows the failed logon clearing it.
    HANDLE token = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(LogonUserW(u"user1", u"DOMAIN1", u"secret", LOGON32_LOGON_NETWORK_CLEARTEXT,
                            LOGON32_PROVIDER_DEFAULT, &token));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(token, nullptr);
    EXPECT_TRUE(RevertToSelf());  // nothing to revert
    EXPECT_FALSE(ImpersonateLoggedOnUser(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(12345)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Knows users by "domain\user" (or the bare name with no domain) and their
// passwords; records every call.
class TestBackend : public vxwin32::CredentialBackend {
public:
    std::map<std::u16string, std::u16string> passwords;
    std::vector<std::u16string> calls;
    // Tests set these two to make the matching call fail. The call is recorded either way.
    DWORD impersonateError = ERROR_SUCCESS;
    DWORD revertError = ERROR_SUCCESS;

    DWORD logon(std::u16string_view user, const std::u16string* domain, std::u16string_view password, DWORD type,
                std::u16string& userName) override
    {
        const std::u16string key = (domain ? *domain + u"\\" : u"<null>\\") + std::u16string(user);
        calls.push_back(u"logon " + key + u" " + TamLib500::FromUtf8(std::to_string(type)));
        const auto it = passwords.find(key);
        // An unknown user and a wrong password give the same code, and the tests expect
        // GetLastError to return it unchanged.
        if (it == passwords.end() || it->second != password) return 1326;
        // The name without its domain; it is what impersonate later receives and what GetUserNameW
        // reports while the thread is switched.
        userName = user;
        return ERROR_SUCCESS;
    }
    DWORD impersonate(std::u16string_view userName) override
    {
        calls.push_back(u"impersonate " + std::u16string(userName));
        return impersonateError;
    }
    DWORD revert() override
    {
        calls.push_back(u"revert");
        return revertError;
    }
    std::u16string processUserName() override { return u"service"; }
};

// The fixture shares ownership of the backend with the library, so a test can read calls and
// change the error codes while it is installed. TearDown takes it out again, or later tests would
// log on against it.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<TestBackend>();
        backend->passwords = {{u"DOMAIN1\\user1", u"pw1"}, {u"<null>\\user1@example.org", u"pw2"}};
        vxwin32::SetCredentialBackend(backend);
    }
    void TearDown() override { vxwin32::SetCredentialBackend(nullptr); }
    std::shared_ptr<TestBackend> backend;
};

TEST_F(BackendTest, LogonImpersonateAndRevert)
{
    EXPECT_EQ(UserName(), u"service");
    HANDLE token = nullptr;
    ASSERT_TRUE(LogonUserW(u"user1", u"DOMAIN1", u"pw1", LOGON32_LOGON_NETWORK_CLEARTEXT, LOGON32_PROVIDER_DEFAULT,
                           &token));
    ASSERT_NE(token, nullptr);
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    EXPECT_TRUE(CloseHandle(token));  // the impersonation outlives the token
    EXPECT_EQ(UserName(), u"user1");
    // Other threads keep their own identity.
    std::u16string other;
    // Joined at once, so other is fully written before it is compared.
    std::thread([&] { other = UserName(); }).join();
    EXPECT_EQ(other, u"service");
    EXPECT_TRUE(RevertToSelf());
    EXPECT_EQ(UserName(), u"service");
    // The token was closed while the impersonation was still active, so this second close must
    // fail.
    EXPECT_FALSE(CloseHandle(token));
    // The 8 is LOGON32_LOGON_NETWORK_CLEARTEXT, handed on as the logon type. Closing the token
    // adds no entry.
    EXPECT_EQ(backend->calls,
              (std::vector<std::u16string>{u"logon DOMAIN1\\user1 8", u"impersonate user1", u"revert"}));
}

TEST_F(BackendTest, NullDomainReachesTheBackendAsNone)
{
    HANDLE token = nullptr;
    EXPECT_TRUE(LogonUserW(u"user1@example.org", nullptr, u"pw2", LOGON32_LOGON_NETWORK_CLEARTEXT,
                           LOGON32_PROVIDER_DEFAULT, &token));
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_FALSE(LogonUserW(u"user1@example.org", u"", u"pw2", LOGON32_LOGON_NETWORK_CLEARTEXT,
                            LOGON32_PROVIDER_DEFAULT, &token));
    EXPECT_EQ(GetLastError(), 1326u);
}

TEST_F(BackendTest, FailuresCarryTheBackendsCode)
{
    HANDLE token = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(LogonUserW(u"user1", u"DOMAIN1", u"wrong", LOGON32_LOGON_NETWORK_CLEARTEXT, LOGON32_PROVIDER_DEFAULT,
                            &token));
    EXPECT_EQ(GetLastError(), 1326u);
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(LogonUserW(nullptr, u"DOMAIN1", u"pw1", 8, 0, &token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(LogonUserW(u"user1", u"DOMAIN1", u"pw1", 8, 0, nullptr));
    EXPECT_FALSE(LogonUserW(u"user1", u"DOMAIN1", u"pw1", 8, 7, &token));

    ASSERT_TRUE(LogonUserW(u"user1", u"DOMAIN1", u"pw1", 8, 0, &token));
    // A refused impersonation leaves the thread as it was and does not use up the token, which
    // works once the error is lifted.
    backend->impersonateError = 1314;
    EXPECT_FALSE(ImpersonateLoggedOnUser(token));
    EXPECT_EQ(GetLastError(), 1314u);
    EXPECT_EQ(UserName(), u"service");
    backend->impersonateError = ERROR_SUCCESS;
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    // If the backend cannot revert, the thread must keep reporting the impersonated user. The test
    // then clears the error and reverts again, so that its thread does not stay switched.
    backend->revertError = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(RevertToSelf());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(UserName(), u"user1");  // still switched
    backend->revertError = ERROR_SUCCESS;
    EXPECT_TRUE(RevertToSelf());
    EXPECT_TRUE(CloseHandle(token));
}

}  // namespace
