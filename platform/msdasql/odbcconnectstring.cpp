#include "msdasql/odbcconnectstring.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "msdasql/odbchandle.h"
#include "msdasql/odbcinc.h"
// After the ODBC base types, which it needs.
#include <odbcinst.h>
#include "tamlib/strconv.h"

namespace msdasql {

using TamLib500::EqualsNoCase;
using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

namespace {

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

// Only what would end the value, open a braced one or be trimmed away: some
// drivers undo braces on a few keys alone (the password), so a value that
// needs none is written bare.
bool NeedsBraces(std::u16string_view value)
{
    if (value.empty()) return false;
    if (value.front() == u' ' || value.back() == u' ' || value.front() == u'\t' || value.back() == u'\t') return true;
    return value.front() == u'{' || value.find(u';') != std::u16string_view::npos;
}

std::string ProfileString(const std::string& section, const char* key, const char* file)
{
    char buffer[1024] = {};
    const std::lock_guard guard(OdbcSetupLock());  // odbcinst's static buffers
    int n = SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, file);
    return n > 0 ? std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)) : std::string();
}

// The folder where the driver manager looks for drivers named without a path:
// "odbc" beside the driver manager's own library.
std::string DriverFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        auto slash = path.rfind('/');
        if (slash != std::string::npos) return path.substr(0, slash) + "/odbc/";
    }
    return {};
}

bool LibraryIsWide(const std::string& library)
{
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard guard(lock);
    if (auto it = known.find(library); it != known.end()) return it->second;
    // Kept loaded for the process, also once the driver manager lets go of it
    // with its last environment: a driver's libraries (Kerberos, TLS) are not
    // made to be unloaded and loaded again in one process.
    const int mode = RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE;
    void* handle = dlopen(library.c_str(), mode);
    if (!handle && library.find('/') == std::string::npos) {
        std::string inFolder = DriverFolder() + library;
        handle = dlopen(inFolder.c_str(), mode);
    }
    bool wide = true;
    if (handle) {
        wide = dlsym(handle, "SQLDriverConnectW") != nullptr || dlsym(handle, "SQLConnectW") != nullptr;
        dlclose(handle);
    }
    known.emplace(library, wide);
    return wide;
}

}  // namespace

// Splits the text at semicolons, except inside braces, where a doubled closing brace stands for
// one. For example, "PWD={a;}}b};UID=x" gives PWD as "a;}b" and UID as "x". Pairs with an empty
// key are dropped, and an unclosed brace takes the rest of the text as its value.
std::vector<OdbcAttribute> ParseOdbcConnectString(std::u16string_view text)
{
    std::vector<OdbcAttribute> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find(u'=', i);
        size_t semi = text.find(u';', i);
        // The next semicolon comes before the next equals sign, so that sign belongs to a later
        // segment.
        if (eq == std::u16string_view::npos || (semi != std::u16string_view::npos && semi < eq)) {
            // A segment without "=" carries no attribute.
            if (semi == std::u16string_view::npos) break;
            i = semi + 1;
            continue;
        }
        OdbcAttribute attr;
        attr.key = Trim(text.substr(i, eq - i));
        size_t v = eq + 1;
        while (v < text.size() && text[v] == u' ') ++v;
        if (v < text.size() && text[v] == u'{') {
            size_t j = v + 1;
            while (j < text.size()) {
                if (text[j] == u'}') {
                    if (j + 1 < text.size() && text[j + 1] == u'}') {
                        attr.value += u'}';
                        j += 2;
                        continue;
                    }
                    break;
                }
                attr.value += text[j++];
            }
            // Anything between the closing brace and the next semicolon is skipped.
            i = j < text.size() ? j + 1 : j;
            size_t next = text.find(u';', i);
            i = next == std::u16string_view::npos ? text.size() : next + 1;
        } else {
            size_t end = text.find(u';', v);
            if (end == std::u16string_view::npos) end = text.size();
            attr.value = Trim(text.substr(v, end - v));
            i = end + 1;
        }
        if (!attr.key.empty()) out.push_back(std::move(attr));
    }
    return out;
}

// Returns the first match, ignoring case, or null. The pointer refers into the caller's vector and
// lasts only while that vector is unchanged. A key present with an empty value still gives a
// non-null result.
const std::u16string* FindOdbcAttribute(const std::vector<OdbcAttribute>& attributes, std::u16string_view key)
{
    for (const auto& a : attributes)
        if (EqualsNoCase(a.key, key)) return &a.value;
    return nullptr;
}

void AppendOdbcAttribute(std::u16string& out, std::u16string_view key, std::u16string_view value)
{
    out += key;
    out += u'=';
    if (NeedsBraces(value)) {
        out += TamLib500::QuoteDoubling(value, u'{', u'}');
    } else {
        out += value;
    }
    out += u';';
}

bool IsBracedOdbcValue(std::u16string_view text)
{
    if (text.size() < 2 || text.front() != u'{' || text.back() != u'}') return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != u'}') continue;
        if (i + 2 >= text.size() || text[i + 1] != u'}') return false;
        ++i;
    }
    return true;
}

void AppendWrittenOdbcAttribute(std::u16string& out, std::u16string_view key, std::u16string_view value)
{
    if (!IsBracedOdbcValue(value)) return AppendOdbcAttribute(out, key, value);
    out += key;
    out += u'=';
    out += value;
    out += u';';
}

std::u16string BuildOdbcConnectString(const OdbcLogon& logon)
{
    const auto extended = ParseOdbcConnectString(logon.extendedProperties);
    std::u16string out;
    // Rebuilt attribute by attribute so that every value is braced the same way.
    for (const auto& a : extended) AppendOdbcAttribute(out, a.key, a.value);
    const bool named = FindOdbcAttribute(extended, u"DSN") || FindOdbcAttribute(extended, u"DRIVER") ||
                       FindOdbcAttribute(extended, u"FILEDSN");
    // The user, the password and the database may have been braced by the
    // user; a DSN comes from the OLE DB Data Source, read as it stands.
    if (!named && !logon.dataSource.empty()) AppendOdbcAttribute(out, u"DSN", logon.dataSource);
    if (!logon.userId.empty() && !FindOdbcAttribute(extended, u"UID"))
        AppendWrittenOdbcAttribute(out, u"UID", logon.userId);
    if (!logon.password.empty() && !FindOdbcAttribute(extended, u"PWD"))
        AppendWrittenOdbcAttribute(out, u"PWD", logon.password);
    if (!logon.initialCatalog.empty() && !FindOdbcAttribute(extended, u"DATABASE"))
        AppendWrittenOdbcAttribute(out, u"DATABASE", logon.initialCatalog);
    return out;
}

namespace {

// The driver library that a connection string names, by DRIVER or through its
// DSN: a path, or a file name for the driver manager's folder; empty when
// neither names one.
std::string DriverLibrary(const std::vector<OdbcAttribute>& attributes)
{
    std::string driver;
    if (const auto* d = FindOdbcAttribute(attributes, u"DRIVER")) {
        driver = ToUtf8(*d);
    } else if (const auto* dsn = FindOdbcAttribute(attributes, u"DSN")) {
        driver = ProfileString(ToUtf8(*dsn), "Driver", "ODBC.INI");
    }
    if (driver.empty() || driver.find('/') != std::string::npos) return driver;
    std::string registered = ProfileString(driver, "Driver", "ODBCINST.INI");
    return registered.empty() ? driver : registered;
}

// The library's file name without its folder and suffixes ("psqlodbcw").
std::string LibraryBaseName(const std::string& library)
{
    std::string name = library.substr(library.rfind('/') + 1);
    return name.substr(0, name.find('.'));
}

// Whether the connection string, or the DSN it names, sets `key` itself.
bool SetsAttribute(const std::vector<OdbcAttribute>& attributes, std::u16string_view key)
{
    if (FindOdbcAttribute(attributes, key)) return true;
    const auto* dsn = FindOdbcAttribute(attributes, u"DSN");
    return dsn && !ProfileString(ToUtf8(*dsn), ToUtf8(key).c_str(), "ODBC.INI").empty();
}

}  // namespace

bool DriverHasWideEntryPoints(const std::vector<OdbcAttribute>& attributes)
{
    const std::string library = DriverLibrary(attributes);
    return library.empty() || LibraryIsWide(library);
}

bool DriverIsSqliteOdbc(const std::vector<OdbcAttribute>& attributes)
{
    const std::string base = LibraryBaseName(DriverLibrary(attributes));
    return base.find("sqlite") != std::string::npos && base.find("odbc") != std::string::npos;
}

std::u16string SemicolonValuesLast(const std::vector<OdbcAttribute>& attributes)
{
    std::u16string out;
    for (const bool semicolon : {false, true})
        for (const auto& a : attributes)
            if ((a.value.find(u';') != std::u16string::npos) == semicolon) AppendOdbcAttribute(out, a.key, a.value);
    return out;
}

std::u16string WithStreamingOptions(const std::u16string& connectString)
{
    // The SQLite3 ODBC driver's step mode is not asked for: under it a
    // statement that begins with WITH and writes rows is never run.
    const auto attributes = ParseOdbcConnectString(connectString);
    if (LibraryBaseName(DriverLibrary(attributes)).rfind("psqlodbc", 0) != 0 ||
        SetsAttribute(attributes, u"UseDeclareFetch"))
        return connectString;
    // Rows come through a server-side cursor, a block of rows at a time.
    std::u16string out = connectString;
    if (!out.empty() && out.back() != u';') out += u';';
    AppendOdbcAttribute(out, u"UseDeclareFetch", u"1");
    if (!SetsAttribute(attributes, u"Fetch")) AppendOdbcAttribute(out, u"Fetch", u"2000");
    return out;
}

}  // namespace msdasql
