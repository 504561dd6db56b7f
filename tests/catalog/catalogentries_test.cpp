// The catalog entries and the table-list filter, without a data source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ado/catalog/catalog.h"

namespace {

// A null part counts as empty, and the count tells how many parts are set, not which: ("Sales",
// null) and (null, "dbo") both give 1. Code that needs to know whether a lone qualifier is a
// catalog or a schema has to look at the parts themselves.
TEST(DbNamePair, CountsNonEmptyPartsWhicheverTheyAre)
{
    EXPECT_EQ(DbNamePair(nullptr, nullptr).getNQualifiers(), 0u);
    EXPECT_EQ(DbNamePair(u"Sales", nullptr).getNQualifiers(), 1u);
    EXPECT_EQ(DbNamePair(nullptr, u"dbo").getNQualifiers(), 1u);
    EXPECT_EQ(DbNamePair(u"Sales", u"dbo").getNQualifiers(), 2u);
    EXPECT_EQ(DbNamePair(nullptr, u"dbo").getSecondQualifier(), u"dbo");
}

TEST(DbNamePair, SortsByCatalogThenSchema)
{
    // The pair with the null catalog sorts first, as an empty string would. The schema decides
    // only between equal catalogs, so Sales.dbo comes before Sales.hr.
    std::vector<DbNamePair> pairs = {{u"Sales", u"hr"}, {u"HR", u"dbo"}, {u"Sales", u"dbo"}, {nullptr, u"z"}};
    std::sort(pairs.begin(), pairs.end());
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"", u"z"}, {u"HR", u"dbo"}, {u"Sales", u"dbo"}, {u"Sales", u"hr"}};
    ASSERT_EQ(pairs.size(), expected.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].first.str(), expected[i].first);
        EXPECT_EQ(pairs[i].second.str(), expected[i].second);
    }
}

TEST(DbTableListFilter, ReadsOnlyWhatItsSizeCovers)
{
    // Every value set here differs from the filter's default, so a field that was copied can be
    // told from one that kept its default.
    DbTableListFilter host;
    host.tables = 0;
    host.views = 0;
    host.systemTables = 0;
    host.synonyms = 0;
    host.storedProcedures = 0;
    host.aliases = 0;
    host.maxCount = 7;
    host.namePattern = u"A%";
    host.ownerPattern = u"B%";
    struct Case {
        uint32_t size;
        uint16_t tables, views, aliases;
        uint32_t maxCount;
        bool namePattern, ownerPattern;
    };
    // A field is taken over only when it lies wholly inside size bytes; otherwise it keeps its
    // default, 1 for a switch, 0 for maxCount and null for a pattern. The two bytes of tables
    // start at offset 4, so size 5 leaves them out and size 6 brings them in. In the same way
    // maxCount needs 20, not 19. The pattern offsets assume 8-byte pointers. A size beyond the
    // struct, such as 4000, reads just the known fields.
    const Case cases[] = {
        {0, 1, 1, 1, 0, false, false},   {4, 1, 1, 1, 0, false, false},  {5, 1, 1, 1, 0, false, false},
        {6, 0, 1, 1, 0, false, false},   {8, 0, 0, 1, 0, false, false},  {16, 0, 0, 0, 0, false, false},
        {19, 0, 0, 0, 0, false, false},  {20, 0, 0, 0, 7, false, false}, {31, 0, 0, 0, 7, false, false},
        {32, 0, 0, 0, 7, true, false},   {39, 0, 0, 0, 7, true, false},  {40, 0, 0, 0, 7, true, true},
        {4000, 0, 0, 0, 7, true, true},
    };
    for (const Case& c : cases) {
        host.size = c.size;
        const DbTableListFilter copy(&host);
        EXPECT_EQ(copy.tables, c.tables) << c.size;
        EXPECT_EQ(copy.views, c.views) << c.size;
        EXPECT_EQ(copy.aliases, c.aliases) << c.size;
        EXPECT_EQ(copy.maxCount, c.maxCount) << c.size;
        EXPECT_EQ(copy.namePattern != nullptr, c.namePattern) << c.size;
        EXPECT_EQ(copy.ownerPattern != nullptr, c.ownerPattern) << c.size;
    }
    const DbTableListFilter none(nullptr);
    EXPECT_EQ(none.size, sizeof(DbTableListFilter));
    EXPECT_EQ(none.storedProcedures, 1);
}

TEST(MatchesTableFilter, TypeSwitchesAndPatterns)
{
    // Without a filter even the unknown type 99 passes, but a null name is refused.
    EXPECT_FALSE(MatchesTableFilter(nullptr, TableType_Table, nullptr, nullptr));
    EXPECT_TRUE(MatchesTableFilter(nullptr, 99, u"x", nullptr));

    DbTableListFilter filter;
    // The order follows the type numbers, so type 1 belongs to index 0 and type 6 to index 5.
    uint16_t DbTableListFilter::*const switches[] = {
        &DbTableListFilter::tables,   &DbTableListFilter::views,            &DbTableListFilter::systemTables,
        &DbTableListFilter::synonyms, &DbTableListFilter::storedProcedures, &DbTableListFilter::aliases};
    for (uint32_t type = 1; type <= 6; ++type) {
        EXPECT_TRUE(MatchesTableFilter(&filter, type, u"x", nullptr)) << type;
        filter.*switches[type - 1] = 0;
        EXPECT_FALSE(MatchesTableFilter(&filter, type, u"x", nullptr)) << type;
        // Any nonzero value means on: the pattern cases below still match tables with this switch
        // at 2.
        filter.*switches[type - 1] = 2;
    }
    EXPECT_FALSE(MatchesTableFilter(&filter, 0, u"x", nullptr));
    EXPECT_FALSE(MatchesTableFilter(&filter, 7, u"x", nullptr));

    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    };
    // A pattern has to cover the whole name, ignoring case, so "ORD" does not match Orders while
    // "ord%" does. A backslash makes the next "_" or "%" literal, and an empty pattern restricts
    // nothing.
    const Case cases[] = {
        {u"", u"Orders", true},        {u"ord%", u"Orders", true},     {u"_rders", u"Orders", true},
        {u"%", u"", true},             {u"_", u"", false},             {u"a\\_b", u"a_b", true},
        {u"a\\_b", u"axb", false},     {u"100\\%", u"100%", true},     {u"100\\%", u"100x", false},
        {u"%ü%", u"Grüße", true},      {u"O'%", u"O'Brien", true},     {u"ORD", u"Orders", false},
    };
    for (const Case& c : cases) {
        filter.namePattern = c.pattern;
        EXPECT_EQ(MatchesTableFilter(&filter, TableType_Table, c.name, nullptr), c.matches)
            << TamLib500::ToUtf8(c.pattern);
    }
    filter.namePattern = nullptr;
    filter.ownerPattern = u"dbo";
    // A table without an owner passes the owner pattern.
    EXPECT_TRUE(MatchesTableFilter(&filter, TableType_Table, u"t", nullptr));
    EXPECT_TRUE(MatchesTableFilter(&filter, TableType_Table, u"t", u"DBO"));
    EXPECT_FALSE(MatchesTableFilter(&filter, TableType_Table, u"t", u"hr"));
}

}  // namespace
