// vxdb functions: logs on and prints the SQL function catalogue as
// DbGetServerFunctionInfo hands it out, with the SQL types of the functions
// that take one.
#include <cstdio>
#include <string>

#include "session.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

namespace {

// Aggregates and every other category.
constexpr uint32_t ALL_CATEGORIES = 3;
// A bit of a function's flags, tested with a mask: flags 3 prints "yes" under "server evaluates",
// flags 1 prints "no".
constexpr uint32_t SERVER_EVALUATES = 2;

// Joins the argument types with commas. A null entry prints as "?" so that the others keep their
// position, and a function without arguments prints as "-", which keeps its table cell from being
// empty.
std::string ArgumentList(const DbServerFunctionInfo& function)
{
    std::string text;
    for (uint32_t i = 0; i < function.nArguments; ++i)
        text += (i ? ", " : "") + (function.arguments[i] ? ValueTypeText(function.arguments[i]->valueType) : "?");
    return text.empty() ? "-" : text;
}

// Dereferences addInfo without a check, so the caller must pass only functions that have one, as
// the second loop over each category does.
void PrintSqlTypes(const DbServerFunctionInfo& function)
{
    const DbServerFunctionAddInfo& info = *function.addInfo;
    std::printf("%s takes an SQL type:", Utf8(function.name).c_str());
    for (uint32_t i = 0; i < info.nEntries; ++i) {
        if (!info.entries[i]) continue;
        std::printf("%s %s (%s)", i ? "," : "", Utf8(info.entries[i]->name).c_str(),
                    ValueTypeText(info.entries[i]->valueType).c_str());
    }
    std::printf("\n");
}

}  // namespace

int RunFunctions(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    std::string error;
    if (!ParseLogonOptions(args, request, error)) return UsageError("functions: " + error);
    if (!args.empty()) return UsageError("functions: unexpected argument " + args[0]);

    // The list is allocated by the driver and has to go back through its own export, so the verb
    // does not start without both functions.
    const auto getInfo = VXDB_BIND(driver, DbGetServerFunctionInfo);
    const auto freeInfo = VXDB_BIND(driver, DbFreeServerFunctionInfo);
    if (!getInfo || !freeInfo) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    DbServerFunctionCategoryList* list = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = getInfo(session.handle(), ALL_CATEGORIES, &list, &chain);
    if (status != DbErr_NoError) {
        // The list is handed back on this path too; it is still null here if the call never set
        // it.
        freeInfo(list);
        PrintErrors(driver, "DbGetServerFunctionInfo", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    // Success with a null list counts as an empty catalogue, not as a failure, and ends with 0.
    if (!list) {
        std::printf("(no functions)\n");
        return ExitCode_Ok;
    }
    // Categories and functions are both arrays of pointers that may hold nulls, which are skipped.
    // The index c also decides the blank line that separates a category from the one before it.
    for (uint32_t c = 0; c < list->count; ++c) {
        const DbServerFunctionCategory* category = list->categories[c];
        if (!category) continue;
        std::printf("%s%s\n", c ? "\n" : "", Utf8(category->name).c_str());
        std::vector<std::vector<std::string>> rows;
        for (uint32_t f = 0; f < category->nFunctions; ++f) {
            const DbServerFunctionInfo* function = category->functions[f];
            if (!function) continue;
            rows.push_back({Utf8(function->name), ValueTypeText(function->resultType), ArgumentList(*function),
                            (function->flags & SERVER_EVALUATES) ? "yes" : "no"});
        }
        PrintTable({"function", "result", "arguments", "server evaluates"}, rows, "function");
        // A second pass, so that the SQL type lines follow the finished table instead of being
        // printed before it while its rows are still being gathered.
        for (uint32_t f = 0; f < category->nFunctions; ++f)
            if (category->functions[f] && category->functions[f]->addInfo) PrintSqlTypes(*category->functions[f]);
    }
    // Must stay after the last loop: category, function and addInfo all point into this list.
    freeInfo(list);
    return ExitCode_Ok;
}

}  // namespace vxdb
