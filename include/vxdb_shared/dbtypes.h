// Value-type codes and the date-time record shared with hosts.
#pragma once

#include "win32/wintypes.h"

#ifndef __cplusplus
typedef struct DbDateTime DbDateTime;
#endif

// Every value the driver holds or exchanges is data tagged with one of these
// codes. 12 is not used; like any code not listed, it is foreign to every
// value routine.
enum DbValueType VX_ENUM_BASE(uint32_t) {
    int8sValue = 0,
    int8uValue = 1,
    int16sValue = 2,
    int16uValue = 3,
    int32sValue = 4,
    int32uValue = 5,
    numberValue = 6,    // IEEE 754 double
    currencyValue = 7,  // int64, the amount times 10000
    booleanValue = 8,   // u16, 0 false; the driver writes 1 for true
    dateValue = 9,      // DbDateTime
    timeValue = 10,     // DbDateTime
    stringValue = 11,   // NUL-terminated wide string
    memoValue = 13,     // as stringValue
    blobValue = 14,     // 8-byte slot holding a global-memory handle
    datetimeValue = 15, // DbDateTime
    decimalValue = 16,  // 16-byte DECIMAL
    int64sValue = 17,
    int64uValue = 18,
    opaque64Value = 100,   // 8 bytes, converted as a signed 64-bit integer
    interfaceValue = 101,  // 8-byte slot holding an IUnknown pointer or null
    sameAsInputValue = 250,
    unknownValue = 255,
};

// The data of dateValue, timeValue and datetimeValue.
struct DbDateTime {
    int32_t julianDay;     // -1: no date
    int32_t secondsOfDay;  // 0 to 86399; -1: no time
    uint32_t nanoseconds;  // 0 to 999999999
};
static_assert(sizeof(DbDateTime) == 12);
static_assert(offsetof(DbDateTime, julianDay) == 0);
static_assert(offsetof(DbDateTime, secondsOfDay) == 4);
static_assert(offsetof(DbDateTime, nanoseconds) == 8);
