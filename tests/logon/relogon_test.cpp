// The logon info that DbLogonServer hands back logs on again, to the same
// database, on every logon path.
#include <gtest/gtest.h>

#include <string>

#include "logonpaths.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;

namespace {

class Relogon : public vxtest::LogonPaths {
protected:
    // Logs on, then twice again, each time with the info the last logon
    // handed back; every connection sees the same database.
    void relogon(const vxtest::LogonPath& path, bool asynchronous)
    {
        auto first = logOn(path.properties, asynchronous);
        ASSERT_EQ(first->status, 0u) << vxtest::ErrorTexts(first->errors);
        ASSERT_NE(first->used, nullptr);
        auto second = logOn(first->used, asynchronous);
        ASSERT_EQ(second->status, 0u) << vxtest::ErrorTexts(second->errors);
        const std::u16string identity = Identity(*first, path);
        EXPECT_FALSE(identity.empty());
        EXPECT_EQ(Identity(*second, path), identity);
        ASSERT_NE(second->used, nullptr);
        auto third = logOn(second->used, asynchronous);
        ASSERT_EQ(third->status, 0u) << vxtest::ErrorTexts(third->errors);
        EXPECT_EQ(Identity(*third, path), identity);
    }
};

// The handed-back info of an MSDASQL logon named "Connect Timeout" with an
// empty value, and a second logon with it failed with 12.
TEST_F(Relogon, TheHandedBackInfoLogsOnAgainToTheSameDatabase)
{
    std::vector<vxtest::LogonPath> all = paths();
    // A file name that needs quoting in a connection string.
    const std::string awkward = makeMarkedDatabase("x{y'z;w.db", "awkward-marker");
    ASSERT_FALSE(awkward.empty());
    all.push_back({"sqlite provider, awkward file name",
                   {{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(awkward)}},
                   u"SELECT v FROM marker"});
    for (const vxtest::LogonPath& path : all) {
        SCOPED_TRACE(path.name);
        for (const bool asynchronous : {false, true}) relogon(path, asynchronous);
    }
}

}  // namespace
