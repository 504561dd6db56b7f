// User and password reach the server exactly as the host gave them, however
// they are written.
#include <gtest/gtest.h>

#include <string>

#include "logonpaths.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;

namespace {

class LogonCredentials : public vxtest::LogonPaths {};

// A value holding a brace, ";", a quote or blanks at its ends was written
// back bare and read as other keys, so user and password did not arrive.
TEST_F(LogonCredentials, AwkwardUserAndPasswordArriveAsGiven)
{
    if (!hasPostgres() || !awkwardUser() || !awkwardPassword())
        GTEST_SKIP() << "the server has no awkward password role (VXDB_PG_AWKWARD_USER)";
    const std::u16string user = FromUtf8(awkwardUser());
    const std::u16string password = FromUtf8(awkwardPassword());
    int checked = 0;
    for (const vxtest::LogonPath& path : paths()) {
        if (path.name.find("awkward") == std::string::npos) continue;
        SCOPED_TRACE(path.name);
        for (const bool asynchronous : {false, true}) {
            auto logon = logOn(path.properties, asynchronous);
            ASSERT_EQ(logon->status, 0u) << vxtest::ErrorTexts(logon->errors);
            EXPECT_EQ(Identity(*logon, path), u"postgres/" + user);
            ++checked;
            // One character less is refused: the password is really checked.
            vxtest::LogonProperties wrong = path.properties;
            for (auto& [name, value] : wrong)
                if (name == u"Password") value.pop_back();
            auto refused = logOn(wrong, asynchronous);
            EXPECT_NE(refused->status, 0u);
            EXPECT_NE(vxtest::ErrorTexts(refused->errors).find("password authentication failed"), std::string::npos)
                << vxtest::ErrorTexts(refused->errors);
        }
    }
    EXPECT_EQ(checked, 4);
}

// The connection string a connection reports named a file holding "{" bare,
// so that reading it back gave one key whose value held user and password.
TEST_F(LogonCredentials, TheReportedConnectionStringOpensTheSameSource)
{
    const std::string awkward = makeMarkedDatabase("x{.db", "brace-marker");
    ASSERT_FALSE(awkward.empty());
    std::vector<vxtest::LogonPath> all = paths();
    all.push_back({"sqlite provider, brace in the file name",
                   {{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(awkward)}, {u"User ID", u"u"},
                    {u"Password", u"p"}},
                   u"SELECT v FROM marker"});
    for (const vxtest::LogonPath& path : all) {
        SCOPED_TRACE(path.name);
        auto logon = logOn(path.properties);
        ASSERT_EQ(logon->status, 0u) << vxtest::ErrorTexts(logon->errors);
        const _ConnectionPtr native = vxtest::NativeConnection(logon->handle);
        ASSERT_TRUE(native);
        const std::u16string reported(_bstr_t(native->GetConnectionString()));
        std::u16string password;
        for (const auto& [name, value] : path.properties)
            if (name == u"Password") password = value;
        _ConnectionPtr again;
        ASSERT_TRUE(SUCCEEDED(again.CreateInstance(u"ADODB.Connection", nullptr, CLSCTX_INPROC_SERVER)));
        try {
            again->Open(_bstr_t(reported.c_str()), _bstr_t(), _bstr_t(password.c_str()), adConnectUnspecified);
        } catch (const _com_error& error) {
            ADD_FAILURE() << TamLib500::ToUtf8(reported) << ": " << TamLib500::ToUtf8(std::u16string(error.Description()));
            continue;
        }
        _RecordsetPtr rows = again->Execute(_bstr_t(path.identityQuery.c_str()), nullptr, adCmdText);
        EXPECT_EQ(std::u16string(_bstr_t(rows->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue())),
                  Identity(*logon, path))
            << TamLib500::ToUtf8(reported);
    }
}

}  // namespace
