#include "win32/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "tamlib/strconv.h"
#include "win32/lasterror.h"

using TamLib500::FromUtf8;
using TamLib500::ToLowerChar;

namespace {

enum class Hive { User, Machine };

// Values keyed by their case-folded name.
using ValueMap = std::map<std::u16string, std::u16string>;

std::u16string Fold(std::u16string text)
{
    for (auto& c : text) c = ToLowerChar(c);
    return text;
}

// Lower-case, "\"-joined parts without empty ones.
std::u16string NormalizeKeyPath(std::u16string_view path)
{
    std::u16string result;
    size_t pos = 0;
    // Empty parts are skipped wherever they occur: "\Software\\Maker\" splits into "", "Software",
    // "", "Maker" and "", and yields "software\maker".
    while (pos <= path.size()) {
        size_t end = path.find(u'\\', pos);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > pos) {
            if (!result.empty()) result += u'\\';
            result += path.substr(pos, end - pos);
        }
        pos = end + 1;
    }
    return Fold(std::move(result));
}

// The override comes first, and a relative XDG_CONFIG_HOME is passed over in favour of HOME. An
// empty result means no file is known, which ScanIniFile treats as an empty hive.
std::string HivePath(Hive hive)
{
    const char* overridden = std::getenv(hive == Hive::User ? "VXDB_REGISTRY_USER" : "VXDB_REGISTRY_MACHINE");
    if (overridden && *overridden) return overridden;
    if (hive == Hive::Machine) return "/etc/vxdb/registry.ini";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/vxdb/registry.ini";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/vxdb/registry.ini";
    return {};
}

std::string_view Trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// `exists` is separate from the values because a key can exist without any, for instance when the
// file only names keys below it.
struct KeyLookup {
    bool exists = false;
    ValueMap values;
};

// unixODBC's data-source file of the hive: the system odbc.ini for the
// machine, the user's for the current user.
std::string OdbcIniPath(Hive hive)
{
    if (hive == Hive::Machine) {
        const char* dir = std::getenv("ODBCSYSINI");
        return (dir && *dir ? std::string(dir) : std::string("/etc")) + "/odbc.ini";
    }
    const char* file = std::getenv("ODBCINI");
    if (file && *file) return file;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.odbc.ini" : std::string();
}

constexpr std::u16string_view ODBC_INI_KEY = u"software\\odbc\\odbc.ini";
constexpr std::u16string_view ODBCINST_INI_KEY = u"software\\odbc\\odbcinst.ini";

// unixODBC's file of installed drivers, which the machine's ODBCINST.INI key
// shows (each driver's "Driver" value is its file).
std::string OdbcInstIniPath(Hive hive)
{
    if (hive != Hive::Machine) return std::string();
    const char* dir = std::getenv("ODBCSYSINI");
    return (dir && *dir ? std::string(dir) : std::string("/etc")) + "/odbcinst.ini";
}

// A data-source name below the ODBC.INI key holding "]", "\", "=" or a line
// break would address another entry of odbc.ini than the one named. `rawPath`
// is the path as given, before doubled and trailing separators are dropped.
bool IsRefusedOdbcPath(std::u16string_view rawPath, std::u16string_view file)
{
    const std::u16string_view parts[] = {u"software", u"odbc", file};
    size_t pos = 0;
    for (const auto part : parts) {
        while (pos < rawPath.size() && rawPath[pos] == u'\\') ++pos;
        size_t end = rawPath.find(u'\\', pos);
        if (end == std::u16string_view::npos) end = rawPath.size();
        if (!TamLib500::EqualsNoCase(rawPath.substr(pos, end - pos), part)) return false;
        pos = end;
    }
    if (pos + 1 >= rawPath.size()) return false;  // the ODBC.INI key itself
    return rawPath.substr(pos + 1).find_first_of(u"]\\=\r\n") != std::u16string_view::npos;
}

// Collects what one INI file holds for the key. Each section names the key
// path `sectionPrefix` + its text; with a prefix, a section naming more than
// one key part is ignored.
void ScanIniFile(const std::string& file, const std::u16string& normalizedPath, std::u16string_view sectionPrefix,
                 KeyLookup& found)
{
    if (file.empty()) return;
    std::ifstream in(file);
    if (!in) return;
    // The closing separator limits the match to whole parts: "software\maker" finds
    // "software\maker\product" but not "software\makers".
    const std::u16string prefix = normalizedPath + u'\\';
    // Entries ahead of the first section belong to no key, not even the root.
    bool inKey = false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::string_view text = line;
        // A UTF-8 byte order mark would otherwise hide a section header on the first line.
        if (first && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        first = false;
        text = Trim(text);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            const std::u16string name = FromUtf8(text.substr(1, text.size() - 2));
            // An empty name would normalize to the ODBC.INI key itself and give that key the
            // section's entries.
            if (!sectionPrefix.empty() && (name.empty() || name.find(u'\\') != std::u16string::npos)) {
                inKey = false;
                continue;
            }
            const std::u16string section =
                NormalizeKeyPath(sectionPrefix.empty() ? name : std::u16string(sectionPrefix) + u'\\' + name);
            inKey = section == normalizedPath;
            // A deeper section is enough for its parents to exist: "[Software\Maker\Product]" lets
            // "Software\Maker" be opened, with no values of its own.
            if (inKey || section.compare(0, prefix.size(), prefix) == 0) found.exists = true;
            continue;
        }
        // Only the first "=" separates, so "Url=a=b" stores "a=b" under "url".
        const size_t eq = text.find('=');
        if (!inKey || eq == std::string_view::npos) continue;
        const std::string_view name = Trim(text.substr(0, eq));
        if (name.empty()) continue;
        // A repeated name replaces the earlier value, also when the key's section appears twice in
        // the file.
        found.values[Fold(FromUtf8(name))] = FromUtf8(Trim(text.substr(eq + 1)));
    }
}

// Reads the hive's file afresh and collects what it holds for one key; the
// ODBC data-source keys come from unixODBC's file of the same scope.
KeyLookup LookUpKey(Hive hive, const std::u16string& normalizedPath)
{
    KeyLookup found;
    if (normalizedPath.empty()) found.exists = true;  // the root key
    ScanIniFile(HivePath(hive), normalizedPath, u"", found);
    if (normalizedPath.compare(0, ODBC_INI_KEY.size(), ODBC_INI_KEY) == 0)
        ScanIniFile(OdbcIniPath(hive), normalizedPath, ODBC_INI_KEY, found);
    if (normalizedPath.compare(0, ODBCINST_INI_KEY.size(), ODBCINST_INI_KEY) == 0)
        ScanIniFile(OdbcInstIniPath(hive), normalizedPath, ODBCINST_INI_KEY, found);
    return found;
}

}  // namespace

// Not changed between its entry into the open set and its deletion, so a query needs the lock only
// to keep the key from being closed while it reads.
struct VxRegistryKey {
    Hive hive;
    std::u16string path;  // normalized
    ValueMap values;
};

namespace {

// Guards the set and, through it, the life of the keys: a key is erased under this lock before it
// is deleted, so one found in the set stays alive until the lock is released.
std::mutex g_keysLock;
std::unordered_set<HKEY>& OpenKeys()
{
    static auto* keys = new std::unordered_set<HKEY>;  // outlives every static destructor
    return *keys;
}

bool IsRootKey(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

}  // namespace

LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD /*options*/, REGSAM /*access*/, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Hive hive;
    std::u16string path;
    if (IsRootKey(parent)) {
        hive = parent == HKEY_CURRENT_USER ? Hive::User : Hive::Machine;
    } else {
        std::lock_guard<std::mutex> guard(g_keysLock);
        if (!OpenKeys().count(parent)) return ERROR_INVALID_HANDLE;
        hive = parent->hive;
        path = parent->path;
    }
    if (subKey && *subKey) {
        path += u'\\';
        path += subKey;
    }
    if (IsRefusedOdbcPath(path, u"odbc.ini") || IsRefusedOdbcPath(path, u"odbcinst.ini")) return ERROR_INVALID_PARAMETER;
    path = NormalizeKeyPath(path);
    KeyLookup found = LookUpKey(hive, path);
    if (!found.exists) return ERROR_FILE_NOT_FOUND;
    // Held until the set of open keys has it, which may run out of memory.
    auto key = std::make_unique<VxRegistryKey>(VxRegistryKey{hive, std::move(path), std::move(found.values)});
    std::lock_guard<std::mutex> guard(g_keysLock);
    OpenKeys().insert(key.get());
    *result = key.release();
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize)
{
    // A buffer without a size is refused, since its capacity would be unknown.
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    const std::u16string name = Fold(valueName ? valueName : u"");
    std::u16string value;
    if (IsRootKey(key)) {
        KeyLookup found = LookUpKey(key == HKEY_CURRENT_USER ? Hive::User : Hive::Machine, u"");
        const auto it = found.values.find(name);
        if (it == found.values.end()) return ERROR_FILE_NOT_FOUND;
        value = it->second;
    } else {
        std::lock_guard<std::mutex> guard(g_keysLock);
        if (!OpenKeys().count(key)) return ERROR_INVALID_HANDLE;
        const auto it = key->values.find(name);
        if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
        // Copied out so that the lock is not held while the caller's buffer is filled.
        value = it->second;
    }
    // Bytes including the NUL: "abc" needs (3 + 1) * 2 = 8. The 64-bit sum is checked before it is
    // narrowed to the caller's DWORD.
    const uint64_t needed = (value.size() + 1) * sizeof(WCHAR);
    if (needed > UINT32_MAX) return ERROR_MORE_DATA;
    if (type) *type = REG_SZ;
    if (!dataSize) return ERROR_SUCCESS;
    // Read before the needed size overwrites it, because the same variable carries the capacity in
    // and the size out.
    const DWORD capacity = *dataSize;
    *dataSize = static_cast<DWORD>(needed);
    if (!data) return ERROR_SUCCESS;
    if (capacity < needed) return ERROR_MORE_DATA;
    std::memcpy(data, value.c_str(), needed);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (IsRootKey(key)) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(g_keysLock);
        // Only the thread whose erase succeeds goes on to delete; a second close gets the error.
        // Once erased, the key can no longer be found by other calls, so the delete needs no lock.
        if (!OpenKeys().erase(key)) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
