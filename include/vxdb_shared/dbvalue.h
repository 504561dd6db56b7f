// The value record the driver and the host exchange, with its range and list
// payloads. A value owns its payload and everything under it; copies are deep.
#pragma once

#ifdef __cplusplus
#include "tamlib/SWCharString.h"
#endif
#include "vxdb_shared/dbtypes.h"
#include "win32/wintypes.h"

#ifndef __cplusplus
typedef struct DbFieldInfo DbFieldInfo;
typedef struct DbParameterInfo DbParameterInfo;
typedef struct DbRange DbRange;
typedef struct DbValueList DbValueList;
typedef struct DbValue DbValue;
#endif

struct DbFieldInfo;
struct DbParameterInfo;
struct DbRange;
struct DbValueList;

enum DbValueKind VX_ENUM_BASE(uint32_t) {
    DbValueKind_Empty = 0,
    DbValueKind_Single = 1,          // payload: the value's data
    DbValueKind_Range = 2,           // payload: a DbRange
    DbValueKind_List = 3,            // payload: a DbValueList
    DbValueKind_FieldReference = 4,  // payload: a DbFieldInfo
    DbValueKind_ParameterReference = 5,  // payload: a DbParameterInfo
};

struct DbValue {
    uint32_t size;
    uint32_t valueKind;
    uint32_t valueType;
    uint32_t reserved_;
    void* payload;

#ifdef __cplusplus
    explicit DbValue(uint32_t valueType = unknownValue);
    // Kind 1 when data is given. With copy set the data is duplicated, else the
    // value takes over the buffer, which must be allocated as value data is.
    DbValue(uint32_t valueType, void* data, uint16_t copy);
    DbValue(const DbValue& other);
    DbValue& operator=(const DbValue&) = delete;
    ~DbValue();

    bool hasSingleValue() const { return valueKind == DbValueKind_Single; }
    bool hasRangeValue() const { return valueKind == DbValueKind_Range; }
    bool hasMultipleValues() const { return valueKind == DbValueKind_List; }
    bool isNull() const { return valueKind == DbValueKind_Empty || payload == nullptr; }

    // Frees the payload; the type stays.
    void clear();
    void setValue(uint32_t valueType, void* data, uint16_t copy);
    // 0, 10 out of memory (the value is then empty) or 11 for a foreign kind.
    uint32_t copyFrom(const DbValue* other);
    // A single value as a boolean (1 or 0), converted when of another type;
    // the default when there is none or it does not convert.
    uint8_t getBooleanValue(uint8_t defaultValue) const;
    // A single value as text, converted when of another type; empty otherwise.
    TamLib500::SWCharString getStringValue() const;
#endif
};
static_assert(sizeof(DbValue) == 24);
static_assert(offsetof(DbValue, size) == 0);
static_assert(offsetof(DbValue, valueKind) == 4);
static_assert(offsetof(DbValue, valueType) == 8);
static_assert(offsetof(DbValue, payload) == 16);

struct DbRange {
    uint32_t size;
    uint32_t reserved0_;
    DbValue* startValue;
    uint16_t includeStart;
    uint16_t reserved1_[3];
    DbValue* endValue;
    uint16_t includeEnd;
    uint16_t reserved2_[3];

#ifdef __cplusplus
    // Copies of the given ends; a missing end becomes an empty value of the type.
    DbRange(uint32_t valueType, const DbValue* start, uint16_t includeStart, const DbValue* end,
            uint16_t includeEnd);
    DbRange(const DbRange&) = delete;
    DbRange& operator=(const DbRange&) = delete;
    ~DbRange();
#endif
};
static_assert(sizeof(DbRange) == 40);
static_assert(offsetof(DbRange, size) == 0);
static_assert(offsetof(DbRange, startValue) == 8);
static_assert(offsetof(DbRange, includeStart) == 16);
static_assert(offsetof(DbRange, endValue) == 24);
static_assert(offsetof(DbRange, includeEnd) == 32);

struct DbValueList {
    uint32_t size;
    uint32_t count;
    DbValue** values;  // count entries; null when count is 0

#ifdef __cplusplus
    DbValueList();
    DbValueList(const DbValueList&) = delete;
    DbValueList& operator=(const DbValueList&) = delete;
    // Replaces the entries by `count` null entries; false when out of memory
    // (the list is then empty).
    bool allocateValues(uint32_t count);
    // Destroys every value (null entries are skipped) and the array.
    ~DbValueList();
#endif
};
static_assert(sizeof(DbValueList) == 16);
static_assert(offsetof(DbValueList, size) == 0);
static_assert(offsetof(DbValueList, count) == 4);
static_assert(offsetof(DbValueList, values) == 8);
