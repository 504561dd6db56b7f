// How SQLite's declared column types and stored values map to ADO's types.
#pragma once

#include <cstdint>
#include <string_view>

#include "adodb/adoenums.h"

namespace VxSqlite {

// Column description in ADO's terms. Sizes are in characters for text, bytes
// for binary data and the value's size for fixed types.
struct SqliteColumnType {
    DataTypeEnum dataType = adEmpty;  // adEmpty when the declaration names no type
    uint32_t definedSize = 0;
    uint8_t precision = 0;
    uint8_t scale = 0;
    bool isLong = false;
};

// Size reported for text and binary columns without a length.
constexpr uint32_t SQLITE_LONG_TEXT_SIZE = 0x3FFFFFFF;
constexpr uint32_t SQLITE_LONG_BINARY_SIZE = 0x7FFFFFFF;

// Compares as the engine compares names: ASCII letters without case.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);
// The name with its ASCII letters in upper case: equal for names that compare equal.
std::string FoldedName(std::string_view name);

// The type of a column from its declaration ("VARCHAR(20)", "NUMERIC(10,2)").
// An empty declaration gives adEmpty: the column is typed by its values.
SqliteColumnType TypeFromDeclaration(std::string_view declaration);

// The type of an expression column from the storage class of its first value
// (SQLITE_INTEGER, ...; SQLITE_NULL and no row give long text).
SqliteColumnType TypeFromStorage(int storageClass);

// A date, time or both as read from text or a Julian day number.
struct SqliteDateTime {
    int32_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint32_t fraction = 0;  // nanoseconds
};

// Parses the ISO forms SQLite's date functions write and read:
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (or "T" between), "HH:MM[:SS[.fff]]",
// a time with an optional "Z" or "+HH:MM"/"-HH:MM" suffix, which turns it into
// UTC as those functions do (a time alone wraps around midnight).
// A time alone leaves the date at zero. False for anything else, including
// impossible dates such as 2023-02-29.
bool ParseIsoDateTime(std::string_view text, SqliteDateTime& out, bool* hasDate = nullptr,
                      bool* hasTime = nullptr);

// A Julian day number (how SQLite's date functions read a number) as a date and time.
bool JulianDayToDateTime(double julianDay, SqliteDateTime& out);

// OLE Automation dates: days since 30 Dec 1899, the time as a fraction that
// counts away from zero for days before it (-1.5 is 29 Dec 1899 12:00).
double ToOleDate(const SqliteDateTime& value);
// False for values outside years 1 to 9999 and for NaN. Milliseconds are kept.
bool FromOleDate(double date, SqliteDateTime& out);

}  // namespace VxSqlite
