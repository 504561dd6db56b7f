// vxdb table: logs on and prints what DbFetchTableInfoEx answers for a name,
// the table's fields and, as asked, its indexes, foreign keys, parameters and
// the child tables of its structured columns.
#include <cstdio>
#include <string>

#include "children.h"
#include "session.h"
#include "tabledetails.h"
#include "tamlib/strconv.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

// Works in three stages: parse the options, fetch one table record, then hand that record to the
// section printers. The record stays allocated until the last section has read it, and each early
// return after the fetch comes either after it was given to freeInfo or when it is null.
int RunTable(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    std::string error;
    if (!ParseLogonOptions(args, request, error)) return UsageError("table: " + error);
    DbTableInfoOptions options;
    std::vector<std::string> names;
    bool showIndexes = false, showKeys = false, showParameters = false, showChildren = false;
    for (const auto& arg : args) {
        if (arg == "--unqualified") {
            options.unqualifiedName = 1;
        } else if (arg == "--indexes") {
            showIndexes = true;
        } else if (arg == "--keys") {
            showKeys = true;
        } else if (arg == "--parameters") {
            showParameters = true;
        } else if (arg == "--children") {
            showChildren = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // Whatever starts with a dash is taken for an option, so a table name starting with
            // one cannot be given here. An empty argument goes on to the names and is refused
            // after the loop.
            return UsageError("table: unknown option " + arg);
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 1 || names[0].empty()) return UsageError("table: give one table name");

    // Both exports are bound before the logon, so a driver without one of them fails here and no
    // session is opened.
    const auto fetchInfo = VXDB_BIND(driver, DbFetchTableInfoEx);
    const auto freeInfo = VXDB_BIND(driver, DbFreeTableInfo);
    if (!fetchInfo || !freeInfo) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    const std::u16string name = TamLib500::FromUtf8(names[0]);
    DbTableInfo* table = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = fetchInfo(session.handle(), name.c_str(), &options, &table, &chain);
    if (status != DbErr_NoError) {
        freeInfo(table);
        PrintErrors(driver, "DbFetchTableInfoEx", status, chain);
        if (status == DbErr_TableNotFound) std::fprintf(stderr, "vxdb: no table %s\n", names[0].c_str());
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    // A status of 0 does not prove that there is a record, and the lines below read through the
    // pointer, so a null one ends the verb as a driver failure.
    if (!table) {
        std::fprintf(stderr, "vxdb: DbFetchTableInfoEx answered 0 without a table\n");
        return ExitCode_DriverFailed;
    }
    std::printf("name: %s\n", Utf8(table->name).c_str());
    std::printf("qualified name: %s\n", Utf8(table->qualifiedName).c_str());
    std::printf("qualifiers:");
    for (uint32_t i = 0; i < table->nQualifiers; ++i) std::printf(" %s", Utf8(table->qualifiers[i]).c_str());
    std::printf("\ntype: %s\n", TableTypeName(table->tableType).c_str());
    std::printf("description: %s\n", Utf8(table->description).c_str());
    std::printf("usable in SQL: %s\n", table->usableInSql ? "yes" : "no");
    // The sections may write errors to stderr, so the heading is flushed first to keep the order
    // when both streams go to the same place.
    std::fflush(stdout);
    // Each section is printed even when one before it failed; the exit code
    // tells of the first failure.
    int code = PrintTableFields(driver, session, table);
    // The section runs while the argument of keep is evaluated, before keep looks at code, so an
    // earlier failure never skips it. With results 0, 1 and 0 for fields, indexes and keys, code
    // goes 0, 1, 1 and the verb answers 1.
    const auto keep = [&code](int next) {
        if (code == ExitCode_Ok) code = next;
    };
    if (showIndexes) keep(PrintTableIndexes(driver, session, table));
    if (showKeys) keep(PrintTableKeys(driver, session, table));
    if (showParameters) keep(PrintTableParameters(driver, session, table));
    if (showChildren) keep(PrintChildTables(driver, session, table));
    // Freed only now because every section passes this same record back to the driver. The session
    // is still open at this point, as it closes when the function returns.
    freeInfo(table);
    return code;
}

}  // namespace vxdb
