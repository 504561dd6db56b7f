/*
 * Turns logon options into a list of properties and uses them to start the driver and log on, with
 * the error printing that other verbs share. The parser takes properties from pairs, connection
 * strings and lines of standard input, and appends them to the request in the order of the
 * arguments. Session::logOn then checks the exports, initializes the driver, builds the logon
 * information and repeats the logon call until it ends. The members it sets record how far it got,
 * and the destructor undoes just those steps, so a session is usable only after logOn has answered
 * ExitCode_Ok.
 */
#include "session.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "ado/logon/connectstring.h"
#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

namespace {

bool AddPair(const std::string& text, LogonRequest& request, std::string& error)
{
    // The first "=" splits the text, so "A=b=c" gives the name A and the value "b=c". "A=" gives
    // an empty value, while "=x" is refused for want of a name.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "-p wants NAME=VALUE, not \"" + text + "\"";
        return false;
    }
    request.properties.emplace_back(FromUtf8(text.substr(0, equals)), FromUtf8(text.substr(equals + 1)));
    return true;
}

bool AddConnectString(const std::string& text, LogonRequest& request, std::string& error)
{
    TamLib500::SIArray<TamLib500::SWCharString> keys, values;
    const std::u16string wide = FromUtf8(text);
    if (!SplitConnectString(wide.c_str(), keys, values)) {
        error = "--connect: the connection string is malformed";
        return false;
    }
    // Keys and values are parallel arrays. Pairs ahead of a bad part have already been added to
    // the request when this fails.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].isEmpty()) {
            if (values[i].isEmpty()) continue;  // an empty part between two ";"
            error = "--connect: every part of the connection string wants KEY=VALUE";
            return false;
        }
        request.properties.emplace_back(keys[i].str(), values[i].str());
    }
    return true;
}

}  // namespace

bool ReadSecretLine(const std::string& name, std::string& value)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    // When the terminal's settings cannot be read, the line is read by the plain path below,
    // without a prompt and without a change to the echo.
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::fprintf(stderr, "%s: ", name.c_str());
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        const bool read = static_cast<bool>(std::getline(std::cin, value));
        // Restored before the result is looked at, so the echo comes back at the end of the input
        // too. The newline printed next replaces the one the user typed unseen.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
        return read;
    }
    if (!std::getline(std::cin, value)) return false;
    // Piped text with CRLF line ends would otherwise leave a carriage return at the end of the
    // value.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return true;
}

std::u16string WorkingDirectory()
{
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size())) {
        // ERANGE means the buffer is too short, so it doubles from 256 to 512 and on. Any other
        // error would not go away with more room and ends the loop.
        if (errno != ERANGE) return u"";
        buffer.resize(buffer.size() * 2);
    }
    return FromUtf8(buffer.data());
}

bool ParseLogonOptions(std::vector<std::string>& args, LogonRequest& request, std::string& error)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--async") {
            request.async = true;
        } else if (arg == "-p" || arg == "-P" || arg == "--connect" || arg == "--locale") {
            if (!hasValue) {
                error = arg + " wants a value";
                return false;
            }
            // Taken whatever it looks like, so "-p --async" fails as a malformed pair and does not
            // turn on polling.
            const std::string& value = args[++i];
            if (arg == "-p") {
                if (!AddPair(value, request, error)) return false;
            } else if (arg == "-P") {
                std::string secret;
                if (value.empty() || value.find('=') != std::string::npos) {
                    error = "-P wants a property name; its value is read from standard input";
                    return false;
                }
                // Each -P consumes one line at the moment it is parsed, so the lines have to come
                // in the order of the -P options.
                if (!ReadSecretLine(value, secret)) {
                    error = "-P " + value + ": no line on standard input";
                    return false;
                }
                request.properties.emplace_back(FromUtf8(value), FromUtf8(secret));
            } else if (arg == "--connect") {
                if (!AddConnectString(value, request, error)) return false;
            } else {
                if (!CheckLocaleTag(value, error)) return false;
                request.locale = FromUtf8(value);
                request.haveLocale = true;
            }
        } else {
            rest.push_back(arg);
        }
    }
    args = std::move(rest);
    return true;
}

void PrintErrors(Driver& driver, const char* call, uint32_t status, DbErrorInfo* chain)
{
    std::fprintf(stderr, "vxdb: %s answered %s\n", call, StatusText(status).c_str());
    for (const DbErrorInfo* record = chain; record; record = record->next) {
        // Lines after the first of a message stay indented under it.
        std::string message = record->message ? ToUtf8(record->message) : "";
        // For "a\nb" the newline is at 1, four spaces go in at 2, and the search resumes at 6, on
        // the "b". Adding 5 steps over the newline and the inserted spaces.
        for (size_t at = 0; (at = message.find('\n', at)) != std::string::npos; at += 5) message.insert(at + 1, "    ");
        std::fprintf(stderr, "  error %u (native %d): %s\n", record->code, record->nativeCode, message.c_str());
    }
    // The chain is gone after this, so callers must not free or read it again.
    FreeErrors(driver, chain);
}

void FreeErrors(Driver& driver, DbErrorInfo* chain)
{
    if (!chain) return;
    if (const auto freeError = VXDB_BIND(driver, DbFreeErrorInfo)) freeError(chain);
}

void PollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

int Session::logOn(const LogonRequest& request)
{
    const auto initialize = VXDB_BIND(driver_, DbInitialize);
    const auto logon = VXDB_BIND(driver_, DbLogonServer);
    const auto freeLogon = VXDB_BIND(driver_, DbFreeLogonInfo);
    // The last two are not called here, but the destructor calls them without a test, so their
    // absence has to stop the run before anything is started.
    if (!initialize || !logon || !freeLogon || !VXDB_BIND(driver_, DbTerminate) ||
        !VXDB_BIND(driver_, DbLogoffServer)) {
        std::fprintf(stderr, "vxdb: %s\n", driver_.error().c_str());
        return ExitCode_DriverFailed;
    }
    // Stored first because localeOrNull() reads the members, and both driver calls below take
    // their locale from it.
    haveLocale_ = request.haveLocale;
    locale_ = request.locale;

    DbInitializeInfo init{};
    init.size = sizeof(init);
    init.hostMode = DbHostMode_Default;
    const uint32_t started = initialize(&init, localeOrNull(), nullptr);
    initialized_ = true;  // a failed start is ended by DbTerminate as well
    if (started != DbErr_NoError) {
        std::fprintf(stderr, "vxdb: DbInitialize answered %s\n", StatusText(started).c_str());
        return ExitCode_DriverFailed;
    }

    DbLogonInfo info;
    for (const auto& [name, value] : request.properties) {
        DbProperty property;
        property.name = duplicateWideString(name.c_str());
        property.type = stringValue;
        // The tests run from left to right, so no value is set on a property without a name. Any
        // failure is reported as lack of memory and ends the logon.
        if (!property.name || property.setValue(const_cast<WCHAR*>(value.c_str()), 1) != DbErr_NoError ||
            !info.logonProperties->addProperty(&property)) {
            std::fprintf(stderr, "vxdb: out of memory\n");
            return ExitCode_DriverFailed;
        }
    }
    DbLogonOptions options;
    options.asyncExecution = request.async ? 1 : 0;
    const std::u16string startDirectory = WorkingDirectory();

    for (unsigned polls = 0;;) {
        DbLogonInfo* used = nullptr;
        DbErrorInfo* error = nullptr;
        const uint32_t status =
            logon(&info, &used, &options, startDirectory.c_str(), localeOrNull(), &handle_, &error);
        // Looked at before the status, so that information handed back with any answer is kept and
        // the destructor can free it.
        if (used) {
            // Only the call that made the logon hands one back; keep it.
            if (used_) freeLogon(used_);
            used_ = used;
        }
        if (status == DbErr_StillExecuting) {
            FreeErrors(driver_, error);
            if (polls++ == 0) std::fprintf(stderr, "DbLogonServer: 300, polling\n");
            PollPause();
            continue;
        }
        if (status != DbErr_NoError) {
            PrintErrors(driver_, "DbLogonServer", status, error);
            // Cleared so that the destructor does not log off with it.
            handle_ = nullptr;  // every failure destroys the handle
            return ExitCode_DriverFailed;
        }
        FreeErrors(driver_, error);
        return ExitCode_Ok;
    }
}

Session::~Session()
{
    // Undone in reverse order: the logoff and the free both need the driver still running, so
    // DbTerminate comes last. For a session that never logged on, all three tests fail and nothing
    // is called.
    if (handle_) VXDB_BIND(driver_, DbLogoffServer)(handle_, nullptr);
    if (used_) VXDB_BIND(driver_, DbFreeLogonInfo)(used_);
    if (initialized_) VXDB_BIND(driver_, DbTerminate)();
}

}  // namespace vxdb
