// Text conversions between UTF-16 (interface text) and UTF-8 (the file system,
// SQLite, narrow ODBC), and locale-independent case folding.
#pragma once

#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace TamLib500 {

// Invalid sequences become U+FFFD; conversion never fails.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// Appends the converted text to `out`, reusing its capacity.
void AppendFromUtf8(std::string_view text, std::u16string& out);

// Simple one-to-one case mapping for Latin, Greek and Cyrillic letters; other
// characters map to themselves. Independent of the process locale.
WCHAR ToUpperChar(WCHAR c);
WCHAR ToLowerChar(WCHAR c);

// Compares ignoring case: negative, 0 or positive.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// `text` between `open` and `close`, every `close` inside doubled, so that the
// quoted text cannot end early: names, SQL texts and connection-string values.
std::u16string QuoteDoubling(std::u16string_view text, WCHAR open, WCHAR close);

// Length of a NUL-terminated wide text; 0 for null.
size_t WideLength(const WCHAR* text);

}  // namespace TamLib500
