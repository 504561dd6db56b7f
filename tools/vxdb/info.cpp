// vxdb info: starts the driver, prints what the exports that need no logon
// answer, and ends it.
#include <cstdio>
#include <string>

#include "tamlib/strconv.h"
#include "verbs.h"
#include "vxdb_shared/dbapi.h"

namespace vxdb {

int RunInfo(Driver& driver, const std::vector<std::string>& args)
{
    std::u16string locale;
    bool haveLocale = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--locale") {
            std::string error;
            if (i + 1 == args.size()) return UsageError("info: --locale wants a value");
            if (!CheckLocaleTag(args[++i], error)) return UsageError("info: " + error);
            locale = TamLib500::FromUtf8(args[i]);
            haveLocale = true;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return UsageError("info: unknown option " + args[i]);
        } else {
            return UsageError("info: unexpected argument " + args[i]);
        }
    }
    const auto initialize = driver.bind<DbInitializeFn>("DbInitialize");
    const auto terminate = driver.bind<DbTerminateFn>("DbTerminate");
    const auto threadSafe = driver.bind<IsThreadSafeFn>("IsThreadSafe");
    const auto databaseType = driver.bind<DbFetchDatabaseTypeFn>("DbFetchDatabaseType");
    const auto freeString = driver.bind<DbFreeStringFn>("DbFreeString");
    if (!initialize || !terminate || !threadSafe || !databaseType || !freeString) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }

    std::printf("driver: %s\n", driver.path().c_str());
    // No search path: the driver then loads the query builder from its own
    // folder, which a path relative to ours would not name.
    DbInitializeInfo info{};
    info.size = sizeof(info);
    info.hostMode = DbHostMode_Default;
    const uint32_t status = initialize(&info, haveLocale ? locale.c_str() : nullptr, nullptr);
    std::printf("DbInitialize: %u\n", status);
    if (status != DbErr_NoError) {
        // A failed start-up still counts; the matching DbTerminate ends it.
        std::printf("DbTerminate: %u\n", terminate());
        return ExitCode_DriverFailed;
    }

    int exitCode = ExitCode_Ok;
    std::printf("IsThreadSafe: %d\n", threadSafe());
    WCHAR* name = nullptr;
    const uint32_t typeStatus = databaseType(haveLocale ? locale.c_str() : nullptr, &name, nullptr);
    if (typeStatus == DbErr_NoError) {
        std::printf("DbFetchDatabaseType: %u \"%s\"\n", typeStatus, TamLib500::ToUtf8(name).c_str());
        freeString(name);
    } else {
        std::printf("DbFetchDatabaseType: %u\n", typeStatus);
        exitCode = ExitCode_DriverFailed;
    }
    std::printf("DbTerminate: %u\n", terminate());
    return exitCode;
}

}  // namespace vxdb
