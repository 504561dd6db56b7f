#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ado/logon/VaultryLogon.h"
#include "com/objbase.h"
#include "started.h"
#include "support/fakerepository.h"
#include "vxdb_shared/dbvalue.h"

using TamLib500::SWCharString;

namespace {

class RepositoryLogon : public vxtest::Started {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        backend_->token = u"token-7";
        // The whole query text is the key, so an object is found only if the driver builds exactly
        // this SQL, quotes included.
        auto objects = [this](const std::u16string& literal, std::vector<std::u16string> found) {
            backend_->queries[u"SELECT * FROM KV_VAULTOBJECTS WHERE PV_CUID = " + literal] = std::move(found);
        };
        objects(u"'AbC'", {u"o1"});
        objects(u"'O''Neil'", {u"o2"});
        objects(u"'twice'", {u"o1", u"o2"});
        objects(u"'twofiles'", {u"o3"});
        // Object o4 names file f9, which has no contents, so the failure comes at the last step of
        // the chain.
        objects(u"'unreadable'", {u"o4"});
        backend_->files[u"o1"] = {u"f1"};
        backend_->files[u"o2"] = {u"f2"};
        backend_->files[u"o3"] = {u"f1", u"f2"};
        backend_->files[u"o4"] = {u"f9"};
        backend_->contents[u"f1"] = "a,b\n1,2\n";
        backend_->contents[u"f2"] = "quote";
        repository::SetRepositoryBackend(backend_);
    }
    void TearDown() override
    {
        // The backend goes before the driver stops, in the reverse order of SetUp.
        repository::SetRepositoryBackend(nullptr);
        vxtest::Started::TearDown();
    }
    SWCharString path() const { return SWCharString::fromMBCS(settings_.dir().file("data.txt")); }
    std::string written() const { return vxtest::ReadText(settings_.dir().file("data.txt")); }

    std::shared_ptr<vxtest::FakeRepository> backend_ = std::make_shared<vxtest::FakeRepository>();
};

TEST_F(RepositoryLogon, CopiesTheObjectsFile)
{
    EXPECT_EQ(WriteRepositoryDataFile(path(), nullptr, u"AbC"), 0u);
    EXPECT_EQ(written(), "a,b\n1,2\n");
    EXPECT_EQ(backend_->interactive, std::vector<bool>{false});  // host mode 0
}

TEST_F(RepositoryLogon, QuotesInTheIdentifierAreDoubled)
{
    EXPECT_EQ(WriteRepositoryDataFile(path(), nullptr, u"O'Neil"), 0u);
    EXPECT_EQ(written(), "quote");
    EXPECT_EQ(backend_->queriesRun.back(), u"SELECT * FROM KV_VAULTOBJECTS WHERE PV_CUID = 'O''Neil'");
}

TEST_F(RepositoryLogon, NotExactlyOneObjectOrFile)
{
    // "twice" fails on two objects, "twofiles" on one object with two files, and "missing" on no
    // object.
    for (const char16_t* id : {u"twice", u"twofiles", u"missing", u"unreadable"}) {
        EXPECT_EQ(WriteRepositoryDataFile(path(), nullptr, id), 11u) << TamLib500::ToUtf8(id);
        EXPECT_EQ(written(), "") << TamLib500::ToUtf8(id);
    }
    EXPECT_EQ(WriteRepositoryDataFile(u"", nullptr, u"AbC"), 11u);
    // This identifier copies well while logged on, so the lost logon alone causes the 11.
    backend_->loggedOn = false;
    EXPECT_EQ(WriteRepositoryDataFile(path(), nullptr, u"AbC"), 11u);
}

TEST_F(RepositoryLogon, TokenValues)
{
    DbLogonInfo info;
    info.token = new DbValue(stringValue, const_cast<WCHAR*>(u"text"), 1);
    EXPECT_EQ(WriteRepositoryDataFile(path(), &info, u"AbC"), 12u);
    EXPECT_TRUE(backend_->interactive.empty());  // nothing was created
    EXPECT_EQ(GetKeystoneLogonToken(info.token).str(), u"");
    delete info.token;

    IUnknown* host = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_RepositorySessionManager, nullptr, CLSCTX_ALL,
                               IRepositorySessionManager::interfaceId, reinterpret_cast<void**>(&host)),
              S_OK);
    // The value is given the address of the interface pointer, and the test keeps the reference it
    // got from CoCreateInstance until the Release at the end.
    info.token = new DbValue(interfaceValue, &host, 1);
    EXPECT_EQ(WriteRepositoryDataFile(path(), &info, u"AbC"), 0u);
    EXPECT_EQ(GetKeystoneLogonToken(info.token).str(), u"token-7");
    delete info.token;
    IUnknown* none = nullptr;
    info.token = new DbValue(interfaceValue, &none, 1);
    EXPECT_EQ(WriteRepositoryDataFile(path(), &info, u"AbC"), 12u);
    delete info.token;
    // info must not keep a pointer to the deleted value when it goes out of scope.
    info.token = nullptr;
    host->Release();
}

TEST_F(RepositoryLogon, TheKeystoneToken)
{
    EXPECT_EQ(GetKeystoneLogonToken(nullptr).str(), u"token-7");
    backend_->loggedOn = false;
    EXPECT_EQ(GetKeystoneLogonToken(nullptr).str(), u"");
}

TEST(RepositoryWithoutBackend, FailsClearly)
{
    // Cleared here as well, so that the test does not depend on what ran before it.
    repository::SetRepositoryBackend(nullptr);
    EXPECT_EQ(WriteRepositoryDataFile(u"/nowhere/x.txt", nullptr, u"AbC"), 11u);
    EXPECT_EQ(GetKeystoneLogonToken(nullptr).str(), u"");
}

}  // namespace
