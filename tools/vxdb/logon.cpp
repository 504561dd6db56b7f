// vxdb logon: logs on, prints what the handle answers and the logon as the
// driver used it, and logs off.
#include <cstdio>
#include <string>

#include "ado/adologon.h"
#include "ado/connectstring.h"
#include "session.h"
#include "tamlib/strconv.h"
#include "verbs.h"

namespace vxdb {

namespace {

// DbGetInfo knows codes 1 to 37.
constexpr uint32_t LAST_INFO_CODE = 37;

// A secret is never shown, not even its length.
const char* const MASK = "********";

// Walks the collection depth first, so the properties below an entry follow it directly, one step
// further in. A null collection ends the recursion, and null items are skipped.
void PrintProperties(const DbPropertyCollection* collection, int depth)
{
    if (!collection) return;
    for (uint32_t i = 0; i < collection->count; ++i) {
        const DbProperty* property = collection->items[i];
        if (!property) continue;
        const TamLib500::SWCharString name(property->name);
        std::string value;
        if (IsSecretPropertyName(name)) {
            value = MASK;
        } else if (property->value) {
            // Other values may still carry a connection string with a password.
            value = maskConnectionStringPasswords(property->value->getStringValue()).toUtf8();
        }
        // The width applies to an empty text and so prints only blanks: 2 at depth 0, 4 at depth
        // 1.
        std::printf("%*s%s = %s\n", 2 + 2 * depth, "", name.toUtf8().c_str(), value.c_str());
        PrintProperties(property->subProperties, depth + 1);
    }
}

}  // namespace

int RunLogon(Driver& driver, const std::vector<std::string>& arguments)
{
    // A copy, because ParseLogonOptions works on the list itself; whatever is left in it
    // afterwards is refused as unexpected.
    std::vector<std::string> args = arguments;
    LogonRequest request;
    std::string error;
    if (!ParseLogonOptions(args, request, error)) return UsageError("logon: " + error);
    if (!args.empty()) return UsageError("logon: unexpected argument " + args.front());
    if (request.properties.empty()) return UsageError("logon: no logon properties given");

    const auto serverName = VXDB_BIND(driver, DbFetchServerName);
    const auto getInfo = VXDB_BIND(driver, DbGetInfo);
    const auto freeString = VXDB_BIND(driver, DbFreeString);
    // The exports are checked before the logon, so a module that lacks one is never logged on to.
    // Each failed bind replaces the error text, so with two missing the later one is named.
    if (!serverName || !getInfo || !freeString) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }

    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    // From here on a failed call is remembered in the exit code but does not stop the run, so the
    // remaining answers are still printed.
    int exitCode = ExitCode_Ok;
    WCHAR* name = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = serverName(session.handle(), &name, &chain);
    if (status == DbErr_NoError) {
        std::printf("server: %s\n", name ? TamLib500::ToUtf8(name).c_str() : "");
        freeString(name);
    } else {
        PrintErrors(driver, "DbFetchServerName", status, chain);
        exitCode = ExitCode_DriverFailed;
    }

    for (uint32_t code = 1; code <= LAST_INFO_CODE; ++code) {
        uint32_t answer = 0;
        // No error chain is asked for; the status alone separates an answer, a code the driver
        // does not know, which is no failure, and a real failure.
        const uint32_t infoStatus = getInfo(session.handle(), code, &answer, nullptr);
        if (infoStatus == DbErr_NoError) {
            std::printf("DbGetInfo %u: %u (0x%x)\n", code, answer, answer);
        } else if (infoStatus == DbErr_UnknownInfoCode) {
            std::printf("DbGetInfo %u: no answer\n", code);
        } else {
            std::printf("DbGetInfo %u: status %u\n", code, infoStatus);
            exitCode = ExitCode_DriverFailed;
        }
    }

    std::printf("logon properties used:\n");
    // The handle may have no logon to show; the heading then stands alone and the exit code is
    // unchanged.
    if (const DbLogonInfo* used = session.usedLogonInfo()) PrintProperties(used->logonProperties, 0);
    return exitCode;
}

}  // namespace vxdb
