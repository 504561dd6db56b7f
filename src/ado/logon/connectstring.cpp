#include "ado/logon/connectstring.h"

#include "ado/provider.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtrace.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/product.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

bool IsControl(WCHAR c) { return c < 0x20 || c == 0x7F; }

// A key that cannot end its item early or start a new one.
bool IsWritableKey(const SWCharString& name)
{
    if (name.isEmpty()) return false;
    for (const WCHAR c : name.str()) {
        if (c == u';' || c == u'=' || c == u'"' || c == u'\'' || IsControl(c)) return false;
    }
    return true;
}

// An empty value is left out: it would override what a data link file or a
// data source says.
void AppendItem(SWCharString& out, const WCHAR* key, const SWCharString& value)
{
    if (value.isEmpty()) return;
    if (!out.isEmpty()) out += u';';
    out += key;
    out += u'=';
    out += QuoteConnectStringValue(value);
}

// The Jet registry path to hand the provider, when one of its keys exists.
SWCharString JetRegistryPath()
{
    const SWCharString ownKey = SWCharString(PRODUCT_REGISTRY_KEY) + u"\\Database\\Jet\\3.0";
    if (RegistryKeyExists(HKEY_LOCAL_MACHINE, ownKey.c_str())) return ownKey;
    const SWCharString sharedKey = u"Software\\Drummet Software\\Jet\\3.0";
    if (RegistryKeyExists(HKEY_LOCAL_MACHINE, sharedKey.c_str())) return sharedKey;
    return SWCharString();
}

SWCharString Trimmed(std::u16string_view text)
{
    SWCharString copy(text);
    copy.trim();
    return copy;
}

bool EndsWithEquals(std::u16string_view text)
{
    const SWCharString trimmed = Trimmed(text);
    return !trimmed.isEmpty() && trimmed.str().back() == u'=';
}

void AppendUnquotedPart(std::u16string_view part, SIArray<SWCharString>& keys, SIArray<SWCharString>& values)
{
    const size_t eq = part.find(u'=');
    if (eq == std::u16string_view::npos) {
        const SWCharString value = Trimmed(part);
        if (value.isEmpty()) return;  // an empty segment between two ";"
        keys.emplace_back();
        values.push_back(value);
        return;
    }
    keys.push_back(Trimmed(part.substr(0, eq)));
    values.push_back(Trimmed(part.substr(eq + 1)));
}

}  // namespace

SWCharString QuoteConnectStringValue(const SWCharString& value)
{
    return SWCharString(TamLib500::QuoteDoubling(value.str(), u'\'', u'\''));
}

void BuildAdoConnectString(const DbAdoLogonInfo& logonInfo, bool dataLinkFileExists, const SWCharString& startDirectory,
                           bool useDataLinkDefaults, bool integratedLogon, SWCharString& connectString)
{
    connectString.empty();
    const SWCharString& provider = logonInfo.provider;
    if (dataLinkFileExists) {
        DB_ASSERT(!logonInfo.dataLinkFile.isEmpty(), "!adoLogonInfo.dataLinkFile.isEmpty ()");
        const SWCharString absolutePath = ResolveRelativePath(logonInfo.dataLinkFile, startDirectory);
        DB_ASSERT(FileExists(absolutePath.c_str()), "FileExists (absoluteDataLinkFilePath)");
        AppendItem(connectString, u"File Name", absolutePath);
        if (useDataLinkDefaults) {
            if (!logonInfo.password.isEmpty()) {
                AppendItem(connectString, u"User ID", logonInfo.userID);
                AppendItem(connectString, u"Password", logonInfo.password);
            }
            return;
        }
    }

    if (IsProviderInList50(provider)) {
        AppendItem(connectString, u"Data Source", ResolveRelativePath(logonInfo.dataSource, startDirectory));
    } else {
        AppendItem(connectString, u"Data Source", logonInfo.dataSource);
    }

    if (!logonInfo.initialCatalog.isEmpty() && !IsLawsonProvider(provider))
        AppendItem(connectString, u"Initial Catalog", logonInfo.initialCatalog);

    if (logonInfo.useIntegratedSecurity || integratedLogon) {
        if (!IsOdbcProvider(provider)) {
            if (!connectString.isEmpty()) connectString += u';';
            connectString += u"Integrated Security=SSPI";
        }
    } else if (logonInfo.includeSecurityProps) {
        DB_ASSERT(!IsSampleProvider(logonInfo.provider), "!adoLogonInfo.isUsingMSSampleProvider ()");
        AppendItem(connectString, u"User ID", logonInfo.userID);
        AppendItem(connectString, u"Password", logonInfo.password);
    }

    const bool jet = IsJetProvider(provider);
    if (!logonInfo.jetSystemDatabase.isEmpty()) {
        AppendItem(connectString, u"Jet OLEDB:System database",
                   ResolveRelativePath(logonInfo.jetSystemDatabase, startDirectory));
    } else if (jet) {
        const SWCharString registryPath = JetRegistryPath();
        if (!registryPath.isEmpty()) AppendItem(connectString, u"Jet OLEDB:Registry Path", registryPath);
    }

    if (!logonInfo.jetDatabasePassword.isEmpty())
        AppendItem(connectString, u"Jet OLEDB:Database Password", logonInfo.jetDatabasePassword);

    if ((jet || IsAceProvider(provider)) && !logonInfo.jetDatabaseType.isEmpty() &&
        logonInfo.jetDatabaseType.compareNoCase(u"Access") != 0)
        AppendItem(connectString, u"Extended Properties", logonInfo.jetDatabaseType);

    if (IsRowsetProvider(provider) && !logonInfo.keystoneToken.isEmpty())
        AppendItem(connectString, u"Keystone Token", logonInfo.keystoneToken);

    for (const DbAdditionalProp& prop : logonInfo.additionalProps) {
        DB_ASSERT(!prop.name.isEmpty(), "!prop.name.isEmpty ()");
        if (prop.name.compareNoCase(u"UseSSO") == 0) continue;
        if (!IsWritableKey(prop.name)) {
            DB_TRACE(1, (u"BuildAdoConnectString - property not written, its name is not a valid key: " +
                         EscapeTraceText(prop.name))
                            .c_str());
            continue;
        }
        AppendItem(connectString, prop.name.c_str(), prop.value);
    }
}

bool SplitConnectString(const WCHAR* text, SIArray<SWCharString>& keys, SIArray<SWCharString>& values)
{
    if (!text) return false;
    const std::u16string copy(text);
    const std::u16string_view s(copy);
    size_t pos = 0;
    if (!s.empty() && s[0] == u';') pos = 1;
    while (pos < s.size()) {
        // The item runs to the next ";" unless a value in quotes comes first.
        size_t stop = pos;
        while (stop < s.size() && s[stop] != u';' && s[stop] != u'"') {
            // A single quote opens a value only right behind "=".
            if (s[stop] == u'\'' && EndsWithEquals(s.substr(pos, stop - pos))) break;
            ++stop;
        }
        if (stop == s.size() || s[stop] == u';') {
            AppendUnquotedPart(s.substr(pos, stop - pos), keys, values);
            pos = stop + 1;
            continue;
        }

        const std::u16string_view prefix = s.substr(pos, stop - pos);
        DB_ASSERT(prefix.size() + 1 < CONNECTION_STRING_SIZE, "preQuoteLen+1 < CONNECTION_STRING_SIZE");
        SWCharString key = Trimmed(prefix);
        if (!key.isEmpty()) {
            if (!EndsWithEquals(prefix)) {
                DB_ASSERT_FAILED("false");
                return false;
            }
            key = Trimmed(key.left(key.getNChars() - 1).str());
        }
        DB_ASSERT(!key.isEmpty(), "!strPrefix.isEmpty ()");

        const WCHAR quote = s[stop];
        std::u16string value;
        size_t cursor = stop + 1;
        while (cursor < s.size()) {
            if (s[cursor] == quote) {
                if (cursor + 1 < s.size() && s[cursor + 1] == quote) {
                    value += quote;
                    cursor += 2;
                    continue;
                }
                ++cursor;
                break;
            }
            value += s[cursor++];
        }
        DB_ASSERT(value.size() + 1 < CONNECTION_STRING_SIZE, "quoteLength+1 < CONNECTION_STRING_SIZE");
        keys.push_back(key);
        values.push_back(SWCharString(std::move(value)));
        pos = cursor;
    }
    return true;
}

SWCharString GetConnectionProviderName(_RecordsetPtr recordset)
{
    if (!recordset) {
        DB_ASSERT_FAILED("FALSE");
        return SWCharString();
    }
    try {
        const _variant_t active = recordset->GetActiveConnection();
        if ((active.vt == VT_DISPATCH || active.vt == VT_UNKNOWN) && active.punkVal) {
            _Connection* connection = nullptr;
            if (SUCCEEDED(active.punkVal->QueryInterface(_Connection::interfaceId,
                                                         reinterpret_cast<void**>(&connection))) &&
                connection) {
                const _ConnectionPtr held(connection, false);
                return SWCharString(static_cast<const WCHAR*>(held->GetProvider()));
            }
        } else if (active.vt == VT_BSTR && active.bstrVal && active.bstrVal[0]) {
            SIArray<SWCharString> keys;
            SIArray<SWCharString> values;
            SplitConnectString(active.bstrVal, keys, values);
            DB_ASSERT(keys.size() == values.size(), "tokens.size () == values.size ()");
            for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
                if (keys[i].compareNoCase(u"Provider") == 0) return values[i];
            }
        }
    } catch (const _com_error&) {
        // answered below
    }
    DB_ASSERT_FAILED("FALSE");
    return SWCharString();
}
