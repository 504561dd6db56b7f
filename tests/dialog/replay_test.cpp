// The logon dialog driven through the host tool as a user works it: the
// replayed dialog ends in logon properties on which "vxdb logon" succeeds,
// and no secret is ever printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dialogengines.h"
#include "tamlib/strconv.h"
#include "tool/toolrun.h"

using nlohmann::json;
using vxtest::ShellWord;
using vxtest::ToolRun;

namespace {

// Runs the vxdb tool as a child process and checks what a user would end up with. In the replay
// scenarios the steps are written as JSON, replay() runs "vxdb dialog" on them and parses what it
// prints, and logOn() passes the resulting properties to "vxdb logon". The tests of single
// requests and of bad input call run() directly. The raw text of the last replay stays in output_,
// for failure messages and for searches for a secret. Input and steps files lie in the fixture's
// settings directory under fixed names, so a later run overwrites those of an earlier one.
class Replay : public vxtest::DialogEngines {
protected:
    // The tool run in `directory` with the arguments and standard input from `input`.
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "", const std::string& directory = "")
    {
        // The tool's path is made absolute because a relative one would no longer resolve after
        // the cd. The && keeps the tool from running in the wrong directory when the cd fails.
        std::string line = "cd " + ShellWord(directory.empty() ? settings_.dir().path().string() : directory) + " && " +
                           ShellWord(std::filesystem::absolute(vxtest::TestSettings::BinDir()).string() + "/vxdb");
        // Values such as "Data Source=sales" or a connection string hold spaces and semicolons, so
        // each argument is quoted to stay one shell word.
        for (const auto& arg : args) line += " " + ShellWord(arg);
        const std::string inputFile = settings_.dir().file("stdin.txt");
        vxtest::WriteText(inputFile, input);
        // The input can hold a password, so the file is left readable by its owner alone.
        chmod(inputFile.c_str(), 0600);
        // Standard error joins standard output, so a search for a secret covers both. It also
        // means that replay() can parse the result only when nothing but the JSON is printed.
        line += " < " + ShellWord(inputFile) + " 2>&1";
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe) return {-1, "popen failed"};
        std::string output;
        char buffer[4096];
        // The pipe is read to its end before pclose waits for the child; a child with more output
        // than the pipe holds would otherwise block.
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        const int status = pclose(pipe);
        // An end without an exit code becomes -1, which cannot be mistaken for the codes 0, 1 and
        // 2 that the tests expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    // Replays the steps; the tool's JSON document.
    json replay(const json& steps, const std::string& input = "", const std::vector<std::string>& opening = {})
    {
        const std::string file = settings_.dir().file("steps.json");
        vxtest::WriteText(file, steps.dump());
        std::vector<std::string> args = {"dialog", "--start-dir", settings_.dir().path().string(), "--steps", file};
        // These are the logon options the dialog opens with, such as "-p" followed by
        // "Provider=MSDASQL".
        args.insert(args.end(), opening.begin(), opening.end());
        const ToolRun result = run(args, input);
        // Stored before the checks and the parsing, so a test can still print the text when either
        // fails.
        output_ = result.output;
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the run goes on.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        try {
            return json::parse(result.output);
        } catch (const json::exception&) {
            ADD_FAILURE() << result.output;
            // The empty object lets the caller fail at its own check for "logon" instead of ending
            // in an exception.
            return json::object();
        }
    }

    // "vxdb logon" with the properties the dialog ended with; secrets come
    // from standard input, in order.
    ToolRun logOn(const json& properties, const std::vector<std::string>& secrets)
    {
        std::vector<std::string> args = {"logon"};
        for (const auto& property : properties) {
            const std::string name = property["name"];
            // For a secret only the name goes on the command line, and its value follows on
            // standard input. The caller therefore has to give one secret for each property marked
            // so, in the order of the properties.
            if (property["secret"].get<bool>()) {
                args.insert(args.end(), {"-P", name});
            } else {
                args.insert(args.end(), {"-p", name + "=" + property["value"].get<std::string>()});
            }
        }
        std::string input;
        for (const auto& secret : secrets) input += secret + "\n";
        return run(args, input);
    }

    static std::string valueOf(const json& properties, const std::string& name)
    {
        // The first property with the name counts. The marker for a missing one lets a test demand
        // that the dialog left a property out.
        for (const auto& property : properties)
            if (property["name"] == name) return property["value"];
        return "<absent>";
    }
    // The pointer leads into the document passed in, so that document has to outlive it. Null
    // means that no page has the control.
    static const json* control(const json& dialog, const std::string& name)
    {
        for (const auto& page : dialog["pages"])
            for (const auto& c : page["controls"])
                if (c["name"] == name) return &c;
        return nullptr;
    }

    std::string output_;
};

TEST_F(Replay, SqliteProvider)
{
    // Choosing the SQLite provider and its file ends in a logon that works.
    const json steps = {
        {"steps",
         {{{"set", {{"Provider", "SQLite embedded database provider"}}},
           {"request", 1},
           {"message", "UI_Message_SeletionChanged"}},
          {{"set", {{"Data Source", database_}}}}}}};
    const json out = replay(steps);
    ASSERT_TRUE(out.contains("logon")) << output_;
    const json& first = out["steps"][0];
    EXPECT_EQ(first["answer"]["status"], 0);
    // The out-of-date pages were rebuilt through their page requests.
    ASSERT_EQ(first["refreshes"].size(), 2u) << output_;
    // Request 4 rebuilds the connection page and request 5 the advanced page, in the order in
    // which the selection marked them out of date.
    EXPECT_EQ(first["refreshes"][0]["request"], 4);
    EXPECT_EQ(first["refreshes"][1]["request"], 5);
    EXPECT_FALSE(out["steps"][1]["dialog"]["pages"][1]["available"].get<bool>());
    EXPECT_EQ(valueOf(out["logon"], "Data Source"), database_);
    const ToolRun logon = logOn(out["logon"], {});
    EXPECT_EQ(logon.exitCode, 0) << logon.output;
    // The line end is part of the match, so a longer path that merely starts with this one does
    // not pass.
    EXPECT_TRUE(logon.has("server: " + database_ + "\n")) << logon.output;
}

TEST_F(Replay, DataLinkFile)
{
    // A relative data link file, found in the start directory, ends in a logon that works there.
    writeDataLinkFile("conn.udl", u"Provider=SQLite.1;Data Source=" + TamLib500::FromUtf8(database_));
    const json steps = {
        {"steps",
         {{{"set",
            {{"Microsoft Data Link File", "conn.udl"},
             {"Use Data Link File", true},
             {"Use DSN Default Properties", true}}},
           {"request", 3}}}}};
    const json out = replay(steps);
    ASSERT_TRUE(out.contains("logon")) << output_;
    const json& dialog = out["steps"][0]["dialog"];
    // With the check box on, the provider comes from the file, so the provider list is disabled
    // and the file name can be edited.
    EXPECT_FALSE((*control(dialog, "Provider"))["enabled"].get<bool>()) << output_;
    EXPECT_TRUE((*control(dialog, "Microsoft Data Link File"))["enabled"].get<bool>());
    EXPECT_FALSE(dialog["pages"][1]["available"].get<bool>());
    // The connection page now shows what the file holds, marked as the file's defaults.
    EXPECT_EQ((*control(dialog, "Data Source"))["value"], database_) << output_;
    EXPECT_EQ((*control(dialog, "Data Source"))["flags"], 1);
    EXPECT_EQ(valueOf(out["logon"], "Microsoft Data Link File"), "conn.udl");
    // The logon must name only the file; the provider is read from there.
    EXPECT_EQ(valueOf(out["logon"], "Provider"), "<absent>");
    // run() works in the settings directory by default, which is also the start directory of the
    // replay, so the relative file name resolves again.
    const ToolRun logon = logOn(out["logon"], {});
    EXPECT_EQ(logon.exitCode, 0) << logon.output;
    EXPECT_TRUE(logon.has("server: " + database_ + "\n")) << logon.output;
}

TEST_F(Replay, PostgresDataSourceWithPassword)
{
    // MSDASQL, a PostgreSQL DSN, user and password, the "Database" drop-down: a logon that works, no password shown.
    if (!havePostgres()) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    const char* user = std::getenv("VXDB_PG_PASSWORD_USER");
    const char* password = std::getenv("VXDB_PG_PASSWORD");
    if (!user || !password) GTEST_SKIP() << "the server has no password role";
    // The order matters: request 1002 logs on with the values set so far, so the DSN, the user and
    // the password have to come before the drop-down.
    const json steps = {
        {"steps",
         {{{"set", {{"Provider", "OLE DB provider for ODBC data sources"}}},
           {"request", 1},
           {"message", "UI_Message_SeletionChanged"}},
          {{"show", "ODBC Data Source"}},
          {{"set", {{"ODBC DSN", "pgsales"}}}, {"request", 2}, {"message", "UI_Message_SeletionChanged"}},
          {{"set", {{"User ID", user}, {"Password", {{"stdin", true}}}}}},
          {{"request", 1002}, {"message", "UI_Message_DropDown"}},
          {{"set", {{"Database", "postgres"}}}}}}};
    // The steps only say that the password comes from standard input, which keeps it out of the
    // steps file.
    const json out = replay(steps, std::string(password) + "\n");
    ASSERT_TRUE(out.contains("logon")) << output_;
    EXPECT_EQ(output_.find(password), std::string::npos);
    // Showing the ODBC page filled its list of data sources.
    const json* dsn = control(out["steps"][1]["dialog"], "ODBC DSN");
    ASSERT_NE(dsn, nullptr);
    EXPECT_NE(std::find((*dsn)["list"].begin(), (*dsn)["list"].end(), "pgsales"), (*dsn)["list"].end()) << output_;
    // The drop-down listed the server's catalogs.
    const json& dropDown = out["steps"][4]["answer"];
    EXPECT_EQ(dropDown["status"], 0);
    ASSERT_EQ(dropDown["updates"].size(), 1u) << output_;
    EXPECT_EQ(dropDown["updates"][0]["target"], "Database");
    const json& names = dropDown["updates"][0]["value"];
    EXPECT_NE(std::find(names.begin(), names.end(), "postgres"), names.end()) << output_;
    // The dialog hands back a mask, so the real password has to be given to logOn() separately.
    EXPECT_EQ(valueOf(out["logon"], "Password"), "********");
    EXPECT_EQ(valueOf(out["logon"], "Database"), "postgres");

    const ToolRun logon = logOn(out["logon"], {password});
    EXPECT_EQ(logon.exitCode, 0) << logon.output;
    EXPECT_TRUE(logon.has("server: pgsales\n")) << logon.output;
    EXPECT_EQ(logon.output.find(password), std::string::npos);
}

TEST_F(Replay, TheDataSourcePickedLastIsTheOneLoggedOnTo)
{
    // Opened on one DSN, a pick on the ODBC page left the rebuilt connection
    // page on the old one, and the logon went there.
    std::vector<std::pair<std::string, std::string>> picks = {{"sales", "mine"}, {"mine", "sales"}};
    if (havePostgres()) picks.insert(picks.end(), {{"pgsales", "sales"}, {"sales", "pgsales"}});
    const std::string user = std::getenv("VXDB_PG_USER") ? std::getenv("VXDB_PG_USER") : "postgres";
    for (const auto& [from, to] : picks) {
        // A selection change marks the later pages out of date, while a double-click only moves on
        // to the connection page. Either way that page must show the new DSN.
        for (const char* message : {"UI_Message_DoubleClick", "UI_Message_SeletionChanged"}) {
            const std::string where = from + " -> " + to + " by " + message;
            const json steps = {
                {"steps",
                 {{{"show", "ODBC Data Source"}}, {{"set", {{"ODBC DSN", to}}}, {"request", 2}, {"message", message}}}}};
            const json out =
                replay(steps, "", {"-p", "Provider=MSDASQL", "-p", "Data Source=" + from, "-p", "User ID=" + user});
            ASSERT_TRUE(out.contains("logon")) << where << "\n" << output_;
            const json* shown = control(out["steps"][1]["dialog"], "Data Source");
            ASSERT_NE(shown, nullptr) << where << "\n" << output_;
            EXPECT_EQ((*shown)["value"], to) << where;
            EXPECT_EQ(valueOf(out["logon"], "Data Source"), to) << where;
            const std::string odbcDsn = valueOf(out["logon"], "ODBC DSN");
            // The property may be missing from the logon, but if it is there it must agree with
            // the DSN picked.
            EXPECT_TRUE(odbcDsn == to || odbcDsn == "<absent>") << where << ": " << odbcDsn;
            const ToolRun logon = logOn(out["logon"], {});
            EXPECT_EQ(logon.exitCode, 0) << where << "\n" << logon.output;
            // The text before and after the name pins it down: when "sales" is expected, a line
            // for "pgsales" does not match.
            EXPECT_TRUE(logon.has("server: " + to + "\n")) << where << "\n" << logon.output;
        }
    }
}

TEST_F(Replay, DescriptionAndSingleRequests)
{
    // The description as JSON, and one request on values read from standard input.
    const ToolRun description = run({"dialog", "-p", "Provider=MSDASQL", "-p", "Data Source=sales", "-p",
                                     "Password=pw-cli-5", "-p", "Integrated Security=0", "--locale", "de-DE"});
    ASSERT_EQ(description.exitCode, 0) << description.output;
    EXPECT_EQ(description.output.find("pw-cli-5"), std::string::npos);
    const json dialog = json::parse(description.output);
    EXPECT_EQ(dialog["activePage"], 2);
    ASSERT_EQ(dialog["pages"].size(), 4u);
    EXPECT_EQ(dialog["pages"][2]["name"], "Connection Information");
    // Only the display name follows the locale; the name stays the same, so lookups by name work
    // in any language.
    EXPECT_EQ(dialog["pages"][2]["displayName"], "Verbindungsinformationen");
    EXPECT_EQ(dialog["pages"][2]["requestCode"], 4);

    // The printed description is itself valid input for a request, so a changed copy of it stands
    // for what the user edited.
    json values = dialog;
    for (auto& page : values["pages"])
        for (auto& c : page["controls"])
            if (c["name"] == "Integrated Security") c["value"] = true;
    const ToolRun integrated = run({"dialog", "--request", "1000"}, values.dump());
    ASSERT_EQ(integrated.exitCode, 0) << integrated.output;
    const json answer = json::parse(integrated.output);
    EXPECT_EQ(answer["status"], 0);
    // Switching integrated security on touches the user and the password, hence two updates. Type
    // 3 sets whether a control is enabled.
    ASSERT_EQ(answer["updates"].size(), 2u) << integrated.output;
    EXPECT_EQ(answer["updates"][0]["target"], "User ID");
    EXPECT_EQ(answer["updates"][0]["type"], 3);

    // A password typed into the values never comes back.
    for (auto& page : values["pages"])
        for (auto& c : page["controls"])
            if (c["name"] == "Password") c["value"] = "pw-typed-6";
    const ToolRun page = run({"dialog", "--request", "4"}, values.dump());
    ASSERT_EQ(page.exitCode, 0) << page.output;
    EXPECT_EQ(page.output.find("pw-typed-6"), std::string::npos) << page.output;
    // Shows that the page really came back, so that the missing password above is not just the
    // result of an empty answer.
    EXPECT_NE(page.output.find("\"Connection Information\""), std::string::npos) << page.output;

    // A password inside a connection string is masked too, and marks the property as secret.
    const std::string steps = settings_.dir().file("inner.json");
    // The dialog opens without a password in this string and gets it only in the step, so the
    // secret mark must follow the new value and not the opening one.
    vxtest::WriteText(steps, R"({"steps": [{"set": {"Extended Properties": "Driver=SQLite3;PWD=pw-inner-7"}}]})");
    const ToolRun inner =
        run({"dialog", "-p", "Provider=MSDASQL", "-p", "Extended Properties=Driver=SQLite3", "--steps", steps});
    ASSERT_EQ(inner.exitCode, 0) << inner.output;
    EXPECT_EQ(inner.output.find("pw-inner-7"), std::string::npos) << inner.output;
    // Stays false when the property is missing altogether, so that case fails the check too.
    bool marked = false;
    const json innerOut = json::parse(inner.output);
    for (const auto& property : innerOut["logon"])
        if (property["name"] == "Extended Properties") marked = property["secret"].get<bool>();
    EXPECT_TRUE(marked) << inner.output;

    const ToolRun unknown = run({"dialog", "--request", "999"}, values.dump());
    // An unknown code is a failed request and not a usage error: the exit code is 1, and the JSON
    // still carries the status 12.
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output;
    EXPECT_EQ(json::parse(unknown.output)["status"], 12);
}

TEST_F(Replay, BadInputIsAUsageError)
{
    // Malformed options, dialogs and steps answer exit code 2 with a reason.
    const std::string steps = settings_.dir().file("bad-steps.json");
    // This file is well-formed JSON and fails only on the control name, while the next one cannot
    // be parsed at all.
    vxtest::WriteText(steps, R"({"steps": [{"set": {"No Such Control": "x"}}]})");
    const std::string broken = settings_.dir().file("broken.json");
    vxtest::WriteText(broken, "{");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string reason;
    };
    // The inputs "[]" and "{}" both parse. The first is refused because a dialog is not an array,
    // the second because a request cannot be combined with logon options.
    const Case cases[] = {
        {{"dialog", "--request", "x1"}, "", "--request wants a request code"},
        {{"dialog", "--request", "1"}, "[]", "the dialog on standard input"},
        {{"dialog", "--message", "m"}, "", "--message goes with --request"},
        {{"dialog", "-p", "Provider=SQLite", "--request", "1"}, "{}", "not from logon options"},
        {{"dialog", "--steps", steps}, "", "no control named \"No Such Control\""},
        {{"dialog", "--steps", broken}, "", "broken.json"},
        {{"dialog", "--steps", settings_.dir().file("absent.json")}, "", "cannot read"},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.args, c.input);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        // The reason needs to be only a part of the output, which includes standard error through
        // run().
        EXPECT_TRUE(result.has(c.reason)) << result.output;
    }
}

}  // namespace
