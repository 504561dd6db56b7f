// Output forms shared by the verbs: CSV rows and aligned text tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/wintypes.h"

namespace vxdb {

// One CSV line on stdout; cells with a comma, quote or line break are quoted.
void PrintCsvRow(const std::vector<std::string>& cells);

// The header, a rule, the rows in aligned columns and "(N nouns)".
void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                const char* noun);

// A driver text as UTF-8; null is empty.
std::string Utf8(const WCHAR* text);

// The name of a table-type code, or its number.
std::string TableTypeName(uint32_t type);

}  // namespace vxdb
