// Output forms shared by the verbs: CSV rows and aligned text tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/wintypes.h"

namespace vxdb {

// One CSV line on stdout; cells with a comma, quote or line break are quoted,
// and so is an empty text. A cell whose `nulls` entry is true is a null and
// prints as nothing.
void PrintCsvRow(const std::vector<std::string>& cells, const std::vector<bool>& nulls = {});

// The header, a rule, the rows in aligned columns (by their width on a
// terminal, with line breaks and tabs in a cell shown as \n, \r and \t) and
// "(N nouns)". Needs a UTF-8 LC_CTYPE for the widths (see UseUtf8Ctype).
void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                const char* noun);

// Sets a UTF-8 LC_CTYPE (C.UTF-8, else the environment's), which the widths
// of PrintTable read.
void UseUtf8Ctype();

// A status with its name: "303 (DbErr_RowsetFailed)", or the bare number for
// a code without one.
std::string StatusText(uint32_t status);

// A driver text as UTF-8; null is empty.
std::string Utf8(const WCHAR* text);

// The name of a table-type code, or its number.
std::string TableTypeName(uint32_t type);

// The name of a value-type code ("stringValue"), or "value type N" for a code
// without one.
std::string ValueTypeText(uint32_t valueType);
// A field size in bytes ("20 bytes"); 4294967295 (a size of -1) is "no size limit".
std::string FieldSizeText(uint32_t nBytes);
// A field's type and size as one text: "stringValue, 20 bytes".
std::string FieldTypeText(uint32_t valueType, uint32_t nBytes);

}  // namespace vxdb
