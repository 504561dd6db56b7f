// What every verb after logon shares: the logon options, the driver started
// and logged on for the run, and the printing of error chains.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "vxdb_shared/dbapi.h"

namespace vxdb {

struct LogonRequest {
    std::vector<std::pair<std::u16string, std::u16string>> properties;  // in the order given
    bool async = false;  // poll through 300 instead of waiting inside the driver
    bool haveLocale = false;
    std::u16string locale;
};

// The usage text of the options that ParseLogonOptions takes, a literal so
// that verbs append their own.
#define VXDB_LOGON_OPTIONS \
    "[-p NAME=VALUE]... [-P NAME]... [--connect \"KEY=VALUE;...\"] [--async] [--locale TAG]"

// Takes the logon options (-p NAME=VALUE, -P NAME with the value on a line of
// standard input, --connect TEXT, --async, --locale TAG) out of `args` and leaves the rest there in order. False with `error`
// set for a malformed option.
bool ParseLogonOptions(std::vector<std::string>& args, LogonRequest& request, std::string& error);

// One line of standard input, not echoed on a terminal (where `name` is shown
// as the prompt): secrets stay off the command line, where every user of the
// machine can read them. False at the end of the input.
bool ReadSecretLine(const std::string& name, std::string& value);

// The working directory, the start directory a host gives the driver; empty
// when it cannot be read.
std::u16string WorkingDirectory();

// Frees a chain the driver handed out; null is accepted.
void FreeErrors(Driver& driver, DbErrorInfo* chain);

// Prints every record of the chain to stderr and frees it through the driver.
void PrintErrors(Driver& driver, const char* call, uint32_t status, DbErrorInfo* chain);

// One run's driver start and logon; the destructor logs off and ends the
// driver again.
class Session {
public:
    explicit Session(Driver& driver) : driver_(driver) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the driver and logs on, polling while the logon answers 300.
    // Failures are printed; the answer is an exit code.
    int logOn(const LogonRequest& request);

    DbServerHandle* handle() const { return handle_; }
    const DbLogonInfo* usedLogonInfo() const { return used_; }
    const std::u16string& locale() const { return locale_; }
    const WCHAR* localeOrNull() const { return haveLocale_ ? locale_.c_str() : nullptr; }

private:
    Driver& driver_;
    bool initialized_ = false;
    bool haveLocale_ = false;
    std::u16string locale_;
    DbServerHandle* handle_ = nullptr;
    DbLogonInfo* used_ = nullptr;
};

// Sleeps between two polls of an asynchronous call.
void PollPause();

}  // namespace vxdb
