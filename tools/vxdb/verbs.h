// The tool's verbs. Each verb is one unit: it parses its own options, drives
// the exports and prints what it got.
#pragma once

#include <string>
#include <vector>

#include "driver.h"

namespace vxdb {

// Exit codes of every verb.
enum ExitCode {
    ExitCode_Ok = 0,
    ExitCode_DriverFailed = 1,  // the driver could not be loaded, a driver call failed or the output was lost
    ExitCode_Usage = 2,
};

struct Verb {
    const char* name;
    const char* usage;    // the verb's options, for --help
    const char* summary;
    int (*run)(Driver& driver, const std::vector<std::string>& args);
};

int RunInfo(Driver& driver, const std::vector<std::string>& args);
int RunLogon(Driver& driver, const std::vector<std::string>& args);
int RunTables(Driver& driver, const std::vector<std::string>& args);
int RunTable(Driver& driver, const std::vector<std::string>& args);
int RunReport(Driver& driver, const std::vector<std::string>& args);
int RunSql(Driver& driver, const std::vector<std::string>& args);
int RunFunctions(Driver& driver, const std::vector<std::string>& args);
int RunExpr(Driver& driver, const std::vector<std::string>& args);
int RunDialog(Driver& driver, const std::vector<std::string>& args);

// Prints "vxdb: message" and a pointer to --help to stderr and answers
// ExitCode_Usage.
int UsageError(const std::string& message);

// Checks that `args`, what a verb's option parsers left, holds operands only:
// an argument that starts with "-" (other than "-" itself) is an unknown
// option, unless it follows "--", which is taken out. False with `error` set.
bool TakeOperands(std::vector<std::string>& args, std::string& error);

// Whether `tag` is an RFC 1766 tag of a language the driver knows; false with
// `error` set otherwise.
bool CheckLocaleTag(const std::string& tag, std::string& error);

}  // namespace vxdb
