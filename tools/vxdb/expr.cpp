// vxdb expr: logs on and prints the value type, size and flags that the
// server gives an SQL expression over the named tables, as
// DbParseExpressionOnServer answers them.
#include <cstdio>
#include <memory>
#include <string>

#include "dbcommon/dbdllcommon.h"
#include "session.h"
#include "tamlib/strconv.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

// What the two parsers leave in args is positional: the expression first, then any number of
// tables. The checks below refuse an empty text in any position, so the driver never gets a blank
// expression or table name.
int RunExpr(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    std::string error;
    if (!ParseLogonOptions(args, request, error) || !TakeOperands(args, error)) return UsageError("expr: " + error);
    if (args.empty() || args[0].empty()) return UsageError("expr: give an expression and the tables it reads");
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].empty()) return UsageError("expr: a table name is empty");

    // Bound before the logon, so a module that lacks the export fails without a connection being
    // made.
    const auto parse = VXDB_BIND(driver, DbParseExpressionOnServer);
    if (!parse) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    // tables owns the objects, while pointers is the plain array the export takes. Because each
    // table sits behind a unique_ptr, its address stays valid when the vector grows; tables must
    // outlive the parse call.
    std::vector<std::unique_ptr<DbTableInfo>> tables;
    std::vector<DbTableInfo*> pointers;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::u16string name = TamLib500::FromUtf8(args[i]);
        auto table = std::make_unique<DbTableInfo>();
        // The operand is not split: dbo.orders goes whole into both fields, each with its own
        // copy.
        table->name = duplicateWideString(name.c_str());
        table->qualifiedName = duplicateWideString(name.c_str());
        pointers.push_back(table.get());
        tables.push_back(std::move(table));
    }
    const std::u16string expression = TamLib500::FromUtf8(args[0]);
    DbFieldInfo field;
    field.expression = duplicateWideString(expression.c_str());
    DbErrorInfo* chain = nullptr;
    // With an expression alone the count is 0 and the array null; with two tables the count is 2.
    const uint32_t status = parse(session.handle(), &field, static_cast<uint32_t>(pointers.size()),
                                  pointers.empty() ? nullptr : pointers.data(), &chain);
    if (status != DbErr_NoError) {
        PrintErrors(driver, "DbParseExpressionOnServer", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    std::printf("expression: %s\n", args[0].c_str());
    // The answer comes back in the same DbFieldInfo that carried the expression in, so field is
    // read only after the status check.
    std::printf("type: %s\n", FieldTypeText(field.valueType, field.nBytesInField).c_str());
    std::printf("flags: %u\n", field.flags);
    return ExitCode_Ok;
}

}  // namespace vxdb
