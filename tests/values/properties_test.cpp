/*
 * Checks properties, the collections that hold them, and the builder functions that attach extra
 * information to them. A property owns its texts, one value and an optional collection of
 * sub-properties, so collections nest to form a tree. Adding a property stores a deep copy, which
 * is why the tests complete a property before adding it and then look at the stored item. The
 * builders use the same path: they hang specially named properties under a property, or append
 * whole update entries to an answer collection.
 */
#include "vxdb_shared/dbproperty.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbcommon/dbdllcommon.h"
#include "dbcommon/propcoll.h"

namespace {

// Lets a test build a property in one line. Only the property's own type is set; its value stays
// empty and untyped until a setter runs. The texts are duplicated because the property owns them.
struct Named : DbProperty {
    explicit Named(const char16_t* propertyName, const char16_t* shownName = nullptr, uint32_t valueType = unknownValue)
    {
        name = duplicateWideString(propertyName);
        displayName = duplicateWideString(shownName);
        type = valueType;
    }
};

// The local property dies on return, so the collection can only keep a copy. A failed ASSERT
// leaves just this helper, and the calling test goes on.
void Add(DbPropertyCollection& c, const char16_t* name, const char16_t* displayName = nullptr)
{
    DbProperty p;
    p.name = duplicateWideString(name);
    p.displayName = duplicateWideString(displayName);
    ASSERT_EQ(c.addProperty(&p), 1);
}

// The placeholder turns a missing property or name into a readable mismatch instead of a crash.
std::u16string NameOf(const DbProperty* p)
{
    return p && p->name ? std::u16string(p->name) : std::u16string(u"<none>");
}

// Reads four bytes, so the value must hold a payload of at least that size; an empty value has
// none.
uint32_t Uint32Of(const DbValue* value)
{
    uint32_t n = 0;
    std::memcpy(&n, value->payload, sizeof n);
    return n;
}

// Boolean values are stored as 16-bit words, so only two bytes may be read.
uint16_t WordOf(const DbValue* value)
{
    uint16_t n = 0;
    std::memcpy(&n, value->payload, sizeof n);
    return n;
}

TEST(DbProperty, Defaults)
{
    DbProperty p;
    EXPECT_EQ(p.size, 64u);
    EXPECT_EQ(p.name, nullptr);
    EXPECT_EQ(p.type, 255u);
    // The value object is there from the start, empty and untyped, so code may use it without a
    // null check until someone removes it.
    ASSERT_NE(p.value, nullptr);
    EXPECT_EQ(p.value->valueType, 255u);
    EXPECT_TRUE(p.value->isNull());
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.subProperties, nullptr);
    DbProperty fromNull(nullptr);
    EXPECT_EQ(fromNull.name, nullptr);
}

TEST(DbProperty, CopyIsDeep)
{
    DbProperty source;
    source.name = duplicateWideString(u"Password");
    source.description = duplicateWideString(u"the password");
    // The type has to be set before setStringValue, which refuses a property of another type.
    source.type = stringValue;
    source.flags = 3;
    source.setStringValue(u"x");
    // The first sub-property also creates the collection, which starts out null.
    AddPropInfoUiControlType(&source, 4);
    DbProperty copy(&source);
    EXPECT_NE(copy.name, source.name);
    EXPECT_EQ(NameOf(&copy), u"Password");
    EXPECT_EQ(std::u16string(copy.description), u"the password");
    EXPECT_EQ(copy.type, 11u);
    EXPECT_EQ(copy.flags, 3u);
    EXPECT_NE(copy.value->payload, source.value->payload);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(copy.value->payload)), u"x");
    ASSERT_NE(copy.subProperties, nullptr);
    EXPECT_NE(copy.subProperties, source.subProperties);
    EXPECT_EQ(copy.subProperties->count, 1u);
}

// A setter that doesn't fit the property's type returns 11 and leaves the value as it was. One
// that fits also gives the value its type, so the boolean's value goes from 255 to 8.
TEST(DbProperty, TypedSettersCheckTheType)
{
    DbProperty boolean;
    boolean.type = booleanValue;
    EXPECT_EQ(boolean.setStringValue(u"text"), 11u);
    EXPECT_TRUE(boolean.value->isNull());
    // Any nonzero input is stored as 1, so the 5 doesn't survive.
    EXPECT_EQ(boolean.setBooleanValue(5), 0u);
    EXPECT_EQ(boolean.value->valueType, 8u);
    EXPECT_EQ(WordOf(boolean.value), 1);
    EXPECT_EQ(boolean.setBooleanValue(0), 0u);
    EXPECT_EQ(WordOf(boolean.value), 0);

    DbProperty text;
    text.type = stringValue;
    EXPECT_EQ(text.setBooleanValue(1), 11u);
    EXPECT_EQ(text.setStringValue(u"abc"), 0u);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(text.value->payload)), u"abc");

    DbProperty noValue;
    noValue.type = int32uValue;
    // With the value object removed, setValue has to create a new one before it can store the 8.
    delete noValue.value;
    noValue.value = nullptr;
    uint32_t n = 8;
    EXPECT_EQ(noValue.setValue(&n, 1), 0u);
    ASSERT_NE(noValue.value, nullptr);
    EXPECT_EQ(Uint32Of(noValue.value), 8u);
}

// "password" matches the display name of item 0 and the name of item 1. The answer 1 shows that
// all names are tried before any display name. Case is ignored, and an empty or null name finds
// nothing.
TEST(DbPropertyCollection, NamesWinOverDisplayNames)
{
    DbPropertyCollection c;
    Add(c, u"User", u"Password");
    Add(c, u"Password");
    const struct {
        const char16_t* name;
        int32_t index;
    } cases[] = {{u"password", 1}, {u"USER", 0}, {u"", -1}, {nullptr, -1}, {u"Nobody", -1}};
    for (const auto& k : cases) EXPECT_EQ(c.findIndex(k.name), k.index);

    DbPropertyCollection onlyDisplay;
    Add(onlyDisplay, u"A", u"Shown");
    // A property without a name can still be found by its display name.
    Add(onlyDisplay, nullptr, u"Other");
    EXPECT_EQ(onlyDisplay.findIndex(u"shown"), 0);
    EXPECT_EQ(onlyDisplay.findIndex(u"other"), 1);
}

TEST(DbPropertyCollection, NullSlotsArePassedOver)
{
    DbPropertyCollection c;
    Add(c, u"A");
    Add(c, u"B");
    delete c.items[0];
    c.items[0] = nullptr;
    EXPECT_EQ(c.findIndex(u"B"), 1);
    EXPECT_EQ(c.findIndex(u"A"), -1);
    // The copy keeps the count and puts a default property in the null slot, so later items keep
    // their index. appendAll treats null entries differently and leaves them out.
    DbPropertyCollection copy(&c);
    ASSERT_EQ(copy.count, 2u);
    ASSERT_NE(copy.items[0], nullptr);  // a default property
    EXPECT_EQ(copy.items[0]->name, nullptr);
}

// The tree is Server and Group, with Before and Database under Group.
TEST(DbPropertyCollection, FindPropertySearchesSubCollectionsUnlessTopLevelOnly)
{
    DbPropertyCollection c;
    Add(c, u"Server");
    Named group(u"Group");
    Named database(u"Database");
    Named before(u"Before");
    AddPropInfoSubProperty(&group, &before);
    AddPropInfoSubProperty(&group, &database);
    // The group goes in last because addProperty copies it; sub-properties attached afterwards
    // would not reach the collection.
    c.addProperty(&group);

    uint32_t index = 77;
    EXPECT_EQ(c.findProperty(u"Database", 1, &index), nullptr);
    // A failed top-level search resets the index to 0, while a failed deep search further down
    // leaves it at 77. The index therefore means something only when a property was returned.
    EXPECT_EQ(index, 0u);
    index = 77;
    DbProperty* found = c.findProperty(u"database", 0, &index);
    EXPECT_EQ(NameOf(found), u"Database");
    // The index counts within the collection that holds the match. Database is item 1 of the
    // group's sub-properties, although the group itself is also item 1 at the top.
    EXPECT_EQ(index, 1u);
    index = 77;
    EXPECT_EQ(c.findProperty(u"Missing", 0, &index), nullptr);
    EXPECT_EQ(index, 77u);
    // The result is the property's own value and not a copy, so the caller must not free it.
    EXPECT_EQ(c.findPropertyValue(u"Database", 0), found->value);
    EXPECT_EQ(c.findPropertyValue(u"Database", 1), nullptr);
    EXPECT_EQ(NameOf(c.findProperty(u"Server", 1, nullptr)), u"Server");
}

// The second name is tried only when the first finds nothing. A null or empty second name ends the
// search, and so does one that differs from the first only in case.
TEST(DbPropertyCollection, FindByNameTriesTheDisplayNameOnce)
{
    DbPropertyCollection c;
    Add(c, u"Data Source");
    Add(c, u"Location");
    EXPECT_EQ(NameOf(c.findByName(u"Server", u"location")), u"Location");
    EXPECT_EQ(NameOf(c.findByName(u"data source", nullptr)), u"Data Source");
    EXPECT_EQ(c.findByName(u"Server", u""), nullptr);
    EXPECT_EQ(c.findByName(u"Server", nullptr), nullptr);
    EXPECT_EQ(c.findByName(u"Server", u"SERVER"), nullptr);
}

TEST(DbPropertyCollection, AddPropertyCopiesAndEmptyValueBecomesUntyped)
{
    DbPropertyCollection c;
    Named source(u"Port", u"port number", int32uValue);
    // The stored copy drops this type because the value holds no data: the property keeps type 5,
    // but its value goes back to 255.
    source.value->valueType = int32uValue;  // empty, but typed
    source.flags = 2;
    ASSERT_EQ(c.addProperty(&source), 1);
    ASSERT_EQ(c.count, 1u);
    DbProperty* added = c.items[0];
    EXPECT_NE(added, &source);
    EXPECT_NE(added->name, source.name);
    EXPECT_EQ(added->type, 5u);
    EXPECT_EQ(added->flags, 2u);
    EXPECT_EQ(added->value->valueType, 255u);
    EXPECT_TRUE(added->value->isNull());

    uint32_t port = 5432;
    source.setValue(&port, 1);
    c.addProperty(&source);
    EXPECT_EQ(Uint32Of(c.items[1]->value), 5432u);
    // addProperty returns 1 for an item added and 0 for none, unlike the setters, where 0 means
    // success.
    EXPECT_EQ(c.addProperty(nullptr), 0);
    EXPECT_EQ(c.count, 2u);
}

TEST(DbPropertyCollection, AppendAllSkipsNullEntries)
{
    DbPropertyCollection source;
    Add(source, u"A");
    Add(source, u"B");
    delete source.items[0];
    source.items[0] = nullptr;
    DbPropertyCollection target;
    Add(target, u"T");
    EXPECT_EQ(target.appendAll(&source), 0u);
    // The null entry is left out, so T and B make 2 and not 3.
    ASSERT_EQ(target.count, 2u);
    EXPECT_EQ(NameOf(target.items[1]), u"B");
    EXPECT_EQ(target.appendAll(nullptr), 0u);
    target.clear();
    EXPECT_EQ(target.count, 0u);
    EXPECT_EQ(target.items, nullptr);
}

// The walk passes the context through untouched; here it is the address of the vector that gathers
// the names.
void Collect(DbProperty* p, void* context)
{
    static_cast<std::vector<std::u16string>*>(context)->push_back(NameOf(p));
}

// Without the key property the walk visits the items themselves. Once one item carries the key
// among its sub-properties, the items count as tabs and only the properties under the key are
// visited. First and Third have no such group, so they add nothing.
TEST(DbPropertyCollection, ForEachVisitsTabPropertiesInPlaceOfTheTabs)
{
    DbPropertyCollection plain;
    Add(plain, u"A");
    Add(plain, u"B");
    Add(plain, u"C");
    std::vector<std::u16string> seen;
    plain.forEachProperty(Collect, &seen, u"PropInfo_TabProperties");
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"A", u"B", u"C"}));

    DbPropertyCollection tabs;
    Add(tabs, u"First");
    Named tab(u"Second");
    Named key(u"PropInfo_TabProperties");
    for (const char16_t* name : {u"X", u"Y", u"Z"}) {
        Named grouped(name);
        AddPropInfoSubProperty(&key, &grouped);
    }
    // Built from the inside out, since each step stores a copy: first the key is filled, then it
    // goes into the tab, then the tab into the collection.
    AddPropInfoSubProperty(&tab, &key);
    tabs.addProperty(&tab);
    Add(tabs, u"Third");
    seen.clear();
    tabs.forEachProperty(Collect, &seen, u"PropInfo_TabProperties");
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"X", u"Y", u"Z"}));
}

// Each builder adds one sub-property with a fixed name, so four calls give four entries, and each
// is looked up by that name.
TEST(PropInfoBuilders, MetaPropertiesOfAProperty)
{
    Named p(u"Data Source");
    AddPropInfoUiControlType(&p, 3);
    AddPropInfoRequestHandler(&p, 9);
    AddPropInfoFileBrowseFilter(&p, u"All files|*|");
    AddPropInfoListValues(&p, {u"one", u"two"});
    ASSERT_NE(p.subProperties, nullptr);
    ASSERT_EQ(p.subProperties->count, 4u);

    const DbProperty* control = p.subProperties->findProperty(u"PropInfo_UiControlType", 1, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->type, 5u);
    EXPECT_EQ(Uint32Of(control->value), 3u);
    const DbProperty* handler = p.subProperties->findProperty(u"PropInfo_RequestHandler", 1, nullptr);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->flags, 0u);
    EXPECT_EQ(Uint32Of(handler->value), 9u);
    const DbProperty* filter = p.subProperties->findProperty(u"PropInfo_FileBrowseFilter", 1, nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->type, 11u);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(filter->value->payload)), u"All files|*|");
    const DbProperty* list = p.subProperties->findProperty(u"PropInfo_ListValues", 1, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type, 11u);
    // The property and its list value both carry the string type 11. The kind marks the value as a
    // list, and each entry is a single string value of its own.
    ASSERT_TRUE(list->value->hasMultipleValues());
    EXPECT_EQ(list->value->valueType, 11u);
    auto* values = static_cast<DbValueList*>(list->value->payload);
    ASSERT_EQ(values->count, 2u);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(values->values[1]->payload)), u"two");
    EXPECT_TRUE(values->values[0]->hasSingleValue());

    // A null sub-property is accepted with result 0 and adds nothing.
    EXPECT_EQ(AddPropInfoSubProperty(&p, nullptr), 0u);
    EXPECT_EQ(p.subProperties->count, 4u);
}

// An empty choice is still a list: the value has the list kind and a list object with count 0, so
// it can be told apart from a value that was never set.
TEST(PropInfoBuilders, EmptyListGivesAListOfNoValues)
{
    Named p(u"Provider");
    AddPropInfoListValues(&p, {});
    const DbProperty* list = p.subProperties->findProperty(u"PropInfo_ListValues", 1, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->value->hasMultipleValues());
    auto* values = static_cast<DbValueList*>(list->value->payload);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->count, 0u);
    EXPECT_EQ(values->values, nullptr);
}

// Checks the shape that the update entries share and returns the part that differs. An entry has
// no value of its own; it carries exactly two sub-properties, first the message number and then
// the new value. Callers must check the result for null.
const DbProperty* ToValueOf(const DbProperty* entry, uint32_t expectedMessage)
{
    EXPECT_EQ(entry->type, 255u);
    EXPECT_TRUE(entry->value->isNull());
    EXPECT_EQ(entry->displayName, nullptr);
    EXPECT_EQ(entry->description, nullptr);
    EXPECT_NE(entry->subProperties, nullptr);
    // A fatal assertion can't be used in a function that returns a value, so the null case has to
    // leave by hand before the collection is read.
    if (!entry->subProperties) return nullptr;
    EXPECT_EQ(entry->subProperties->count, 2u);
    const DbProperty* message = entry->subProperties->items[0];
    EXPECT_EQ(NameOf(message), u"PropInfo_UpdateMessageType");
    EXPECT_EQ(message->type, 5u);
    EXPECT_EQ(Uint32Of(message->value), expectedMessage);
    const DbProperty* toValue = entry->subProperties->items[1];
    EXPECT_EQ(NameOf(toValue), u"PropInfo_UpdateToValue");
    return toValue;
}

TEST(PropInfoBuilders, UpdateEntries)
{
    DbPropertyCollection answer;
    AddPropInfoUpdateList(&answer, u"Provider", {u"SQLite", u"MSDASQL"});
    AddPropInfoUpdateBoolean2(&answer, u"a", 1);
    AddPropInfoUpdateBoolean(&answer, u"b", 0);
    AddPropInfoUpdateBoolean4(&answer, u"c", 7);
    Named page(u"Connection Information");
    AddPropInfoUpdateProperties(&answer, u"d", &page);
    AddPropInfoUpdateBoolean7(&answer, u"e");
    ASSERT_EQ(answer.count, 6u);

    const DbProperty* list = ToValueOf(answer.items[0], 1);
    EXPECT_EQ(NameOf(answer.items[0]), u"Provider");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type, 11u);
    ASSERT_TRUE(list->value->hasMultipleValues());
    EXPECT_EQ(static_cast<DbValueList*>(list->value->payload)->count, 2u);

    // Each row gives the entry's position, its message number and the stored word. Position 4 is
    // missing because it holds the properties entry, checked below. The 7 passed to
    // AddPropInfoUpdateBoolean4 is stored as 1, and AddPropInfoUpdateBoolean7, which takes no
    // value, also stores 1.
    const struct {
        uint32_t index, message;
        uint16_t word;
    } booleans[] = {{1, 2, 1}, {2, 3, 0}, {3, 4, 1}, {5, 7, 1}};
    for (const auto& b : booleans) {
        SCOPED_TRACE(b.index);
        const DbProperty* toValue = ToValueOf(answer.items[b.index], b.message);
        ASSERT_NE(toValue, nullptr);
        EXPECT_EQ(toValue->type, 8u);
        EXPECT_EQ(WordOf(toValue->value), b.word);
    }

    // Here the new value is only a carrier: it's typed as a boolean but empty, and a copy of the
    // page hangs below it as its single sub-property.
    const DbProperty* carrier = ToValueOf(answer.items[4], 6);
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->type, 8u);
    EXPECT_TRUE(carrier->value->isNull());
    ASSERT_NE(carrier->subProperties, nullptr);
    ASSERT_EQ(carrier->subProperties->count, 1u);
    EXPECT_EQ(NameOf(carrier->subProperties->items[0]), u"Connection Information");
    EXPECT_NE(carrier->subProperties->items[0], &page);
}

}  // namespace
