// Named, typed properties and their collections: logon properties, the logon
// dialog's pages and controls, per-table properties. Both records are owned
// deeply: a property its three strings, its value and its sub-collection; a
// collection its array and every property in it.
#pragma once

#include "win32/wintypes.h"

#include "vxdb_shared/dbvalue.h"

#ifndef __cplusplus
typedef struct DbPropertyCollection DbPropertyCollection;
typedef struct DbProperty DbProperty;
#endif

struct DbPropertyCollection;

struct DbProperty {
    uint32_t size;
    uint32_t reserved_;
    WCHAR* name;
    WCHAR* displayName;  // searched after every name
    WCHAR* description;
    uint32_t type;       // value type of the value
    uint32_t reserved1_;
    DbValue* value;
    uint32_t flags;
    uint32_t reserved2_;
    DbPropertyCollection* subProperties;  // or null

#ifdef __cplusplus
    DbProperty();
    // Deep copy; a null source gives a default property.
    explicit DbProperty(const DbProperty* other);
    DbProperty(const DbProperty&) = delete;
    DbProperty& operator=(const DbProperty&) = delete;
    ~DbProperty();

    // 0, or 10 when a missing value cannot be made.
    uint32_t setValue(void* data, uint16_t copy);
    // Only for a property of type stringValue, else 11.
    uint32_t setStringValue(const WCHAR* text);
    // Only for a property of type booleanValue, else 11; stores 1 or 0.
    uint32_t setBooleanValue(uint8_t flag);
#endif
};
static_assert(sizeof(DbProperty) == 64);
static_assert(offsetof(DbProperty, size) == 0);
static_assert(offsetof(DbProperty, name) == 8);
static_assert(offsetof(DbProperty, displayName) == 16);
static_assert(offsetof(DbProperty, description) == 24);
static_assert(offsetof(DbProperty, type) == 32);
static_assert(offsetof(DbProperty, value) == 40);
static_assert(offsetof(DbProperty, flags) == 48);
static_assert(offsetof(DbProperty, subProperties) == 56);

typedef void (*DbPropertyCallback)(DbProperty* property, void* context);

struct DbPropertyCollection {
    uint32_t size;
    uint32_t count;
    DbProperty** items;  // count entries; null when empty

#ifdef __cplusplus
    DbPropertyCollection();
    // Deep copy; a null or empty source gives an empty collection.
    explicit DbPropertyCollection(const DbPropertyCollection* other);
    DbPropertyCollection(const DbPropertyCollection&) = delete;
    DbPropertyCollection& operator=(const DbPropertyCollection&) = delete;
    ~DbPropertyCollection();

    // Names win over display names; -1 when absent or for a null or empty name.
    int32_t findIndex(const WCHAR* name) const;
    // Searches sub-collections depth first unless topLevelOnly is set.
    DbProperty* findProperty(const WCHAR* name, uint16_t topLevelOnly, uint32_t* index) const;
    DbValue* findPropertyValue(const WCHAR* name, uint16_t topLevelOnly) const;
    // By name, then by the display name when it is another text.
    DbProperty* findByName(const WCHAR* name, const WCHAR* displayName) const;
    // Appends a deep copy; 1 appended, 0 not (the collection is then unchanged).
    uint16_t addProperty(const DbProperty* property);
    uint32_t appendAll(const DbPropertyCollection* other);
    void clear();
    // Visits the properties grouped under the key meta-property of any
    // property, or, when no property has one, the collection's own properties.
    void forEachProperty(DbPropertyCallback callback, void* context, const WCHAR* keyName) const;
#endif
};
static_assert(sizeof(DbPropertyCollection) == 16);
static_assert(offsetof(DbPropertyCollection, size) == 0);
static_assert(offsetof(DbPropertyCollection, count) == 4);
static_assert(offsetof(DbPropertyCollection, items) == 8);
