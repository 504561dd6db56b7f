// Secrets of a logon never reach a trace line or an error record, on any
// logon path, whether the logon succeeds or fails, at any trace level.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "logonpaths.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

namespace {

// What the secrets are made of; none of these may be seen.
const char* const PIECES[] = {"Good", "Half2", "XtraSecret", "Pw2Secret", "Ninth"};

class LogonSecrets : public vxtest::LogonPaths, public ::testing::WithParamInterface<int> {
protected:
    int traceLevel() const override { return GetParam(); }

    // The path with secrets in every form a logon takes them: an ODBC braced
    // PWD inside the driver's string, and additional properties whose names
    // hold a secret word.
    static vxtest::LogonProperties WithSecrets(vxtest::LogonProperties properties, bool role)
    {
        for (auto& [name, value] : properties) {
            if (name == u"Extended Properties" && !role) value += u";PWD={Good;Half2}";
        }
        properties.push_back({u"PasswordX", u"XtraSecret;9"});
        properties.push_back({u"PWD_2", u"{Pw2Secret;'Ninth'}"});
        return properties;
    }
    // The same path made to fail.
    vxtest::LogonProperties broken(vxtest::LogonProperties properties) const
    {
        for (auto& [name, value] : properties) {
            if (name == u"Data Source") value += u"-absent";
            if (name == u"Microsoft Data Link File") value = u"absent.udl";
            if (name == u"Password") value = u"not-" + value;
            if (name == u"Extended Properties") {
                if (value.find(u"SQLite3") != std::u16string::npos)
                    value = u"Driver=SQLite3;NoCreat=1;Database=" + FromUtf8(database_) + u"-absent";
                else
                    value = pgDriverString("1");
            }
        }
        return properties;
    }
    void expectNoSecret(const std::string& where, const std::string& text, const std::string& rolePassword)
    {
        for (const char* piece : PIECES) EXPECT_EQ(text.find(piece), std::string::npos) << where << ":\n" << text;
        if (!rolePassword.empty()) {
            EXPECT_EQ(text.find(rolePassword), std::string::npos) << where << ":\n" << text;
        }
        // The awkward role's password, by its longer runs of letters and digits.
        std::string run;
        for (const char c : std::string(awkwardPassword() ? awkwardPassword() : "") + " ") {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                run += c;
                continue;
            }
            if (run.size() >= 6) {
                EXPECT_EQ(text.find(run), std::string::npos) << where << ":\n" << text;
            }
            run.clear();
        }
    }
};

// A braced ODBC secret was shown from its first ";" on, and an additional
// property named "PasswordX" or "PWD_2" was written in clear at level 21.
TEST_P(LogonSecrets, NeverInATraceOrAnErrorRecord)
{
    const std::string rolePassword = this->rolePassword() ? this->rolePassword() : "";
    bool anyFailure = false;
    bool anySuccess = false;
    for (const vxtest::LogonPath& path : paths()) {
        const bool role = path.name.find("role") != std::string::npos;
        for (const bool fail : {false, true}) {
            const vxtest::LogonProperties properties =
                fail ? broken(WithSecrets(path.properties, role)) : WithSecrets(path.properties, role);
            auto logon = logOn(properties);
            const std::string where = path.name + (fail ? " (failing)" : "");
            if (fail) {
                EXPECT_NE(logon->status, 0u) << where;
                anyFailure = true;
            } else {
                EXPECT_EQ(logon->status, 0u) << where << "\n" << vxtest::ErrorTexts(logon->errors);
                anySuccess = anySuccess || logon->status == 0;
            }
            // The wrong password of the role holds the right one.
            expectNoSecret(where + " error records", vxtest::ErrorTexts(logon->errors), rolePassword);
        }
    }
    EXPECT_TRUE(anyFailure && anySuccess);
    DbTerminate();  // the log is complete once the logger is unloaded
    started_ = false;
    const std::string log = settings_.log();
    EXPECT_NE(log.find("adoConnection->Open failed"), std::string::npos) << log;
    if (GetParam() >= 21) {
        EXPECT_NE(log.find("PasswordX="), std::string::npos) << log;
    }
    expectNoSecret("trace", log, rolePassword);
}

INSTANTIATE_TEST_SUITE_P(TraceLevels, LogonSecrets, ::testing::Values(1, 10, 21, 31));

// The names of the files in the folder, one a line.
std::string FileNames(const std::filesystem::path& folder)
{
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names += entry.path().filename().string() + "\n";
    return names;
}

class SecretNames : public LogonSecrets {};

// A DSN-less logon to the SQLite3 ODBC driver without a database made a file
// named after the whole driver string, secrets included, and the driver's
// server name, that same string, was handed back unmasked.
TEST_P(SecretNames, NeverInAServerNameOrAFileName)
{
    const std::string rolePassword = this->rolePassword() ? this->rolePassword() : "";
    std::vector<vxtest::LogonPath> all = paths();
    all.push_back({"odbc sqlite dsn-less without a database",
                   {{u"Provider", u"MSDASQL"}, {u"Extended Properties", u"Driver=SQLite3"}},
                   {},
                   true});
    all.push_back({"odbc sqlite dsn-less without a database, written at the top",
                   {{u"Provider", u"MSDASQL"}, {u"Driver", u"{SQLite3}"}, {u"AccessToken", u"Good;Half2"}},
                   {},
                   true});
    for (const vxtest::LogonPath& path : all) {
        const bool role = path.name.find("role") != std::string::npos;
        const bool withoutDatabase = path.identityQuery.empty();
        const auto here = std::filesystem::current_path();
        auto logon = logOn(WithSecrets(path.properties, role));
        if (withoutDatabase) {
            EXPECT_NE(logon->status, 0u) << path.name;
            EXPECT_NE(logon->errors, nullptr) << path.name;
        } else {
            ASSERT_EQ(logon->status, 0u) << path.name << "\n" << vxtest::ErrorTexts(logon->errors);
            WCHAR* name = nullptr;
            ASSERT_EQ(DbFetchServerName(logon->handle, &name, nullptr), 0u);
            expectNoSecret(path.name + " server name", ToUtf8(name ? name : u""), rolePassword);
            DbFreeString(name);
        }
        expectNoSecret(path.name + " error records", vxtest::ErrorTexts(logon->errors), rolePassword);
        expectNoSecret(path.name + " file names", FileNames(here) + FileNames(settings_.dir().path()), rolePassword);
    }
}

INSTANTIATE_TEST_SUITE_P(Untraced, SecretNames, ::testing::Values(0));

}  // namespace
