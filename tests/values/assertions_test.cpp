// The checks of the value routines reach the logger as assertion reports, and
// the code goes on.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "dbcommon/dbtypes.h"
#include "support/settings.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrecords.h"

namespace {

// Counts log lines that end in the report text. The match is on the end of the line, so anything
// the logger puts in front doesn't matter. It's case-sensitive, so "false" and "FALSE" are counted
// apart.
int CountReports(const std::string& log, const std::string& expression)
{
    const std::string wanted = "Assertion failed: " + expression;
    int n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The length test must come first: for a shorter line the unsigned subtraction would wrap
        // round and compare would throw.
        n += line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0;
    }
    return n;
}

class ValueAssertions : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), 0, true);
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    }
    void TearDown() override { DbTerminate(); }

    vxtest::TestSettings settings_;
};

// The log grows over the whole table and several cases share the expression "false", so each case
// is judged by the rise in its count, not by the count itself.
TEST_F(ValueAssertions, EachMisuseIsReportedOnce)
{
    const struct {
        const char* expression;
        std::function<void()> action;
    } cases[] = {
        {"false", [] { EXPECT_EQ(getValueSize(12), 0u); }},
        {"FALSE", [] { EXPECT_TRUE(IsFixedSizeValue(12)); }},
        {"false", [] { EXPECT_EQ(ValueDataSize(stringValue), 0u); }},
        {"false", [] { EXPECT_EQ(DuplicateValueData(u"x", 12), nullptr); }},
        {"false", [] { FreeValueData(AllocateValueData(opaque64Value), opaque64Value); }},
        {"value == NULL",
         [] {
             DbValue value(int32sValue);
             // The kind is still 0 although a payload is set. No call follows, so the report has
             // to come from the destructor.
             value.payload = AllocateValueData(int32sValue);
         }},
        {"FALSE",
         [] {
             DbValue foreign(int32sValue);
             foreign.valueKind = 9;
             DbValue copy;
             EXPECT_EQ(copy.copyFrom(&foreign), 11u);
             // Back to an empty kind before the destructor runs, so that only the copy meets kind
             // 9.
             foreign.valueKind = 0;
         }},
        {"prop != NULL",
         [] {
             DbPropertyCollection collection;
             DbProperty property;
             collection.addProperty(&property);
             // The slot's property is deleted first, as nothing else would reach it once the slot
             // is null.
             delete collection.items[0];
             collection.items[0] = nullptr;
             EXPECT_EQ(collection.findIndex(u"x"), -1);
         }},
        {"false",
         [] {
             DbProperty property;
             property.type = booleanValue;
             EXPECT_EQ(property.setStringValue(u"x"), 11u);
         }},
        {"otherTable->qualifiers != NULL",
         [] {
             DbTableInfo source;
             source.nQualifiers = 1;
             DbTableInfo copy(&source);
             // The count is taken back so that source isn't destroyed while claiming an array it
             // never had.
             source.nQualifiers = 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const int before = CountReports(settings_.log(), c.expression);
        c.action();
        EXPECT_EQ(CountReports(settings_.log(), c.expression), before + 1);
    }
}

// A size of 0 is the proper answer for a string, whereas for type 12 it comes with a report. The
// final count is absolute, so the log must start without such reports.
TEST_F(ValueAssertions, SoundUseReportsNothing)
{
    int32_t n = 1;
    DbValue value(int32sValue, &n, 1);
    DbValue copy(value);
    EXPECT_EQ(getValueSize(stringValue), 0u);
    EXPECT_FALSE(IsFixedSizeValue(blobValue));
    EXPECT_EQ(CountReports(settings_.log(), "false") + CountReports(settings_.log(), "FALSE"), 0);
}

}  // namespace
