// Conversions between ODBC's value structs and the forms the ADO layer carries.
#pragma once

#include <optional>
#include <string_view>

#include "com/comtypes.h"
#include "msdasql/odbcinc.h"

namespace msdasql {

// OLE Automation DATE of a calendar date and time of day.
DATE OleDateFromParts(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds);
// The parts of an OLE Automation DATE, to the millisecond.
SQL_TIMESTAMP_STRUCT PartsFromOleDate(DATE value);

// A decimal text ("-123.45", "1e3") as DECIMAL; nullopt when it is not a
// number or needs more than 96 bits.
std::optional<DECIMAL> ParseDecimal(std::u16string_view text);
// The text of a DECIMAL, as an ODBC driver takes it.
std::u16string DecimalText(const DECIMAL& value);
// A GUID written with or without braces: 8-4-4-4-12 hex digits.
std::optional<GUID> ParseGuid(std::u16string_view text);
std::u16string GuidText(const GUID& value);

}  // namespace msdasql
