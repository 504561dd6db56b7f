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

// Whether the text is one ODBC braced value as it stands: "{" ... "}" with every
// "}" inside doubled, nothing before or after.
bool IsBracedOdbcValue(std::u16string_view text);

// Appends "key=value;" for a value written straight into the OLE DB
// connection string: one that already is a braced ODBC value goes on as it
// stands, any other is braced as AppendOdbcAttribute does.
void AppendWrittenOdbcAttribute(std::u16string& out, std::u16string_view key, std::u16string_view value);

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
// properties do not already give them. Values are braced, never pasted raw;
// a user, password or database that already is one braced value goes on as
// it stands.
std::u16string BuildOdbcConnectString(const OdbcLogon& logon);

// Whether the driver that a connection string names (by DRIVER or through its
// DSN) has wide-character entry points. Unknown drivers count as wide, so the
// driver manager does any conversion.
bool DriverHasWideEntryPoints(const std::vector<OdbcAttribute>& attributes);

// Whether the driver that the attributes name (by DRIVER or through its DSN)
// is the SQLite3 ODBC driver. Its reader ends every value at the first ";",
// braces or not, and stops at the first part without "="; short of a DSN or a
// database it opens a file named after the whole connection string.
bool DriverIsSqliteOdbc(const std::vector<OdbcAttribute>& attributes);

// The attributes as a connection string, those whose values hold ";" last, so
// that a reader like the SQLite3 ODBC driver's reads every other one.
std::u16string SemicolonValuesLast(const std::vector<OdbcAttribute>& attributes);

// The connection string with the options under which the named driver hands
// out rows as it reads them instead of reading the whole result first
// (psqlODBC: a server-side cursor fetched in blocks), unless the string or its
// DSN already sets them. Other drivers' strings come back as they are.
std::u16string WithStreamingOptions(const std::u16string& connectString);

}  // namespace msdasql
