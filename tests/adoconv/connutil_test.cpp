// Provider names against the built-in and configured pattern lists, and the
// rules for text-file data sources.
#include <gtest/gtest.h>

#include <string>

#include "ado/adocommon.h"
#include "support/settings.h"
#include "vxdb_shared/dbapi.h"

namespace {

// Checks which OLE DB provider names belong to a pattern list, and the naming rules for text-file
// sources. The built-in lists are picked by number; a configured list is read from the user hive,
// then the machine hive, and the built-in list serves when neither has a usable value. The first
// value found decides alone, and lists are not merged. The tests write both hives as ini files
// between DbInitialize and DbTerminate, then ask about names.
class ProviderLists : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u); }
    void TearDown() override { DbTerminate(); }

    // The Database key's section with these lines, in one hive.
    void configure(const std::string& lines, bool userHive)
    {
        // Writes one hive and leaves the other alone. Tests count on a later call replacing the
        // earlier content, and on an empty text leaving the section without values.
        vxtest::WriteText(userHive ? settings_.dir().file("user.ini") : settings_.dir().file("machine.ini"),
                          "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database]\n" + lines);
    }

    vxtest::TestSettings settings_;
};

TEST_F(ProviderLists, BuiltInListsMatchWholeNamesIgnoringCase)
{
    // Here the full name is compared, with nothing cut off at the dot: "EXOLEDB.DataSource" misses
    // list 58, and "MSDAORA.1" is found because list 15 covers that form too. Null, an empty name
    // and an unknown list number give false.
    const struct {
        const char16_t* name;
        uint32_t id;
        bool expected;
    } cases[] = {
        {u"EXOLEDB", 58, true},        {u"exoledb", 58, true},       {u"EXOLEDB.DataSource", 58, false},
        {u"", 58, false},              {nullptr, 58, false},         {u"MSDAORA", 15, true},
        {u"MSDAORA.1", 15, true},      {u"XMSDAORA", 15, false},     {u"SQORA32", 14, true},
        {u"vxor8xx", 14, true},        {u"MSORCL32", 14, true},      {u"SQLOLEDB", 17, true},
        {u"SQLOLEDB.1", 17, false},    {u"ADsDSOObject", 65, true},  {u"ADSDSOOBJECT", 65, true},
        {u"anything", 9999, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProviderInResourceList(c.name, c.id), c.expected)
            << (c.name ? TamLib500::ToUtf8(c.name) : "null") << " in " << c.id;
    }
}

TEST_F(ProviderLists, ConfiguredListsOverrideTheBuiltInOne)
{
    // A configured list replaces the built-in one: with "sqloledb;msdaora" set, EXOLEDB no longer
    // matches. The name is cut at its first dot, then compared whole: "SQL*" takes SQLNCLI11 from
    // "SQLNCLI11.1", while "?SDAORA" takes MSDAORA but not MSDAORA2. A backslash makes the star
    // literal, so a\*b matches "A*B" and not "AxB".
    const struct {
        const char* configured;  // null: nothing configured
        bool userHive;
        const char16_t* provider;
        bool expected;
    } cases[] = {
        {nullptr, false, u"EXOLEDB.DataSource", true},
        {nullptr, false, u"exoledb", true},
        {nullptr, false, u"SQLOLEDB.1", false},
        {"sqloledb;msdaora", false, u"SQLOLEDB.1", true},
        {"sqloledb;msdaora", false, u"MSDAORA.1", true},
        {"sqloledb;msdaora", true, u"EXOLEDB.DataSource", false},
        {"SQL*;?SDAORA", true, u"SQLNCLI11.1", true},
        {"SQL*;?SDAORA", true, u"MSDAORA", true},
        {"SQL*;?SDAORA", true, u"MSDAORA2", false},
        {"a\\*b", false, u"A*B", true},
        {"a\\*b", false, u"AxB", false},
        {"", false, u"EXOLEDB.DataSource", true},  // empty counts as absent
    };
    for (const auto& c : cases) {
        configure(c.configured ? std::string("OLEDBDriversSupportingCustomFields=") + c.configured + "\n" : "",
                  c.userHive);
        // Empties the other hive, since a value left there by an earlier row could decide this
        // one.
        configure("", !c.userHive);
        EXPECT_EQ(IsProviderInConfiguredList(c.provider, u"OLEDBDriversSupportingCustomFields", 58),
                  c.expected ? 1 : 0)
            << (c.configured ? c.configured : "none") << " / " << TamLib500::ToUtf8(c.provider);
    }
}

TEST_F(ProviderLists, KeyIsTheNameBeforeItsFirstDot)
{
    // With nothing configured, the answers come from built-in list 65.
    configure("", false);
    for (const char16_t* name : {u"ADsDSOObject", u"ADSDSOOBJECT.1", u"adsdsoobject.x.y"})
        EXPECT_EQ(IsProviderInConfiguredList(name, u"OLEDBDriversNotSupportingOpenSchema", 65), 1);
    EXPECT_EQ(IsProviderInConfiguredList(u"ADsDSOObjectX", u"OLEDBDriversNotSupportingOpenSchema", 65), 0);
    // A leading dot leaves an empty key, which matches nothing.
    EXPECT_EQ(IsProviderInConfiguredList(u".ADsDSOObject", u"OLEDBDriversNotSupportingOpenSchema", 65), 0);
}

TEST_F(ProviderLists, UserHiveFirstThenMachineAndOverlongValuesAreAbsent)
{
    // ABC stands at the very end, so a value cut short would lose it, and the filler matches no
    // name tested here.
    const std::string longList = std::string(508, 'z') + ";ABC";  // 512 characters
    const std::string longestList = std::string(507, 'z') + ";ABC";  // 511 characters
    configure("OLEDBDriversSupportingHierarchicalRecord=MSDASQL\n", true);
    configure("OLEDBDriversSupportingHierarchicalRecord=SQLITE\n", false);
    EXPECT_EQ(IsProviderInConfiguredList(u"MSDASQL.1", u"OLEDBDriversSupportingHierarchicalRecord", 59), 1);
    // SQLITE is in the machine hive, but the user's value was found first and the machine's is not
    // consulted.
    EXPECT_EQ(IsProviderInConfiguredList(u"SQLite.1", u"OLEDBDriversSupportingHierarchicalRecord", 59), 0);

    // An over-long user value is passed over for the machine's.
    configure("OLEDBDriversSupportingHierarchicalRecord=" + longList + "\n", true);
    EXPECT_EQ(IsProviderInConfiguredList(u"SQLite.1", u"OLEDBDriversSupportingHierarchicalRecord", 59), 1);
    // The over-long value is dropped as a whole, not searched in part.
    EXPECT_EQ(IsProviderInConfiguredList(u"ABC", u"OLEDBDriversSupportingHierarchicalRecord", 59), 0);

    // Over-long in both: the built-in list applies.
    configure("OLEDBDriversSupportingHierarchicalRecord=" + longList + "\n", false);
    EXPECT_EQ(IsProviderInConfiguredList(u"ABC", u"OLEDBDriversSupportingHierarchicalRecord", 59), 0);
    EXPECT_EQ(IsProviderInConfiguredList(u"EXOLEDB.DataSource", u"OLEDBDriversSupportingHierarchicalRecord", 59), 1);

    // 511 characters still fit.
    configure("OLEDBDriversSupportingHierarchicalRecord=" + longestList + "\n", false);
    // The user's value is still too long, so the machine's new one decides; the key of "ABC.2" is
    // ABC.
    EXPECT_EQ(IsProviderInConfiguredList(u"ABC.2", u"OLEDBDriversSupportingHierarchicalRecord", 59), 1);
    EXPECT_EQ(IsProviderInConfiguredList(u"EXOLEDB.DataSource", u"OLEDBDriversSupportingHierarchicalRecord", 59), 0);
}

TEST(TextDataSources, TypeNameAndTableName)
{
    // The type name must match in full apart from case; a trailing space or letter is enough to
    // fail.
    EXPECT_EQ(IsTextDatabaseType(u"Text"), 1);
    EXPECT_EQ(IsTextDatabaseType(u"TEXT"), 1);
    EXPECT_EQ(IsTextDatabaseType(u"Text "), 0);
    EXPECT_EQ(IsTextDatabaseType(u"Texts"), 0);
    EXPECT_EQ(IsTextDatabaseType(u""), 0);
    EXPECT_EQ(IsTextDatabaseType(nullptr), 0);
    // The suffix is appended to the file name as it stands, extension included, and an empty name
    // gives the suffix alone.
    EXPECT_EQ(MakeTextTableName(u"sales.txt").str(), u"sales.txt#txt");
    EXPECT_EQ(MakeTextTableName(u"").str(), u"#txt");
}

}  // namespace
