// Connection strings and identifiers as the ADO layer reads and writes them.
#pragma once

#include <string>
#include <string_view>

#include "adodb/provider.h"

namespace adocore {

// Splits "key=value;key='it''s';key=\"a;b\"" into keys. Keys and unquoted
// values are trimmed; a value in single or double quotes keeps what is inside
// with the doubled quote undone; braces keep ";" inside them ({...} stays in
// the value for ODBC). Empty segments are skipped. Throws EngineError
// (adErrInvalidArgument) for an unclosed quote or a segment without "=".
dbprov::ConnectionKeys ParseConnectionString(std::u16string_view text);

// Writes keys back: a value that would not read back as itself is put in
// double quotes (or single quotes when it holds a double quote), the quote
// doubled inside.
std::u16string FormatConnectionString(const dbprov::ConnectionKeys& keys);

// True for the keys whose values are secrets ("Password", "Pwd").
bool IsPasswordKey(std::u16string_view key);

// An ODBC connection string (as Extended Properties carry it) without its
// password attributes; the other attributes are kept as they were written,
// braced values whole.
std::u16string WithoutPasswordAttributes(std::u16string_view text);

// A table name of adCmdTable/adCmdTableDirect as a quoted identifier: each
// dotted part (a part already in the quotes counts as one) in quote/suffix,
// the suffix doubled inside. Throws EngineError(adErrInvalidArgument) for an
// empty name, an empty part or an unclosed quoted part.
std::u16string QuoteTableName(std::u16string_view name, std::u16string_view quote, std::u16string_view quoteSuffix,
                              std::u16string_view separator);

}  // namespace adocore
