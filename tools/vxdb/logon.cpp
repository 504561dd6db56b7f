// vxdb logon: logs on, prints what the handle answers and the logon as the
// driver used it, and logs off.
#include <cstdio>
#include <string>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "session.h"
#include "tamlib/strconv.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

namespace {

// What a DbGetInfo code asks, by the header's names.
std::string InfoCodeText(uint32_t code)
{
    // The SQL support codes form a range that shares one label, so they are caught before the
    // switch.
    if (code >= DbInfo_FirstSqlSupport && code <= DbInfo_LastSqlSupport) return "SQL support";
    switch (code) {
    case DbInfo_CapabilityFlags:
        return "capability flags";
    case DbInfo_SqlSupportMask:
        return "SQL support mask";
    case DbInfo_IdentifierQuotes:
        return "identifier quotes";
    case DbInfo_IdentifierChars:
        return "identifier characters";
    case DbInfo_Sybase12ThroughOleDb:
        return "Sybase 12 through OLE DB";
    case DbInfo_LawsonProvider:
        return "Lawson provider";
    case DbInfo_ServerDatabase:
        return "server database";
    default:
        // An empty text makes RunLogon print the bare code without parentheses.
        return "";
    }
}

// An answer as its code reads: the quote characters as characters, a mask
// in hexadecimal too.
std::string InfoAnswerText(uint32_t code, uint32_t answer)
{
    // The answer packs two characters, the prefix in the high 16 bits and the suffix in the low
    // 16. For [ and ] it is 0x5B005D, printed as "5963869 (prefix '[', suffix ']')"; a zero half
    // reads "none".
    if (code == DbInfo_IdentifierQuotes) {
        const auto quote = [](uint32_t c) {
            return c == 0 ? std::string("none") : c < 0x80 ? "'" + std::string(1, static_cast<char>(c)) + "'"
                                                              : "U+" + std::to_string(c);
        };
        return std::to_string(answer) + " (prefix " + quote(answer >> 16) + ", suffix " + quote(answer & 0xFFFF) + ")";
    }
    // Sixteen bytes are enough for any 32-bit answer: "0x", at most eight digits and the
    // terminator. An answer of 10 prints as "10 (0xa)".
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%x", answer);
    return std::to_string(answer) + " (" + hex + ")";
}

// A secret is never shown, not even its length.
const char* const MASK = "********";

// Walks the property tree depth first, printing a property before its children. A null collection
// ends the recursion, so a leaf needs no test of its own.
void PrintProperties(const DbPropertyCollection* collection, int depth)
{
    if (!collection) return;
    for (uint32_t i = 0; i < collection->count; ++i) {
        const DbProperty* property = collection->items[i];
        if (!property) continue;
        const TamLib500::SWCharString name(property->name);
        std::string value;
        // The name is tested first, so a secret's value is never even read. Its children are still
        // visited below and each is judged by its own name. A property without a value prints
        // nothing after the "=".
        if (IsSecretPropertyName(name)) {
            value = MASK;
        } else if (property->value) {
            // Other values may still carry a connection string with a password.
            value = maskConnectionStringPasswords(property->value->getStringValue()).toUtf8();
        }
        // The width argument pads an empty string to make the indent: two spaces at depth 0, four
        // at depth 1.
        std::printf("%*s%s = %s\n", 2 + 2 * depth, "", name.toUtf8().c_str(), value.c_str());
        PrintProperties(property->subProperties, depth + 1);
    }
}

}  // namespace

int RunLogon(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    std::string error;
    if (!ParseLogonOptions(args, request, error)) return UsageError("logon: " + error);
    if (!args.empty()) return UsageError("logon: unexpected argument " + args.front());
    // A logon with no properties is refused here as a usage error, before the driver is asked for
    // anything.
    if (request.properties.empty()) return UsageError("logon: no logon properties given");

    const auto serverName = VXDB_BIND(driver, DbFetchServerName);
    const auto getInfo = VXDB_BIND(driver, DbGetInfo);
    const auto freeString = VXDB_BIND(driver, DbFreeString);
    if (!serverName || !getInfo || !freeString) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }

    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    // From here on a failed call is recorded in exitCode and the verb carries on, so one refused
    // question does not hide the remaining answers.
    int exitCode = ExitCode_Ok;
    WCHAR* name = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = serverName(session.handle(), &name, &chain);
    if (status == DbErr_NoError) {
        // The name may be null even on success and then prints as empty. The string belongs to the
        // driver's allocator, so it is released through DbFreeString.
        std::printf("server: %s\n", name ? TamLib500::ToUtf8(name).c_str() : "");
        freeString(name);
    } else {
        PrintErrors(driver, "DbFetchServerName", status, chain);
        exitCode = ExitCode_DriverFailed;
    }

    // Asks every code from first to last, including those InfoCodeText has no label for. The error
    // chain argument is null, so a failure leaves no chain to free and shows its status only.
    for (uint32_t code = DbInfo_FirstSqlSupport; code <= DbInfo_LastCode; ++code) {
        uint32_t answer = 0;
        const uint32_t infoStatus = getInfo(session.handle(), code, &answer, nullptr);
        const std::string what = InfoCodeText(code);
        const std::string label = std::to_string(code) + (what.empty() ? "" : " (" + what + ")");
        // Three outcomes: an answer, a code the driver does not know, which is normal and leaves
        // the exit code alone, and any other status, which makes the run fail.
        if (infoStatus == DbErr_NoError) {
            std::printf("DbGetInfo %s: %s\n", label.c_str(), InfoAnswerText(code, answer).c_str());
        } else if (infoStatus == DbErr_UnknownInfoCode) {
            std::printf("DbGetInfo %s: no answer\n", label.c_str());
        } else {
            std::printf("DbGetInfo %s: status %s\n", label.c_str(), StatusText(infoStatus).c_str());
            exitCode = ExitCode_DriverFailed;
        }
    }

    std::printf("logon properties used:\n");
    // Read from the session rather than from request, to show the logon as used and not as typed.
    // Without one, only the heading above is printed.
    if (const DbLogonInfo* used = session.usedLogonInfo()) PrintProperties(used->logonProperties, 0);
    return exitCode;
}

}  // namespace vxdb
