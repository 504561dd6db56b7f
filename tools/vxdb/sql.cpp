// vxdb sql: logs on, runs a command text and prints its records.
#include <cstdio>

#include "results.h"
#include "tamlib/strconv.h"
#include "verbs.h"
#include "vxdb_shared/dbrowset.h"

namespace vxdb {

// Parsing works on a copy of the arguments, and usage mistakes are answered before any logon. The
// printing itself is left to ExecuteAndPrint, whose exit code becomes this verb's.
int RunSql(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    ResultOptions options;
    std::string error;
    // TakeOperands comes last because it refuses leftover options, so both option parsers must
    // have had their turn first.
    if (!ParseLogonOptions(args, request, error) || !ParseResultOptions(args, options, error) ||
        !TakeOperands(args, error))
        return UsageError("sql: " + error);
    if (args.size() != 1) return UsageError("sql: give one command text");
    // A single empty argument passes the count test above, so it is refused separately.
    if (args[0].empty()) return UsageError("sql: the command text is empty");
    options.async = request.async;

    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;
    return ExecuteAndPrint(driver, session, DbQueryKind_CommandText, nullptr, TamLib500::FromUtf8(args[0]), options);
}

}  // namespace vxdb
