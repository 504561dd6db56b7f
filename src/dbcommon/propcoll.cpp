/*
 * Keeps an array of properties it owns, searches it by name, and builds PropInfo properties as
 * nested entries in such arrays. Adding is by deep copy, so the builders fill a local property,
 * attach it and let it go out of scope. An update entry holds a PropInfo_UpdateMessageType and a
 * PropInfo_UpdateToValue sub-property and is itself appended to the collection.
 */
#include "dbcommon/propcoll.h"

#include <new>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"

namespace {

enum DbUpdateMessageType : uint32_t {
    DbUpdateMessageType_List = 1,
    DbUpdateMessageType_Boolean2 = 2,
    DbUpdateMessageType_Boolean3 = 3,
    DbUpdateMessageType_Boolean4 = 4,
    DbUpdateMessageType_Properties = 6,
    DbUpdateMessageType_Boolean7 = 7,
};

bool NamesEqual(const WCHAR* a, const WCHAR* b)
{
    return TamLib500::CompareNoCase(a, b) == 0;
}

// A meta-property to be copied into its owner: name, type and a copy of data.
struct LocalProperty : DbProperty {
    // The type is set here because the setters depend on it: setValue stamps it on the value, and
    // the text and boolean setters refuse a property of another type.
    LocalProperty(const WCHAR* propertyName, uint32_t valueType)
    {
        name = duplicateWideString(propertyName);
        type = valueType;
    }
};

// A list (kind 3) of single text values, in order.
void SetTextList(DbValue* value, const DbTextList& texts)
{
    if (!value) return;
    value->clear();
    // Set after clear, which needs the old type to free the old payload.
    value->valueType = stringValue;
    auto* list = new (std::nothrow) DbValueList;
    if (!list) return;
    // Attached before it is filled, so a list that stays incomplete is still freed with the value.
    value->valueKind = DbValueKind_List;
    value->payload = list;
    if (!list->allocateValues(static_cast<uint32_t>(texts.size()))) return;
    for (uint32_t i = 0; i < list->count; ++i) {
        list->values[i] = new (std::nothrow) DbValue(stringValue, const_cast<WCHAR*>(texts[i].c_str()), 1);
    }
}

uint32_t AddUint32SubProperty(DbProperty* property, const WCHAR* name, uint32_t number)
{
    LocalProperty meta(name, int32uValue);
    meta.setValue(&number, 1);
    return AddPropInfoSubProperty(property, &meta);
}

// Appends an update entry whose value to update to is `toValue`.
void AddUpdateEntry(DbPropertyCollection* collection, const WCHAR* entryName, uint32_t messageType,
                    const DbProperty& toValue)
{
    if (!collection) return;
    // The entry itself carries no value, hence unknownValue; its content is the two
    // sub-properties. If their collection cannot be created, nothing is appended.
    LocalProperty entry(entryName, unknownValue);
    if (AddUint32SubProperty(&entry, u"PropInfo_UpdateMessageType", messageType) != 0) return;
    if (AddPropInfoSubProperty(&entry, &toValue) != 0) return;
    collection->addProperty(&entry);
}

void AddUpdateBoolean(DbPropertyCollection* collection, const WCHAR* entryName, uint32_t messageType, uint8_t flag)
{
    LocalProperty toValue(u"PropInfo_UpdateToValue", booleanValue);
    toValue.setBooleanValue(flag);
    AddUpdateEntry(collection, entryName, messageType, toValue);
}

}  // namespace

DbPropertyCollection::DbPropertyCollection() : size(sizeof(DbPropertyCollection)), count(0), items(nullptr) {}

DbPropertyCollection::DbPropertyCollection(const DbPropertyCollection* other) : DbPropertyCollection()
{
    if (!other || other->count == 0 || !other->items) return;
    items = new (std::nothrow) DbProperty*[other->count]();
    if (!items) return;
    count = other->count;
    // DbProperty accepts a null source, so a missing entry becomes a default property instead of a
    // gap.
    for (uint32_t i = 0; i < count; ++i) items[i] = new (std::nothrow) DbProperty(other->items[i]);
}

DbPropertyCollection::~DbPropertyCollection()
{
    clear();
}

void DbPropertyCollection::clear()
{
    for (uint32_t i = 0; items && i < count; ++i) delete items[i];
    delete[] items;
    items = nullptr;
    count = 0;
}

// Searches this level only, ignoring case, and returns -1 for a miss or a null or empty name. A
// match on name wins over one on displayName wherever it stands: if entry 0 has the display name
// "Server" and entry 1 the name "Server", the answer is 1.
int32_t DbPropertyCollection::findIndex(const WCHAR* name) const
{
    if (!name || !*name || !items) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        const DbProperty* prop = items[i];
        if (!prop) {
            DB_ASSERT_FAILED("prop != NULL");
            continue;
        }
        if (prop->name && NamesEqual(prop->name, name)) return static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const DbProperty* prop = items[i];
        if (prop && prop->displayName && NamesEqual(prop->displayName, name)) return static_cast<int32_t>(i);
    }
    return -1;
}

// This level is searched completely before the nested ones, which follow in order and in depth.
// index receives the position in the collection that directly holds the result, not in this one.
// On a miss it is set to 0 in a top-level search and left as it was otherwise.
DbProperty* DbPropertyCollection::findProperty(const WCHAR* name, uint16_t topLevelOnly, uint32_t* index) const
{
    const int32_t found = findIndex(name);
    if (found >= 0) {
        if (index) *index = static_cast<uint32_t>(found);
        return items[found];
    }
    if (topLevelOnly) {
        if (index) *index = 0;
        return nullptr;
    }
    for (uint32_t i = 0; items && i < count; ++i) {
        if (!items[i] || !items[i]->subProperties) continue;
        if (DbProperty* sub = items[i]->subProperties->findProperty(name, 0, index)) return sub;
    }
    return nullptr;
}

DbValue* DbPropertyCollection::findPropertyValue(const WCHAR* name, uint16_t topLevelOnly) const
{
    const DbProperty* prop = findProperty(name, topLevelOnly, nullptr);
    return prop ? prop->value : nullptr;
}

DbProperty* DbPropertyCollection::findByName(const WCHAR* name, const WCHAR* displayName) const
{
    int32_t found = findIndex(name);
    if (found < 0) {
        if (!displayName || !*displayName) return nullptr;
        // Skipped when both keys are equal ignoring case, since the first search has already
        // matched that key against both name and displayName.
        if (name && NamesEqual(displayName, name)) return nullptr;
        found = findIndex(displayName);
    }
    return found >= 0 ? items[found] : nullptr;
}

// Returns 1 once an entry is appended, and 0 for a null property or when memory runs out before
// that. Growing replaces only the array of pointers, so pointers to existing DbProperty objects
// stay valid while pointers into items do not.
uint16_t DbPropertyCollection::addProperty(const DbProperty* property)
{
    if (!property) return 0;
    auto* added = new (std::nothrow) DbProperty;
    if (!added) return 0;
    auto* grown = new (std::nothrow) DbProperty*[count + 1];
    if (!grown) {
        delete added;
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) grown[i] = items[i];
    grown[count] = added;
    delete[] items;
    items = grown;
    ++count;

    added->name = duplicateWideString(property->name);
    added->displayName = duplicateWideString(property->displayName);
    added->description = duplicateWideString(property->description);
    added->type = property->type;
    added->flags = property->flags;
    if (property->subProperties)
        added->subProperties = new (std::nothrow) DbPropertyCollection(property->subProperties);
    // An empty value is not copied, so the new entry's value keeps unknownValue; the property's
    // own type is carried over above.
    const DbValue* value = property->value;
    if (added->value && value && value->valueKind != DbValueKind_Empty && value->payload)
        added->value->copyFrom(value);
    return 1;
}

uint32_t DbPropertyCollection::appendAll(const DbPropertyCollection* other)
{
    for (uint32_t i = 0; other && other->items && i < other->count; ++i) {
        if (!other->items[i]) {
            DB_ASSERT_FAILED("prop != NULL");
            continue;
        }
        addProperty(other->items[i]);
    }
    return 0;
}

// Looks below each entry for keyName and calls back for the properties nested under it. Only if no
// entry has such a key with a sub-collection are the top-level entries passed instead, which is
// also what a null keyName leads to.
void DbPropertyCollection::forEachProperty(DbPropertyCallback callback, void* context, const WCHAR* keyName) const
{
    if (!callback || !items) return;
    bool keyFound = false;
    for (uint32_t i = 0; i < count; ++i) {
        const DbProperty* prop = items[i];
        if (!prop) {
            DB_ASSERT_FAILED("prop != NULL");
            continue;
        }
        if (!prop->subProperties) continue;
        const DbProperty* key = prop->subProperties->findProperty(keyName, 0, nullptr);
        if (!key || !key->subProperties) continue;
        // Set even when the group turns out empty, so an empty group yields no callbacks rather
        // than the top-level ones.
        keyFound = true;
        const DbPropertyCollection* group = key->subProperties;
        for (uint32_t j = 0; group->items && j < group->count; ++j) {
            if (!group->items[j]) {
                DB_ASSERT_FAILED("property != NULL");
                continue;
            }
            callback(group->items[j], context);
        }
    }
    if (keyFound) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i]) callback(items[i], context);
    }
}

uint32_t AddPropInfoSubProperty(DbProperty* property, const DbProperty* metaProperty)
{
    // Having nothing to add counts as success; 10 means the sub-collection could not be created.
    if (!property || !metaProperty) return 0;
    if (!property->subProperties) {
        property->subProperties = new (std::nothrow) DbPropertyCollection;
        if (!property->subProperties) return 10;
    }
    property->subProperties->addProperty(metaProperty);
    return 0;
}

void AddPropInfoUiControlType(DbProperty* property, uint32_t controlType)
{
    AddUint32SubProperty(property, u"PropInfo_UiControlType", controlType);
}

void AddPropInfoRequestHandler(DbProperty* property, uint32_t handler)
{
    AddUint32SubProperty(property, u"PropInfo_RequestHandler", handler);
}

void AddPropInfoFileBrowseFilter(DbProperty* property, const WCHAR* filter)
{
    LocalProperty meta(u"PropInfo_FileBrowseFilter", stringValue);
    meta.setStringValue(filter);
    AddPropInfoSubProperty(property, &meta);
}

void AddPropInfoListValues(DbProperty* property, const DbTextList& values)
{
    LocalProperty meta(u"PropInfo_ListValues", stringValue);
    // setValue makes single values only, so the list is built directly in the value object.
    SetTextList(meta.value, values);
    AddPropInfoSubProperty(property, &meta);
}

void AddPropInfoUpdateList(DbPropertyCollection* collection, const WCHAR* entryName, const DbTextList& values)
{
    LocalProperty toValue(u"PropInfo_UpdateToValue", stringValue);
    SetTextList(toValue.value, values);
    AddUpdateEntry(collection, entryName, DbUpdateMessageType_List, toValue);
}

void AddPropInfoUpdateBoolean2(DbPropertyCollection* collection, const WCHAR* entryName, uint8_t flag)
{
    AddUpdateBoolean(collection, entryName, DbUpdateMessageType_Boolean2, flag);
}

void AddPropInfoUpdateBoolean(DbPropertyCollection* collection, const WCHAR* entryName, uint8_t flag)
{
    AddUpdateBoolean(collection, entryName, DbUpdateMessageType_Boolean3, flag);
}

void AddPropInfoUpdateBoolean4(DbPropertyCollection* collection, const WCHAR* entryName, uint8_t flag)
{
    AddUpdateBoolean(collection, entryName, DbUpdateMessageType_Boolean4, flag);
}

void AddPropInfoUpdateProperties(DbPropertyCollection* collection, const WCHAR* entryName, const DbProperty* property)
{
    // The value stays empty: the property travels as a sub-property of the update value. A null
    // property is accepted and gives an entry without one.
    LocalProperty toValue(u"PropInfo_UpdateToValue", booleanValue);
    if (AddPropInfoSubProperty(&toValue, property) != 0) return;
    AddUpdateEntry(collection, entryName, DbUpdateMessageType_Properties, toValue);
}

void AddPropInfoUpdateBoolean7(DbPropertyCollection* collection, const WCHAR* entryName)
{
    AddUpdateBoolean(collection, entryName, DbUpdateMessageType_Boolean7, 1);
}
