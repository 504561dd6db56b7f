// vxdb: a command-line host of the driver module. It loads vxdb_ado.so as a
// report engine does and drives its exports, one verb a run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interrupt.h"
#include "session.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

namespace {

// The one list of verbs: Main searches it by name, and both the general and the per-verb help
// print from it. A new verb needs a row here and its Run function. The first row with a matching
// name is the one that runs.
const Verb VERBS[] = {
    {"info", "[--locale TAG]", "start the driver, print its name and capabilities, end it", RunInfo},
    {"logon", VXDB_LOGON_OPTIONS, "log on; print the server name, the DbGetInfo answers and the logon as used", RunLogon},
    {"tables", VXDB_LOGON_OPTIONS " [--name PATTERN] [--owner PATTERN] [--kinds KIND,...] [--max N]",
     "print the qualifier tree and the tables and views, or the kinds named (table, view, system, synonym, "
     "procedure, alias); the qualified name quotes the parts that need it",
     RunTables},
    {"table", VXDB_LOGON_OPTIONS " [--unqualified] [--indexes] [--keys] [--parameters] [--children] NAME",
     "print what the driver knows of one table and its fields; with the options also its indexes, the foreign "
     "keys it holds and that refer to it, its parameters with their defaults, and the child tables of its "
     "structured columns",
     RunTable},
    {"report", VXDB_LOGON_OPTIONS " [--show-sql] [--csv] [--null TEXT] [--max-records N] QUERY.json",
     "build the SQL of the query definition in the JSON file, run it and print its records (a null shows as "
     "NULL, or TEXT, in the table and as nothing in CSV, where an empty text is \"\"); Ctrl-C cancels the query",
     RunReport},
    {"sql", VXDB_LOGON_OPTIONS " [--csv] [--null TEXT] [--max-records N] [--] \"COMMAND TEXT\"",
     "run a command text and print its records, as report does", RunSql},
    {"functions", VXDB_LOGON_OPTIONS, "print the SQL functions of the catalogue as the driver hands them out",
     RunFunctions},
    {"expr", VXDB_LOGON_OPTIONS " \"EXPRESSION\" [TABLE...]",
     "print the value type, size and flags that the server gives the expression over the tables", RunExpr},
    {"dialog", VXDB_LOGON_OPTIONS " [--start-dir DIR] [--request CODE [--message MSG] | --steps FILE]",
     "print the logon dialog's description as JSON; with --request answer one request on the dialog read as "
     "JSON from standard input; with --steps replay a user's way through the dialog and print the logon "
     "properties it ends with (secrets masked)",
     RunDialog},
};

// Takes the stream as a parameter; the option strings and summaries come from VERBS, while the
// global options and exit codes are written out here and must be kept in step by hand.
void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "usage: vxdb [--driver PATH] VERB [options]\n\n"
                      "  --driver PATH  the driver module (default: vxdb_ado.so next to vxdb, else the installed one)\n"
                      "  --help         this text\n"
                      "  --version      the tool's version\n\nverbs:\n");
    for (const auto& verb : VERBS) std::fprintf(out, "  %s %s\n      %s\n", verb.name, verb.usage, verb.summary);
    std::fprintf(out, "\nexit codes: 0 done, 1 the driver could not be loaded, a call failed or the output\n"
                      "could not be written, 2 usage or a file that cannot be read or is no definition,\n"
                      "130 interrupted (Ctrl-C)\n");
}

// vxdb_ado.so next to this program (the build tree), else the installed
// driver relative to it.
std::string DefaultDriverPath()
{
    // The folder already ends in "/", so both names are simply appended to it.
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "vxdb_ado.so";
    struct stat info {};
    // Only the neighbouring file is tested for existence. The installed path is returned untested,
    // and if nothing is there the failure shows when Driver tries to load it.
    if (stat(beside.c_str(), &info) == 0) return beside;
    return folder + VXDB_INSTALLED_DRIVER;
}

}  // namespace

// Returns the exit code so that callers can report and leave in one statement. The text goes to
// stderr, which keeps it out of output that is piped on.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "vxdb: %s\ntry vxdb --help\n", message.c_str());
    return ExitCode_Usage;
}

// Reads global options up to the first argument without a leading "-", takes that as the verb and
// hands the rest to it unparsed. In "vxdb --driver x.so tables --max 5" the path is x.so, the verb
// tables and its arguments "--max" and "5". A --driver placed after the verb is therefore the
// verb's to judge.
int Main(int argc, char** argv)
{
    std::string driverPath = DefaultDriverPath();
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return ExitCode_Ok;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vxdb %s\n", VXDB_VERSION);
            return ExitCode_Ok;
        }
        if (std::strcmp(argv[i], "--driver") == 0) {
            // The bound is checked before ++i steps onto the path, and the loop's own ++i then
            // moves past it.
            if (i + 1 == argc) return UsageError("--driver wants a path");
            driverPath = argv[++i];
        } else {
            return UsageError(std::string("unknown option ") + argv[i]);
        }
    }
    if (i == argc) return UsageError("no verb given");
    const std::string name = argv[i];
    // i is below argc here, so the range is valid; a verb that comes last gets an empty vector.
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    for (const auto& verb : VERBS) {
        if (name != verb.name) continue;
        // Looked for before the driver is loaded, so a verb's help works without a usable module.
        for (const auto& arg : args) {
            if (arg == "--help") {
                std::printf("usage: vxdb [--driver PATH] %s %s\n    %s\n", verb.name, verb.usage, verb.summary);
                return ExitCode_Ok;
            }
        }
        // Lives until verb.run has returned, so the module stays loaded while the verb's own
        // objects are destroyed; a Session made there may still need it.
        Driver driver(driverPath);
        if (!driver.loaded()) {
            std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
            return ExitCode_DriverFailed;
        }
        return verb.run(driver, args);
    }
    // Reached only when no row matched, since a match returns from inside the loop.
    return UsageError("unknown verb " + name);
}

}  // namespace vxdb

int main(int argc, char** argv)
{
    vxdb::UseUtf8Ctype();
    // Installed before Main, so that Ctrl-C ends with 130 even while the driver is still being
    // loaded.
    vxdb::InstallInterruptHandler();
    int code = vxdb::Main(argc, argv);
    // Output lost to a full disk or a closed pipe is a failure, not a success.
    errno = 0;
    // The flush forces buffered output out while the exit code can still change, and ferror
    // catches a write that failed earlier, which a final flush may no longer report. In that case
    // errno can still be 0 from the reset above, and the message falls back to "write error".
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "vxdb: cannot write the output: %s\n", errno ? std::strerror(errno) : "write error");
        // Only a success is turned into a failure: 0 becomes 1, while a usage error stays 2 and an
        // interrupted run stays 130.
        if (code == vxdb::ExitCode_Ok) code = vxdb::ExitCode_DriverFailed;
    }
    return code;
}
