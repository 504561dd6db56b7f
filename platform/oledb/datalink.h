// Data link files (.udl): "[oledb]", a comment line and one connection string,
// in UTF-16LE with a byte-order mark as Windows writes them, or in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "adodb/provider.h"

namespace oledb {

constexpr HRESULT DATALINK_E_BADFORMAT = HRESULT_FROM_WIN32(11);  // ERROR_BAD_FORMAT

enum class DataLinkEncoding { Utf16, Utf8 };

// The file's connection string. HRESULT_FROM_WIN32 of the system error when
// the file cannot be read (access denied for anything but a regular file);
// DATALINK_E_BADFORMAT for anything but the layout
// above: no "[oledb]" header, no connection string, a second one, UTF-16
// without its byte-order mark, an odd byte count or invalid UTF-8, a NUL, or a
// file above 1 MiB.
HRESULT ReadDataLinkFile(const std::string& path, std::u16string& connectionString);

// Replaces the file (through a temporary file beside it, renamed over it).
// E_INVALIDARG for a connection string holding a line break or a NUL.
HRESULT WriteDataLinkFile(const std::string& path, std::u16string_view connectionString,
                          DataLinkEncoding encoding = DataLinkEncoding::Utf16);

// When the keys hold "File Name", they become the file's keys followed by the
// other keys given, which override the file's; "File Name" itself is dropped.
// A file that names a further "File Name" is DATALINK_E_BADFORMAT. Keys
// without "File Name" are left alone (S_FALSE). `description` tells what failed.
HRESULT ExpandDataLinkFile(dbprov::ConnectionKeys& keys, std::u16string& description);

}  // namespace oledb
