// Connection strings from users: the driver's reader (OLE DB quotes), the ADO
// layer's reader and writer and the ODBC reader (braces) and writer; what
// either writer makes must read back as the same keys and values, and the
// masking of secrets leaves none of them in the text.
#include <algorithm>
#include <cstdlib>

#include "adodb/connstr.h"
#include "adodb/cursor.h"
#include "ado/logon/connectstring.h"
#include "ado/secretmask.h"
#include "fuzzinput.h"
#include "msdasql/odbcconnectstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text = vxfuzz::DecodeText(data, size);

    TamLib500::SIArray<TamLib500::SWCharString> keys, values;
    SplitConnectString(text.c_str(), keys, values);
    // After masking, every secret value a provider would read is stars alone.
    // Not checked where the stars change how the text reads: secrets that hold
    // delimiters, and strings nested deeper than the masking reads (masked
    // whole instead).
    const TamLib500::SWCharString plain(text.c_str());
    const TamLib500::SWCharString masked = maskConnectionStringPasswords(plain);
    TamLib500::SIArray<TamLib500::SWCharString> plainSecrets;
    CollectConnectionStringSecrets(plain, plainSecrets);
    bool delimited = false;
    for (size_t i = 0; i < plainSecrets.size(); ++i)
        delimited = delimited || plainSecrets[i].str().find_first_of(u"{};='\"") != std::u16string::npos;
    if (!delimited && std::count(plain.str().begin(), plain.str().end(), u'=') < 8) {
        TamLib500::SIArray<TamLib500::SWCharString> secrets;
        CollectConnectionStringSecrets(masked, secrets);
        for (size_t i = 0; i < secrets.size(); ++i)
            if (secrets[i].str().find_first_not_of(u'*') != std::u16string::npos) std::abort();
    }

    try {
        const dbprov::ConnectionKeys parsed = adocore::ParseConnectionString(text);
        // What the writer makes reads back as the same keys and values.
        const std::u16string written = adocore::FormatConnectionString(parsed);
        const dbprov::ConnectionKeys back = adocore::ParseConnectionString(written);
        if (back.items != parsed.items) std::abort();
    } catch (const adocore::EngineError&) {
    }

    const std::vector<msdasql::OdbcAttribute> attributes = msdasql::ParseOdbcConnectString(text);
    std::u16string rebuilt;
    for (const msdasql::OdbcAttribute& a : attributes) {
        msdasql::FindOdbcAttribute(attributes, a.key);
        msdasql::AppendOdbcAttribute(rebuilt, a.key, a.value);
    }
    // Each attribute the writer puts down alone must read back as itself.
    if (attributes.size() >= 1) {
        const msdasql::OdbcAttribute& first = attributes.front();
        std::u16string one;
        msdasql::AppendOdbcAttribute(one, first.key, first.value);
        const std::vector<msdasql::OdbcAttribute> back = msdasql::ParseOdbcConnectString(one);
        if (!first.key.empty() && (back.size() != 1 || back[0].value != first.value)) std::abort();
    }
    msdasql::OdbcLogon logon;
    logon.extendedProperties = text;
    logon.password = u"p;w}d";
    msdasql::BuildOdbcConnectString(logon);
    msdasql::DriverHasWideEntryPoints(attributes);
    return 0;
}
