// vxdb report: logs on, builds the SQL of a query definition read from a
// JSON file, runs it and prints its records.
#include <cstdio>
#include <new>

#include "querydef.h"
#include "results.h"
#include "textfile.h"
#include "tamlib/strconv.h"
#include "verbs.h"
#include "vxdb_shared/dbrowset.h"

namespace vxdb {

namespace {

// Exits with ExitCode_Usage on a file that is not a definition.
int ReadDefinition(const std::string& path, std::unique_ptr<DbQueryDefinition>& definition, uint32_t& maxRecords)
{
    // An unreadable file is reported with the reader's own message, and the JSON parser is not
    // reached.
    std::string text, error;
    if (!ReadTextFile(path, text, error)) {
        std::fprintf(stderr, "vxdb: report: %s\n", error.c_str());
        return ExitCode_Usage;
    }
    try {
        const nlohmann::json query = nlohmann::json::parse(text);
        // An exception from the parse or from this call leaves `definition` unassigned, and the
        // three handlers share the return below them.
        definition = DefinitionFromJson(query, maxRecords);
        return ExitCode_Ok;
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "vxdb: report: %s is not valid JSON: %s\n", path.c_str(), e.what());
    } catch (const QueryFileError& e) {
        std::fprintf(stderr, "vxdb: report: %s: %s\n", path.c_str(), e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vxdb: report: out of memory reading %s\n", path.c_str());
    }
    return ExitCode_Usage;
}

}  // namespace

int RunReport(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    ResultOptions options;
    std::string error;
    // Each parser removes the options it knows from `args`, so the loop below meets only
    // --show-sql, file names and unknown options. A lone "-" counts as an option, an empty
    // argument as a file name.
    if (!ParseLogonOptions(args, request, error) || !ParseResultOptions(args, options, error))
        return UsageError("report: " + error);
    bool showSql = false;
    std::vector<std::string> files;
    for (const auto& arg : args) {
        if (arg == "--show-sql") {
            showSql = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("report: unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) return UsageError("report: give one query file");
    options.async = request.async;

    std::unique_ptr<DbQueryDefinition> definition;
    // Stays 0 when the file gives no limit. With 50 in the file, --max-records 10 gives 10, while
    // --max-records 0 looks the same as no option and gives 50.
    uint32_t fileLimit = 0;
    if (const int code = ReadDefinition(files[0], definition, fileLimit); code != ExitCode_Ok) return code;
    // The command line wins over the file.
    if (options.maxRecords == 0) options.maxRecords = fileLimit;

    // Both functions are looked up before the logon, so a driver that lacks one ends the run
    // without a logon being tried.
    const auto build = VXDB_BIND(driver, DbBuildCommand);
    const auto freeString = VXDB_BIND(driver, DbFreeString);
    if (!build || !freeString) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    DbQueryOptions queryOptions;
    FillQueryOptions(options, queryOptions);
    WCHAR* command = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = build(session.handle(), definition.get(), &queryOptions, 0, &command, &chain);
    if (status != DbErr_NoError) {
        PrintErrors(driver, "DbBuildCommand", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    // Copied because the driver's string is given back on the next line, while the SQL is still
    // needed for printing and for the execution.
    const std::u16string text = command ? command : u"";
    freeString(command);
    if (showSql) {
        const std::string sql = TamLib500::ToUtf8(text);
        // Only the printed SQL loses its leading spaces; `text` is executed as the driver built
        // it. With --csv the line goes to stderr, so that it does not mix with the rows on stdout.
        const size_t start = sql.find_first_not_of(' ');
        std::fprintf(options.csv ? stderr : stdout, "sql: %s\n", start == std::string::npos ? "" : sql.c_str() + start);
    }
    return ExecuteAndPrint(driver, session, DbQueryKind_Query, definition.get(), text, options);
}

}  // namespace vxdb
