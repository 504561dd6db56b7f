/*
 * Creates, deep-copies and frees a property together with the texts, value and nested collection
 * it owns. The typed setters check the declared type and then go through setValue, which stamps
 * that type on the value.
 */
#include "vxdb_shared/dbproperty.h"

#include <new>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"

DbProperty::DbProperty()
    : size(sizeof(DbProperty)),
      reserved_(0),
      name(nullptr),
      displayName(nullptr),
      description(nullptr),
      type(unknownValue),
      reserved1_(0),
      value(new (std::nothrow) DbValue(unknownValue)),
      flags(0),
      reserved2_(0),
      subProperties(nullptr)
{
    DB_ASSERT(value != nullptr, "value != NULL");
}

DbProperty::DbProperty(const DbProperty* other) : DbProperty()
{
    if (!other) return;
    name = duplicateWideString(other->name);
    displayName = duplicateWideString(other->displayName);
    description = duplicateWideString(other->description);
    type = other->type;
    flags = other->flags;
    if (value && other->value) value->copyFrom(other->value);
    if (other->subProperties) subProperties = new (std::nothrow) DbPropertyCollection(other->subProperties);
}

DbProperty::~DbProperty()
{
    delete[] name;
    delete[] displayName;
    delete[] description;
    delete value;
    delete subProperties;
}

uint32_t DbProperty::setValue(void* data, uint16_t copy)
{
    // The constructor allocates without throwing, so the value object may be missing. A second
    // attempt is made here, and 10 reports that it failed too.
    if (!value) {
        DB_ASSERT_FAILED("FALSE");
        value = new (std::nothrow) DbValue(unknownValue);
        if (!value) return 10;
    }
    value->setValue(type, data, copy);
    return 0;
}

uint32_t DbProperty::setStringValue(const WCHAR* text)
{
    if (type != stringValue) {
        DB_ASSERT_FAILED("false");
        return 11;
    }
    return setValue(const_cast<WCHAR*>(text), 1);
}

uint32_t DbProperty::setBooleanValue(uint8_t flag)
{
    if (type != booleanValue) {
        DB_ASSERT_FAILED("false");
        return 11;
    }
    // booleanValue data is two bytes wide, so the flag becomes a word, and 5 is stored as 1. The
    // word is a local, hence the copy.
    uint16_t word = flag ? 1 : 0;
    return setValue(&word, 1);
}
