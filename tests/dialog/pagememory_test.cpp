// The dialog's pages built while memory runs out: an allocation fails at each
// step in turn, and a page left half built must have freed all it had made.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ado/dialog/logondialog.h"
#include "dialogengines.h"
#include "support/livealloc.h"

namespace {

using PageMemory = vxtest::DialogEngines;

// The controls of a page were kept as raw pointers until the page took them:
// an allocation that failed on the way lost every control made before it; the
// connection page's reading of the DSN left its registry key open.
TEST_F(PageMemory, AFailedAllocationLeavesNothingBehind)
{
    DbAdoLogonInfo info;
    info.provider = u"MSDASQL";
    info.dataSource = u"sales";
    info.userID = u"u";
    info.initialCatalog = u"db";
    info.includeSecurityProps = 1;
    info.includeInitialCatalogProp = 1;
    info.includeIntegratedSecurityProp = 1;
    info.includeJetSecurityProps = 1;
    info.additionalProps.push_back({u"Port", u"5432", 0, 0});
    info.additionalProps.push_back({u"Mode", u"Read", 0, 0});
    const std::vector<std::pair<std::string, std::function<void(DbProperty&)>>> pages = {
        {"provider", [&](DbProperty& page) { BuildProviderPage(info, u"en-US", page); }},
        {"odbc", [&](DbProperty& page) { BuildOdbcDataSourcePage(page, u"en-US", u"sales", true, 1); }},
        {"connection", [&](DbProperty& page) { BuildConnectionPage(page, u"en-US", info); }},
        {"advanced", [&](DbProperty& page) { BuildAdvancedPage(info, u"en-US", page); }},
    };
    for (const auto& [name, build] : pages) {
        // Once whole first: what is made once per process is made now.
        {
            DbProperty page;
            build(page);
        }
        bool completed = false;
        for (long failAt = 0; !completed && failAt < 5000; ++failAt) {
            const long before = vxtest::LiveAllocations();
            {
                DbProperty page;
                vxtest::FailAllocationAfter(failAt);
                try {
                    build(page);
                    completed = vxtest::AllocationFailurePending();
                } catch (const std::bad_alloc&) {
                }
                vxtest::FailAllocationAfter(-1);
            }
            ASSERT_EQ(vxtest::LiveAllocations(), before) << name << " page, allocation " << failAt << " failed";
        }
        EXPECT_TRUE(completed) << name;
    }
}

}  // namespace
