// vxdb dialog: the logon dialog as a host draws and drives it. Prints the
// driver's description of the dialog, answers one request on the dialog's
// values read from standard input, or replays a user's way through the dialog
// from a steps file and prints the logon properties it ends with. Secrets are
// never printed.
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbcommon/dbdllcommon.h"
#include "dialogmodel.h"
#include "session.h"
#include "tamlib/strconv.h"
#include "textfile.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

namespace {

using json = nlohmann::ordered_json;
using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

// The parsed command line, which also picks the mode: haveRequest answers a single request, a
// nonempty stepsFile replays steps, and neither of them prints the description.
struct DialogOptions {
    LogonRequest logon;
    std::u16string startDirectory;
    // Kept apart from requestCode because 0 is accepted as a code and so can't mean "not given".
    bool haveRequest = false;
    uint32_t requestCode = 0;
    std::u16string message;
    std::string stepsFile;
};

// Takes its own copy of args, has the logon options picked out first and walks the rest as pairs
// of name and value. On false, error holds the reason and options may be half filled.
bool ParseDialogOptions(std::vector<std::string> args, DialogOptions& options, std::string& error)
{
    if (!ParseLogonOptions(args, options.logon, error)) return false;
    options.startDirectory = WorkingDirectory();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i + 1 >= args.size()) {
            error = arg == "--start-dir" || arg == "--request" || arg == "--message" || arg == "--steps"
                        ? arg + " wants a value"
                        : "unexpected argument " + arg;
            return false;
        }
        // Stepping i onto the value here and letting the loop step past it keeps i on option
        // names: for --request 7 --message x the names are read at 0 and 2.
        const std::string& value = args[++i];
        if (arg == "--start-dir") {
            options.startDirectory = FromUtf8(value);
        } else if (arg == "--request") {
            try {
                size_t used = 0;
                // stoul stops quietly at the first character that isn't a digit, so used is
                // compared with the length: "12ab" gives 12 with used 2 of 4 and is refused. The
                // upper bound matters where unsigned long has 64 bits; elsewhere stoul throws by
                // itself, and the same handler catches both.
                const unsigned long code = std::stoul(value, &used);
                if (used != value.size() || code > 0xFFFFFFFFul) throw std::out_of_range(value);
                options.requestCode = static_cast<uint32_t>(code);
            } catch (const std::exception&) {
                error = "--request wants a request code, not \"" + value + "\"";
                return false;
            }
            options.haveRequest = true;
        } else if (arg == "--message") {
            options.message = FromUtf8(value);
        } else if (arg == "--steps") {
            options.stepsFile = value;
        } else {
            error = "unexpected argument " + arg;
            return false;
        }
    }
    if (options.haveRequest && !options.stepsFile.empty()) {
        error = "--request and --steps exclude each other";
        return false;
    }
    if (options.haveRequest && !options.logon.properties.empty()) {
        error = "--request reads the dialog's values from standard input, not from logon options";
        return false;
    }
    if (!options.haveRequest && !options.message.empty()) {
        error = "--message goes with --request";
        return false;
    }
    return true;
}

// The driver started for the run, and the dialog's exports.
class DialogHost {
public:
    // Binds the exports without checking them; start() does that and has to succeed before
    // describe, request or refresh is called. Only references to driver and options are kept, so
    // both must outlive the host.
    explicit DialogHost(Driver& driver, const DialogOptions& options)
        : driver_(driver), options_(options),
          fetch_(VXDB_BIND(driver, DbFetchLogonUIInfo)), handle_(VXDB_BIND(driver, DbHandleUIPropertyRequest)),
          freeLogon_(VXDB_BIND(driver, DbFreeLogonInfo)), freeCollection_(VXDB_BIND(driver, DbFreePropertyCollection))
    {
    }
    ~DialogHost()
    {
        // start() lets started_ become true only after DbTerminate has been found, so this call
        // has a function to go to.
        if (started_) VXDB_BIND(driver_, DbTerminate)();
    }
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    int start()
    {
        const auto initialize = VXDB_BIND(driver_, DbInitialize);
        // Every export the class uses, DbTerminate included, is checked before DbInitialize runs,
        // so a driver that lacks one isn't left initialized.
        if (!initialize || !VXDB_BIND(driver_, DbTerminate) || !fetch_ || !handle_ || !freeLogon_ || !freeCollection_) {
            std::fprintf(stderr, "vxdb: %s\n", driver_.error().c_str());
            return ExitCode_DriverFailed;
        }
        DbInitializeInfo init{};
        init.size = sizeof(init);
        const uint32_t status = initialize(&init, locale(), nullptr);
        // Set before the status is looked at, so a DbInitialize that fails is still paired with
        // DbTerminate in the destructor.
        started_ = true;
        if (status != DbErr_NoError) {
            std::fprintf(stderr, "vxdb: DbInitialize answered %s\n", StatusText(status).c_str());
            return ExitCode_DriverFailed;
        }
        return ExitCode_Ok;
    }

    // The description for the logon options; false (printed) on failure.
    bool describe(Dialog& dialog)
    {
        DbLogonInfo info;
        for (const auto& [name, value] : options_.logon.properties) {
            DbProperty property;
            property.name = duplicateWideString(name.c_str());
            property.type = stringValue;
            property.setStringValue(value.c_str());
            info.logonProperties->addProperty(&property);
        }
        DbLogonInfo* description = nullptr;
        const uint32_t status = fetch_(nullptr, &info, options_.startDirectory.c_str(), locale(), &description);
        if (status != DbErr_NoError || !description || !description->logonProperties) {
            std::fprintf(stderr, "vxdb: DbFetchLogonUIInfo answered %s\n", StatusText(status).c_str());
            freeLogon_(description);
            return false;
        }
        // The dialog gets its own copies of the texts and numbers, which is what allows the
        // description to be freed right after.
        dialog = DialogFromDescription(*description->logonProperties);
        freeLogon_(description);
        return true;
    }

    // Sends one request with the dialog's values; the answer as JSON (with its
    // status), applied to the dialog when `movedTo` is given (which receives
    // the pages the answer moves to).
    json request(Dialog& dialog, uint32_t code, const std::u16string& message, std::vector<size_t>* movedTo)
    {
        std::unique_ptr<DbPropertyCollection> values(RequestFromDialog(dialog));
        DbPropertyCollection* answer = nullptr;
        const uint32_t status = handle_(nullptr, code, message.c_str(), options_.startDirectory.c_str(), locale(),
                                        values.get(), &answer, nullptr);
        // The answer is read for the output and, if asked, for the dialog, and freed only then;
        // both readers take null as an answer without updates. A failed status stops neither of
        // them, it is only recorded.
        json out = AnswerToJson(answer);
        out["status"] = status;
        if (movedTo) *movedTo = ApplyAnswer(dialog, answer);
        freeCollection_(answer);
        return out;
    }

    // Rebuilds the pages marked out of date (and those moved to) through their
    // page requests, as a host does before it shows them.
    json refresh(Dialog& dialog, std::vector<size_t> pages)
    {
        json done = json::array();
        // Moved-to pages come first and are rebuilt whether marked or not; a marked page that is
        // unavailable keeps its mark for a later call. With pages {2} and marks on 0 and 2 the
        // list becomes 2, 0, 2, and seen cuts it to 2, 0.
        for (size_t i = 0; i < dialog.pages.size(); ++i)
            if (dialog.pages[i].outOfDate && dialog.pages[i].available) pages.push_back(i);
        std::vector<bool> seen(dialog.pages.size(), false);
        for (const size_t i : pages) {
            if (i >= dialog.pages.size() || seen[i]) continue;
            seen[i] = true;
            DialogPage& page = dialog.pages[i];
            // Cleared before the request, so that an answer which marks this page again leaves the
            // mark standing for the next refresh.
            page.outOfDate = false;
            if (!page.requestCode) continue;
            const uint32_t code = page.requestCode;
            const std::u16string name = page.name;
            // Passed although its content is dropped, because request() applies the answer only
            // when it is given a list; with null the page would keep its old controls.
            std::vector<size_t> ignored;  // a page request moves nowhere
            json answer = request(dialog, code, u"", &ignored);
            answer["page"] = ToUtf8(name);
            answer["request"] = code;
            done.push_back(answer);
        }
        return done;
    }

private:
    const WCHAR* locale() const { return options_.logon.haveLocale ? options_.logon.locale.c_str() : nullptr; }

    Driver& driver_;
    const DialogOptions& options_;
    decltype(&::DbFetchLogonUIInfo) fetch_;
    decltype(&::DbHandleUIPropertyRequest) handle_;
    decltype(&::DbFreeLogonInfo) freeLogon_;
    decltype(&::DbFreePropertyCollection) freeCollection_;
    bool started_ = false;
};

void Print(const json& document) { std::printf("%s\n", document.dump(2).c_str()); }

// A value the step sets: a text, a boolean, or {"stdin": true} for a line of
// standard input (secrets stay out of the steps file).
void SetValue(DialogControl& control, const json& value, const std::string& where)
{
    if (value.is_object() && value.value("stdin", false)) {
        std::string line;
        if (!ReadSecretLine(ToUtf8(control.name), line)) throw std::runtime_error(where + ": no line on standard input");
        control.text = FromUtf8(line);
        control.hasValue = true;
    } else if (value.is_boolean() && control.isBoolean) {
        control.flag = value.get<bool>();
        control.hasValue = true;
    } else if (value.is_string() && !control.isBoolean) {
        // An empty text still counts as a value here: it is sent in requests but left out of the
        // final logon properties.
        control.text = FromUtf8(value.get<std::string>());
        control.hasValue = true;
    } else if (value.is_null()) {
        control.hasValue = false;
        control.text.clear();
    } else {
        throw std::runtime_error(where + ": a " + (control.isBoolean ? "boolean" : "text") + " control");
    }
}

// Runs the steps in file order against one dialog, each seeing what the earlier ones changed.
// Output is gathered in out and printed at the end, so a step that fails midway yields a usage
// error and none of the records before it.
int ReplaySteps(DialogHost& host, Dialog& dialog, const std::string& file)
{
    json steps;
    std::string text, error;
    if (!ReadTextFile(file, text, error)) return UsageError("dialog: " + error);
    try {
        steps = json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return UsageError("dialog: " + file + ": " + error.what());
    }
    // Takes both {"steps": [...]} and a bare array; list points into steps, which has to stay
    // alive and unchanged during the loop.
    const json* list = steps.is_object() && steps.contains("steps") ? &steps["steps"] : &steps;
    if (!list->is_array()) return UsageError("dialog: " + file + " wants {\"steps\": [...]}");

    json out = {{"initial", DialogToJson(dialog)}};
    json done = json::array();
    int number = 0;
    try {
        for (const json& step : *list) {
            const std::string where = file + ": step " + std::to_string(++number);
            if (!step.is_object()) throw std::runtime_error(where + " wants an object");
            json record = {{"step", number}};
            std::vector<size_t> movedTo;
            // Within a step the order is fixed as set, show, request, refresh, whatever order the
            // file's keys have, so a request carries the values set beside it.
            if (step.contains("set")) {
                json shown = json::object();
                for (const auto& [name, value] : step["set"].items()) {
                    DialogControl* control = dialog.findControl(FromUtf8(name));
                    if (!control) throw std::runtime_error(where + ": no control named \"" + name + "\"");
                    SetValue(*control, value, where + ": \"" + name + "\"");
                    // Taken from ControlToJson instead of the step's own value, so a secret is
                    // recorded masked.
                    shown[name] = ControlToJson(*control)["value"];
                }
                record["set"] = shown;
            }
            if (step.contains("show")) {
                const std::string name = step["show"].get<std::string>();
                DialogPage* page = dialog.findPage(FromUtf8(name));
                if (!page) throw std::runtime_error(where + ": no page named \"" + name + "\"");
                dialog.activePage = static_cast<uint32_t>(page - dialog.pages.data());
                movedTo.push_back(dialog.activePage);
                record["show"] = name;
            }
            if (step.contains("request")) {
                const uint32_t code = step["request"].get<uint32_t>();
                const std::string message = step.value("message", std::string());
                // request() overwrites the list it is given, so handing it movedTo directly would
                // lose the page that show has just added.
                std::vector<size_t> moved;
                record["request"] = code;
                record["message"] = message;
                record["answer"] = host.request(dialog, code, FromUtf8(message), &moved);
                movedTo.insert(movedTo.end(), moved.begin(), moved.end());
            }
            record["refreshes"] = host.refresh(dialog, movedTo);
            record["dialog"] = DialogToJson(dialog);
            done.push_back(record);
        }
    } catch (const std::exception& error) {
        return UsageError(std::string("dialog: ") + error.what());
    }
    out["steps"] = done;
    out["logon"] = LogonPropertiesToJson(dialog);
    Print(out);
    return ExitCode_Ok;
}

}  // namespace

int RunDialog(Driver& driver, const std::vector<std::string>& args)
{
    DialogOptions options;
    std::string error;
    if (!ParseDialogOptions(args, options, error)) return UsageError("dialog: " + error);

    // Declared after options, to which it holds a reference, so it is destroyed first; the returns
    // below end the driver's run through its destructor.
    DialogHost host(driver, options);
    if (const int code = host.start(); code != ExitCode_Ok) return code;

    if (options.haveRequest) {
        Dialog dialog;
        try {
            dialog = DialogFromJson(json::parse(std::cin));
        } catch (const std::exception& failure) {
            return UsageError(std::string("dialog: the dialog on standard input: ") + failure.what());
        }
        // Null for movedTo leaves the dialog untouched; the answer is printed whatever its status,
        // which then decides the exit code.
        const json answer = host.request(dialog, options.requestCode, options.message, nullptr);
        Print(answer);
        return answer["status"].get<uint32_t>() == DbErr_NoError ? ExitCode_Ok : ExitCode_DriverFailed;
    }

    Dialog dialog;
    if (!host.describe(dialog)) return ExitCode_DriverFailed;
    if (!options.stepsFile.empty()) return ReplaySteps(host, dialog, options.stepsFile);
    Print(DialogToJson(dialog));
    return ExitCode_Ok;
}

}  // namespace vxdb
