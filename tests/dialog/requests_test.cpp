// The logon dialog's requests through DbHandleUIPropertyRequest.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dbcommon/dbtrace.h"
#include "dialogengines.h"
#include "support/psql.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;
using vxtest::ENUMERATED_DESCRIPTION;
using vxtest::ODBC_DESCRIPTION;
using vxtest::SQLITE_DESCRIPTION;
using TamLib500::ToUtf8;
using vxtest::Answer;
using vxtest::Description;
using vxtest::Meta;
using vxtest::NumberOf;
using vxtest::Values;
using Lines = std::vector<std::string>;

namespace {

using Requests = vxtest::DialogEngines;

const char16_t* const CHANGED = u"UI_Message_SeletionChanged";
const char16_t* const DOUBLE_CLICK = u"ui_message_doubleclick";
const char16_t* const DROP_DOWN = u"UI_Message_DropDown";

TEST_F(Requests, UnknownCodesAndMissingOutPointer)
{
    // An unknown code answers 12 and leaves no pointer the host could free twice.
    Values values;
    for (const uint32_t code : {0u, 7u, 999u, 1003u}) {
        Answer a(code, CHANGED, &values.collection);
        EXPECT_EQ(a.status, 12u) << code;
        EXPECT_EQ(a.answer, nullptr) << code;
    }
    EXPECT_EQ(DbHandleUIPropertyRequest(nullptr, 1, CHANGED, u"/", u"", &values.collection, nullptr, nullptr), 12u);
}

TEST_F(Requests, NothingToAnswerLeavesANullAnswer)
{
    // Every handler with nothing to say sets the host's pointer to null.
    Values values;
    values.text(u"Provider", ODBC_DESCRIPTION);
    struct Case {
        uint32_t code;
        const char16_t* message;
    };
    const Case cases[] = {{1, u""}, {1, nullptr}, {1, DROP_DOWN}, {2, u""}, {2, u"other"}, {1001, DOUBLE_CLICK},
                          {1001, nullptr}, {1002, CHANGED}, {1002, u""}};
    for (const Case& c : cases) {
        Answer a(c.code, c.message, &values.collection);
        EXPECT_EQ(a.status, 0u) << c.code;
        EXPECT_EQ(a.answer, nullptr) << c.code;
    }
}

TEST_F(Requests, ProviderSelection)
{
    // Choosing or double-clicking a provider shows or hides the ODBC page and marks pages out of date.
    struct Case {
        std::u16string provider;
        const char16_t* message;
        Lines expected;
    };
    const Case cases[] = {
        {ODBC_DESCRIPTION, CHANGED,
         {"ODBC Data Source:2:1", "Connection Information:7:1", "Advanced Information:7:1"}},
        {u"MSDASQL", u"ui_message_seletionchanged",
         {"ODBC Data Source:2:1", "Connection Information:7:1", "Advanced Information:7:1"}},
        {SQLITE_DESCRIPTION, CHANGED,
         {"ODBC Data Source:2:0", "Connection Information:7:1", "Advanced Information:7:1", "ODBC Data Source:7:1"}},
        {u"Typed.Provider", CHANGED,
         {"ODBC Data Source:2:0", "Connection Information:7:1", "Advanced Information:7:1", "ODBC Data Source:7:1"}},
        {ODBC_DESCRIPTION, DOUBLE_CLICK, {"ODBC Data Source:4:1"}},
        {SQLITE_DESCRIPTION, DOUBLE_CLICK, {"Connection Information:4:1"}},
    };
    for (const Case& c : cases) {
        Values values;
        values.text(u"Provider", c.provider).flag(u"Use Data Link File", false);
        Answer a(1, c.message, &values.collection);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.summary(), c.expected) << ToUtf8(c.provider);
    }
}

TEST_F(Requests, OdbcDataSourceSelection)
{
    // Picking a DSN marks the later pages out of date; double-clicking moves on.
    Values values;
    values.text(u"ODBC DSN", u"sales");
    Answer changed(2, CHANGED, &values.collection);
    EXPECT_EQ(changed.summary(), (Lines{"Connection Information:7:1", "Advanced Information:7:1"}));
    Answer twice(2, DOUBLE_CLICK, &values.collection);
    EXPECT_EQ(twice.summary(), (Lines{"Connection Information:4:1"}));
}

TEST_F(Requests, DataLinkFileSwitch)
{
    // The check box swaps the provider list and the file, and the file's provider decides the ODBC page.
    writeDataLinkFile("lite.udl", u"Provider=SQLite.1;Data Source=" + FromUtf8(database_));
    writeDataLinkFile("odbc.udl", u"Provider=MSDASQL.1;Data Source=sales");
    struct Case {
        bool use;
        const char16_t* file;
        Lines expected;
    };
    const Case cases[] = {
        {true, u"lite.udl",
         {"Provider:3:0", "Microsoft Data Link File:3:1", "ODBC Data Source:2:0", "Connection Information:7:1",
          "Advanced Information:7:1"}},
        {true, u"odbc.udl",
         {"Provider:3:0", "Microsoft Data Link File:3:1", "ODBC Data Source:2:1", "Connection Information:7:1",
          "Advanced Information:7:1"}},
        {true, u"absent.udl",
         {"Provider:3:0", "Microsoft Data Link File:3:1", "ODBC Data Source:2:0", "Connection Information:7:1",
          "Advanced Information:7:1"}},
        // Off: the provider list decides, whatever the file names.
        {false, u"lite.udl",
         {"Provider:3:1", "Microsoft Data Link File:3:0", "ODBC Data Source:2:1", "Connection Information:7:1",
          "Advanced Information:7:1"}},
    };
    for (const Case& c : cases) {
        Values values;
        values.text(u"Provider", ODBC_DESCRIPTION).flag(u"Use Data Link File", c.use).text(u"Microsoft Data Link File", c.file);
        Answer a(3, u"", &values.collection, start_);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.summary(), c.expected) << ToUtf8(c.file) << c.use;
    }
}

TEST_F(Requests, ConnectionPageRebuilt)
{
    // Request 4 rebuilds the page from the provider's own properties, never with the password.
    Values values;
    values.text(u"Provider", ODBC_DESCRIPTION).text(u"ODBC DSN", u"sales").text(u"Password", u"pw-sent-9");
    Answer a(4, nullptr, &values.collection, start_);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(a.summary(), (Lines{"Connection Information:6:"}));
    const DbProperty* page = a.page();
    EXPECT_EQ(vxtest::NameOf(page), u"Connection Information");
    EXPECT_EQ(vxtest::ControlNames(page), (std::vector<std::u16string>{u"Data Source", u"User ID", u"Password", u"Database"}));
    EXPECT_EQ(vxtest::TextOf(vxtest::ControlOf(page, u"Data Source")), u"sales");
    EXPECT_EQ(vxtest::ControlOf(page, u"Data Source")->flags, 1u);
    EXPECT_EQ(vxtest::TextOf(vxtest::ControlOf(page, u"Database")), FromUtf8(database_));
    EXPECT_FALSE(vxtest::HoldsText(a.answer, u"pw-sent-9"));

    // SQLite's provider has no user, password or catalog properties.
    Values lite;
    lite.text(u"Provider", SQLITE_DESCRIPTION).text(u"Data Source", FromUtf8(database_));
    Answer b(4, nullptr, &lite.collection, start_);
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(vxtest::ControlNames(b.page()), (std::vector<std::u16string>{u"Data Source"}));

    Answer none(4, nullptr, nullptr);
    EXPECT_EQ(none.status, 11u);
    EXPECT_EQ(none.answer, nullptr);
    // A data link file that cannot be read: the status of resolving it and no answer.
    vxtest::WriteText(settings_.dir().file("bad.udl"), "not a data link file\n");
    Values broken;
    broken.flag(u"Use Data Link File", true).text(u"Microsoft Data Link File", u"bad.udl");
    for (const uint32_t code : {4u, 5u}) {
        Answer refused(code, nullptr, &broken.collection, start_);
        EXPECT_EQ(refused.status, 11u) << code;
        EXPECT_EQ(refused.answer, nullptr) << code;
    }
}

TEST_F(Requests, AdvancedPageRebuilt)
{
    // Request 5 answers the control list itself; secrets show flag 8 and no value.
    Values values;
    values.text(u"Provider", ODBC_DESCRIPTION).text(u"ODBC DSN", u"sales").text(u"Extended Properties", u"Flag=1");
    Answer a(5, nullptr, &values.collection, start_);
    ASSERT_EQ(a.status, 0u);
    ASSERT_NE(a.answer, nullptr);
    ASSERT_EQ(a.answer->count, 1u);
    EXPECT_EQ(vxtest::NameOf(a.answer->items[0]), u"PropInfo_TabProperties");
    std::vector<std::u16string> seen;
    const DbPropertyCollection* controls = a.answer->items[0]->subProperties;
    ASSERT_NE(controls, nullptr);
    for (uint32_t i = 0; i < controls->count; ++i) {
        seen.push_back(vxtest::NameOf(controls->items[i]));
        EXPECT_EQ(controls->items[i]->flags, 0u);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), u"Extended Properties"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), u"Connect Timeout"), seen.end());

    Answer none(5, nullptr, nullptr);
    EXPECT_EQ(none.status, 11u);
    EXPECT_EQ(none.answer, nullptr);
}

TEST_F(Requests, AdvancedPageMarksEverySecretName)
{
    // The secret-name rule of the masking marks extra properties, not only PWD and PASSWORD.
    Description d({{u"Provider", u"SQLite"}, {u"PASSWD", u"pw-a"}, {u"Api Token", u"pw-b"}, {u"Cache Size", u"20"}});
    for (const char16_t* name : {u"PASSWD", u"Api Token"}) {
        EXPECT_EQ(d.control(3, name)->flags & 8u, 8u) << ToUtf8(name);
        EXPECT_FALSE(vxtest::HasValue(d.control(3, name))) << ToUtf8(name);
    }
    EXPECT_EQ(vxtest::TextOf(d.control(3, u"Cache Size")), u"20");
    EXPECT_FALSE(vxtest::HoldsText(d.entries(), u"pw-a"));
    EXPECT_FALSE(vxtest::HoldsText(d.entries(), u"pw-b"));
    // The page rebuilt by request 5 from a provider's own properties follows the same rule.
    Values values;
    values.text(u"Provider", ENUMERATED_DESCRIPTION).text(u"Data Source", FromUtf8(database_));
    Answer rebuilt(5, nullptr, &values.collection, start_);
    ASSERT_EQ(rebuilt.status, 0u);
    ASSERT_NE(rebuilt.answer, nullptr);
    ASSERT_EQ(rebuilt.answer->count, 1u);
    const DbPropertyCollection* controls = rebuilt.answer->items[0]->subProperties;
    ASSERT_NE(controls, nullptr);
    for (const char16_t* name : {u"PASSWD", u"Api Token"}) {
        const DbProperty* control = controls->findProperty(name, 1, nullptr);
        ASSERT_NE(control, nullptr) << ToUtf8(name);
        EXPECT_EQ(control->flags, 8u) << ToUtf8(name);
        EXPECT_FALSE(vxtest::HasValue(control)) << ToUtf8(name);
    }
    EXPECT_EQ(vxtest::TextOf(controls->findProperty(u"Cache Size", 1, nullptr)), u"20");
    EXPECT_FALSE(vxtest::HoldsText(rebuilt.answer, u"pw-a"));
    EXPECT_FALSE(vxtest::HoldsText(rebuilt.answer, u"pw-b"));
}

// A password nested in Extended Properties, given or stored in a data link
// file, was handed out in clear on the advanced page and in request 5's answer.
TEST_F(Requests, NestedSecretsAreNeverHandedOut)
{
    writeDataLinkFile("nested.udl", u"Provider=MSDASQL.1;Extended Properties=\"Driver=SQLite3;PWD={pw;-u}}};Database=" +
                                         FromUtf8(database_) + u"\"");
    const std::u16string given = u"DSN=sales;UID=pwrole;PWD=pw-n1;Api Token='pw-n2'";
    const char16_t* const secrets[] = {u"pw-n1", u"pw-n2", u"pw;-u"};
    Description d({{u"Provider", u"MSDASQL"}, {u"Extended Properties", given.c_str()}}, start_);
    ASSERT_EQ(d.status, 0u);
    for (const char16_t* secret : secrets) EXPECT_FALSE(vxtest::HoldsText(d.entries(), secret)) << ToUtf8(secret);
    EXPECT_EQ(vxtest::TextOf(d.control(3, u"Extended Properties")), u"DSN=sales;UID=pwrole;");
    // Request 5 rebuilds the page from the dialog's values, or from the file they name.
    Values typed;
    typed.text(u"Provider", ODBC_DESCRIPTION).text(u"ODBC DSN", u"sales").text(u"Extended Properties", given);
    Values file;
    file.flag(u"Use Data Link File", true).text(u"Microsoft Data Link File", u"nested.udl");
    const std::pair<Values*, std::u16string> cases[] = {
        {&typed, u"DSN=sales;UID=pwrole;"},
        {&file, u"Driver=SQLite3;Database=" + FromUtf8(database_)},
    };
    for (const auto& [values, expected] : cases) {
        Answer a(5, nullptr, &values->collection, start_);
        ASSERT_EQ(a.status, 0u);
        ASSERT_NE(a.answer, nullptr);
        for (const char16_t* secret : secrets) EXPECT_FALSE(vxtest::HoldsText(a.answer, secret)) << ToUtf8(secret);
        const DbPropertyCollection* controls = a.answer->count ? a.answer->items[0]->subProperties : nullptr;
        ASSERT_NE(controls, nullptr);
        EXPECT_EQ(vxtest::TextOf(controls->findProperty(u"Extended Properties", 1, nullptr)), expected);
    }
}

TEST_F(Requests, OdbcPageListsTheDataSources)
{
    // Request 6 fills the DSN list from the user and system odbc.ini.
    Values values;
    values.text(u"ODBC DSN", u"mine");
    Answer a(6, nullptr, &values.collection);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(a.summary(), (Lines{"ODBC Data Source:6:"}));
    const DbProperty* dsn = vxtest::ControlOf(a.page(), u"ODBC DSN");
    ASSERT_NE(dsn, nullptr);
    EXPECT_EQ(vxtest::TextOf(dsn), u"mine");
    const auto list = vxtest::ListOf(Meta(dsn, u"PropInfo_ListValues"));
    EXPECT_NE(std::find(list.begin(), list.end(), u"sales"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), u"mine"), list.end());
    EXPECT_TRUE(vxtest::FlagOf(Meta(a.page(), u"PropInfo_Tab")));

    Answer none(6, nullptr, nullptr);
    EXPECT_EQ(none.status, 11u);
}

TEST_F(Requests, IntegratedSecuritySwitchesTheCredentials)
{
    // Integrated security disables user and password; off (or absent) enables them.
    for (const int state : {1, 0, -1}) {
        Values values;
        if (state >= 0) values.flag(u"Integrated Security", state == 1);
        Answer a(1000, u"", &values.collection);
        ASSERT_EQ(a.status, 0u);
        const std::string on = state == 1 ? "0" : "1";
        EXPECT_EQ(a.summary(), (Lines{"User ID:3:" + on, "Password:3:" + on})) << state;
    }
}

TEST_F(Requests, DataSourceDropDownEnumerates)
{
    // Request 1001 lists what the provider's enumerator reports, under the control's label.
    Values servers;
    servers.text(u"Provider", ENUMERATED_DESCRIPTION);
    Answer a(1001, DROP_DOWN, &servers.collection);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(a.summary(), (Lines{"Server:1:"}));
    EXPECT_EQ(vxtest::ListOf(a.updates()[0].to), (std::vector<std::u16string>{u"north", u"south"}));

    // The ODBC provider's enumerator lists the DSNs for real.
    Values odbc;
    odbc.text(u"Provider", u"MSDASQL");
    Answer b(1001, u"ui_message_dropdown", &odbc.collection);
    ASSERT_EQ(b.status, 0u);
    ASSERT_EQ(b.summary(), (Lines{"Data Source:1:"}));
    const auto dsns = vxtest::ListOf(b.updates()[0].to);
    EXPECT_NE(std::find(dsns.begin(), dsns.end(), u"sales"), dsns.end());

    // No provider, or one without an enumerator: 11.
    for (const std::u16string& provider : {std::u16string(), SQLITE_DESCRIPTION}) {
        Values values;
        values.text(u"Provider", provider);
        Answer c(1001, DROP_DOWN, &values.collection);
        EXPECT_EQ(c.status, 11u) << ToUtf8(provider);
        EXPECT_EQ(c.answer, nullptr);
    }
}

TEST_F(Requests, DatabaseDropDownOnSqlite)
{
    // Request 1002 logs on and lists the file's databases; a failed logon lists none.
    struct Case {
        std::u16string provider;
        std::u16string dataSource;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {SQLITE_DESCRIPTION, FromUtf8(database_), {u"main"}},
        {SQLITE_DESCRIPTION, FromUtf8(settings_.dir().file("absent.db")), {}},
        {u"Nothing.Known", u"x", {}},
    };
    for (const Case& c : cases) {
        Values values;
        values.text(u"Provider", c.provider).text(u"Data Source", c.dataSource);
        Answer a(1002, DROP_DOWN, &values.collection, start_);
        ASSERT_EQ(a.status, 0u);
        ASSERT_EQ(a.summary(), (Lines{"Database:1:"}));
        EXPECT_EQ(vxtest::ListOf(a.updates()[0].to), c.names) << ToUtf8(c.dataSource);
    }
    // Through a data link file against the start directory.
    writeDataLinkFile("lite.udl", u"Provider=SQLite.1;Data Source=" + FromUtf8(database_));
    Values file;
    file.flag(u"Use Data Link File", true).text(u"Microsoft Data Link File", u"lite.udl");
    file.flag(u"Use DSN Default Properties", true);
    Answer b(1002, DROP_DOWN, &file.collection, start_);
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(vxtest::ListOf(b.updates()[0].to), (std::vector<std::u16string>{u"main"}));
    EXPECT_FALSE(std::filesystem::exists(settings_.dir().file("absent.db")));
}

TEST_F(Requests, DatabaseDropDownOverOdbc)
{
    // The ODBC provider reaches the file through the SQLite3 ODBC driver, by DSN and DSN-less.
    for (const bool byDsn : {true, false}) {
        Values values;
        values.text(u"Provider", ODBC_DESCRIPTION);
        if (byDsn) values.text(u"ODBC DSN", u"sales");
        else values.text(u"Extended Properties", u"Driver=SQLite3;Database=" + FromUtf8(database_));
        Answer a(1002, DROP_DOWN, &values.collection, start_);
        ASSERT_EQ(a.status, 0u);
        ASSERT_EQ(a.summary(), (Lines{"Database:1:"})) << byDsn;
    }
}

class PostgresRequests : public Requests {
protected:
    void SetUp() override
    {
        Requests::SetUp();
        if (!havePostgres()) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    }
};

TEST_F(PostgresRequests, DatabaseDropDownListsTheServersCatalogs)
{
    // A PostgreSQL DSN with user and password lists every database the role may open, not only the DSN's.
    const char* user = std::getenv("VXDB_PG_PASSWORD_USER");
    const char* password = std::getenv("VXDB_PG_PASSWORD");
    if (!user || !password) GTEST_SKIP() << "the server has no password role";
    const vxtest::PgDatabase open("vxdlg_open"), shut("vxdlg_shut");
    vxtest::Psql("postgres", "REVOKE CONNECT ON DATABASE " + shut.name() + " FROM PUBLIC");
    Values values;
    values.text(u"Provider", ODBC_DESCRIPTION)
        .text(u"ODBC DSN", u"pgsales")
        .text(u"User ID", FromUtf8(user))
        .text(u"Password", FromUtf8(password));
    Answer a(1002, DROP_DOWN, &values.collection, start_);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(a.summary(), (Lines{"Database:1:"}));
    const auto names = vxtest::ListOf(a.updates()[0].to);
    EXPECT_NE(std::find(names.begin(), names.end(), u"postgres"), names.end());
    const auto listed = [&](const std::string& name) { return std::count(names.begin(), names.end(), FromUtf8(name)); };
    EXPECT_EQ(listed(open.name()), 1);
    for (const std::string& name : {shut.name(), std::string("template0"), std::string("template1")})
        EXPECT_EQ(listed(name), 0) << name;
    EXPECT_FALSE(vxtest::HoldsText(a.answer, FromUtf8(password)));

    // The wrong password: no list, and still status 0.
    Values wrong;
    wrong.text(u"Provider", ODBC_DESCRIPTION).text(u"ODBC DSN", u"pgsales").text(u"User ID", FromUtf8(user)).text(
        u"Password", u"not-it");
    Answer b(1002, DROP_DOWN, &wrong.collection, start_);
    ASSERT_EQ(b.status, 0u);
    EXPECT_TRUE(vxtest::ListOf(b.updates()[0].to).empty());
}

// A server that accepts connections and never answers.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(Requests, DatabaseDropDownGivesUpOnASilentServer)
{
    // The drop-down's logon ends within the connect timeout instead of waiting for ever.
    SilentServer server;
    const std::u16string driver =
        FromUtf8("Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=" + std::to_string(server.port()) + ";Database=x");
    for (const char16_t* timeout : {u"1", u""}) {
        Values values;
        values.text(u"Provider", ODBC_DESCRIPTION).text(u"Extended Properties", driver).text(u"User ID", u"u");
        values.text(u"Connect Timeout", timeout);  // empty, as the advanced page sends it
        Answer a(1002, DROP_DOWN, &values.collection, start_);
        ASSERT_EQ(a.status, 0u);
        EXPECT_TRUE(vxtest::ListOf(a.updates()[0].to).empty());
    }
}

// A logger bound at the start; it binds only at the process's first start.
class TracedRequests : public Requests {
protected:
    void SetUp() override
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), 31, false);
        Requests::SetUp();
        if (!IsLoggingLevelEnabled(31)) GTEST_SKIP() << "the logger was not bound at the first start";
    }
};

TEST_F(TracedRequests, PasswordsNeverReachTheTrace)
{
    // The dialog's logons and pages leave no password value in the trace.
    Values values;
    values.text(u"Provider", SQLITE_DESCRIPTION)
        .text(u"Data Source", FromUtf8(database_))
        .text(u"User ID", u"ann")
        .text(u"Password", u"pw-traced-7")
        .text(u"PASSWD", u"pw-traced-8");
    for (const uint32_t code : {1u, 3u, 4u, 5u, 1002u}) {
        Answer a(code, code == 1002 ? DROP_DOWN : CHANGED, &values.collection, start_);
        EXPECT_EQ(a.status, 0u) << code;
    }
    Description d({{u"Provider", u"SQLite"}, {u"Password", u"pw-traced-7"}, {u"PASSWD", u"pw-traced-8"}});
    DbTerminate();  // the log is complete once the logger is unloaded
    const std::string log = settings_.log();
    EXPECT_NE(log.find("Beginning DbHandleUIPropertyRequest 1002"), std::string::npos) << log;
    EXPECT_NE(log.find("Beginning DbFetchLogonUIInfo"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw-traced-7"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw-traced-8"), std::string::npos) << log;
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);  // for the fixture's end
}

}  // namespace
