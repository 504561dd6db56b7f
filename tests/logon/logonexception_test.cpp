// An exception inside the logon of a server handle ends like any other failed
// logon: the impersonation is reverted and the logon info is handed back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "adodb/provider.h"
#include "com/unknown.h"
#include "hostlogon.h"
#include "providers/started.h"
#include "sso/ssosession.h"
#include "support/testprovider.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;

namespace {

class CountingSso : public Pellibsecurity400::SSOBackend {
public:
    int impersonations = 0;
    int reverts = 0;
    std::u16string openSession(std::u16string_view key) override { return u"session:" + std::u16string(key); }
    void impersonate(std::u16string_view) override { ++impersonations; }
    void revert(std::u16string_view) override { ++reverts; }
};

// A host's token object that fails when the logon asks it for the session
// manager.
class ThrowingToken : public ComObject<IUnknown> {
public:
    enum class Kind { OutOfMemory, Other };
    explicit ThrowingToken(Kind kind) : kind_(kind) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) return ComObject<IUnknown>::QueryInterface(riid, ppv);
        if (kind_ == Kind::OutOfMemory) throw std::bad_alloc();
        throw std::runtime_error("token broke");
    }

private:
    Kind kind_;
};

class LogonException : public vxtest::Started {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        path_ = settings_.dir().file("sales.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        sqlite3_close(db);
        // The product's own rowset provider is the one that reads the token.
        vxtest::RegisterTestProvider({.name = u"VarnexReports.RowsetProvider",
                                      .progId = u"VarnexReports.RowsetProvider.1",
                                      .inner = u"SQLite"});
    }
    void TearDown() override
    {
        Pellibsecurity400::SetSSOBackend(nullptr);
        dbprov::UnregisterProvider(u"VarnexReports.RowsetProvider");
        vxtest::Started::TearDown();
    }
    std::string path_;
};

// Out of memory inside the logon escaped as 10 and skipped the revert of the
// impersonation and the handed-back logon info.
TEST_F(LogonException, EndsAsAFailedLogonWithItsRevertAndInfo)
{
    for (const auto kind : {ThrowingToken::Kind::OutOfMemory, ThrowingToken::Kind::Other}) {
        for (const bool signOn : {false, true}) {
            const auto backend = std::make_shared<CountingSso>();
            Pellibsecurity400::SetSSOBackend(backend);
            DbLogonInfo* info = vxtest::NewLogon({{u"Provider", u"VarnexReports.RowsetProvider"},
                                                  {u"Data Source", FromUtf8(path_).c_str()}});
            if (signOn) vxtest::AddProperty(*info, vxtest::StringProperty(u"SSOKEY", u"key-1"));
            auto* token = new ThrowingToken(kind);
            IUnknown* pointer = token;
            info->token = new DbValue(interfaceValue, &pointer, 1);
            vxtest::HostLogon logon;
            vxtest::LogOn(logon, info, false, FromUtf8(settings_.dir().path().string()), u"en-US");
            EXPECT_EQ(logon.status, 11u);
            EXPECT_EQ(logon.handle, nullptr);
            EXPECT_NE(logon.used, nullptr);
            EXPECT_EQ(backend->reverts, backend->impersonations);
            EXPECT_EQ(backend->impersonations, signOn ? 1 : 0);
            DbFreeLogonInfo(info);
            token->Release();
        }
    }
}

}  // namespace
