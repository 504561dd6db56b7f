// ODBC connection strings: parsing, safe building, and what the named driver
// can take (wide or narrow text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msdasql {

struct OdbcAttribute {
    std::u16string key;
    std::u16string value;
};

// Splits "KEY=value;KEY={va;lue}" into its attributes; braces are removed and
// "}}" inside braces becomes "}". Empty segments are skipped.
std::vector<OdbcAttribute> ParseOdbcConnectString(std::u16string_view text);

// The value of `key` (ignoring case), or null.
const std::u16string* FindOdbcAttribute(const std::vector<OdbcAttribute>& attributes, std::u16string_view key);

// Appends "key=value;", bracing the value when it holds characters that would
// otherwise end it or start another attribute.
void AppendOdbcAttribute(std::u16string& out, std::u16string_view key, std::u16string_view value);

// What an OLE DB style logon hands the ODBC provider.
struct OdbcLogon {
    std::u16string dataSource;          // DSN
    std::u16string userId;
    std::u16string password;
    std::u16string initialCatalog;      // DATABASE
    std::u16string extendedProperties;  // a complete ODBC connection string, or part of one
};

// The ODBC connection string for a logon: the extended properties first, then
// DSN, UID, PWD and DATABASE from the logon's own keys where the extended
// properties do not already give them. Values are braced, never pasted raw.
std::u16string BuildOdbcConnectString(const OdbcLogon& logon);

// Whether the driver that a connection string names (by DRIVER or through its
// DSN) has wide-character entry points. Unknown drivers count as wide, so the
// driver manager does any conversion.
bool DriverHasWideEntryPoints(const std::vector<OdbcAttribute>& attributes);

// The connection string with the options under which the named driver hands
// out rows as it reads them instead of reading the whole result first
// (psqlODBC: a server-side cursor fetched in blocks), unless the string or its
// DSN already sets them. Other drivers' strings come back as they are.
std::u16string WithStreamingOptions(const std::u16string& connectString);

}  // namespace msdasql
