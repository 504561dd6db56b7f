// A distinctive password given on every logon road, accepted and refused,
// with every trace line written: no piece of it (three characters or more)
// may show in the trace file, the server's log, an error record, the
// connection string read back from the open connection or the host tool's
// output. The logon info handed back carries it on purpose (the host logs on
// again with it) and is not searched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "faults/own_server.h"
#include "query/roadfixture.h"
#include "sso/ssosession.h"
#include "tool/toolrun.h"

namespace {

using namespace roadtest;
using faulttest::OwnServer;
using querytest::LogonProperties;

constexpr const char* ROLE = "vxdb_password_role";

struct SecretCase {
    const char* name;
    std::string password;  // what the server checks
    std::string odbc;      // the same as an ODBC connection-string value
    std::string oledb;     // and as an OLE DB one
};

void PrintTo(const SecretCase& c, std::ostream* out) { *out << c.name; }

const SecretCase SECRETS[] = {
    {"Plain", "Vq7Kx2Zj9W", "Vq7Kx2Zj9W", "Vq7Kx2Zj9W"},
    {"SemicolonAndEquals", "Hy;Rf=Tg8w", "{Hy;Rf=Tg8w}", "\"Hy;Rf=Tg8w\""},
    {"OdbcBraces", "Nu;Pb}Lm=Cz", "{Nu;Pb}}Lm=Cz}", "\"Nu;Pb}Lm=Cz\""},
};

// Every piece of three characters of the secret; a longer piece holds one.
std::set<std::string> Pieces(const std::string& secret)
{
    std::set<std::string> pieces;
    for (size_t i = 0; i + 3 <= secret.size(); ++i) pieces.insert(secret.substr(i, 3));
    return pieces;
}

// A single sign-on backend that lets every session in, or refuses it.
class Sso : public Pellibsecurity400::SSOBackend {
public:
    explicit Sso(bool refuse) : refuse_(refuse) {}
    std::u16string openSession(std::u16string_view key) override
    {
        if (refuse_) throw Pellibsecurity400::SessionManagerException(2, u"sign-on refused", {});
        return u"session:" + std::u16string(key);
    }
    void impersonate(std::u16string_view) override {}
    void revert(std::u16string_view) override {}

private:
    bool refuse_;
};

class Secrets : public ::testing::TestWithParam<SecretCase> {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<OwnServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(server_->failure(), "");
        // Every trace line, at the highest level there is.
        settings_.bindLogger(vxtest::TestSettings::BinDir(), INT32_MAX, true);
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
        const SecretCase& c = GetParam();
        ASSERT_EQ(server_->psql("ALTER ROLE " + std::string(ROLE) + " PASSWORD " + SqlText(c.password) + ";\n").exitCode, 0);
        sqlite_ = settings_.dir().file("secret.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(sqlite_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const std::string dsn = "Driver=" + std::string(querytest::PG_ODBC_DRIVER) + "\nServername=127.0.0.1\nPort=" +
                                server_->port() + "\n";
        vxtest::WriteText(settings_.systemOdbcIni(),
                          "[pgsecret]\n" + dsn + "Database=postgres\n[pgsecretbad]\n" + dsn + "Database=nosuchdb\n");
    }
    void TearDown() override
    {
        Pellibsecurity400::SetSSOBackend(nullptr);
        DbTerminate();
    }

    std::string pgDriver(const std::string& database, bool withCredentials) const
    {
        std::string text = "Driver=" + std::string(querytest::PG_ODBC_DRIVER) + ";Server=127.0.0.1;Port=" +
                           server_->port() + ";Database=" + database;
        if (withCredentials) text += ";UID=" + std::string(ROLE) + ";PWD=" + GetParam().odbc;
        return text;
    }

    // One logon; what it showed goes to the searched text.
    void logOn(const char* road, const LogonProperties& properties, bool works)
    {
        SCOPED_TRACE(road);
        auto* info = new DbLogonInfo();
        for (const auto& [name, value] : properties)
            vxtest::AddProperty(*info, vxtest::StringProperty(name.c_str(), value.c_str()));
        for (bool async : {false, true}) {
            vxtest::HostLogon logon;
            vxtest::LogOn(logon, info, async, FromUtf8(settings_.dir().path().string()), u"");
            shown_ += std::string(road) + ": " + Messages(logon.errors) + "\n";
            if (works) {
                EXPECT_EQ(logon.status, 0u) << road << " " << Messages(logon.errors);
            } else {
                EXPECT_NE(logon.status, 0u) << road;
                EXPECT_NE(logon.errors, nullptr) << road;
            }
            if (logon.status != 0) continue;
            _ConnectionPtr connection = vxtest::NativeConnection(logon.handle);
            if (connection) shown_ += std::string(road) + " reads back " + ToUtf8(std::u16string(_bstr_t(connection->GetConnectionString()))) + "\n";
            // A failing statement's records on the open logon.
            Rowset rowset;
            ErrorChain errors;
            DbQueryOptions options;
            DbExecuteQuery(logon.handle, DbQueryKind_CommandText, nullptr, &options, u"SELECT * FROM no_such_table",
                           nullptr, &rowset.handle, nullptr, &errors.info);
            shown_ += std::string(road) + " statement: " + Messages(errors.info) + "\n";
        }
        DbFreeLogonInfo(info);
    }

    // Each line that holds a piece is named once.
    void expectNoPiece(const std::string& where, const std::string& text)
    {
        const std::set<std::string> pieces = Pieces(GetParam().password);
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            for (const std::string& piece : pieces)
                if (line.find(piece) != std::string::npos) {
                    ADD_FAILURE() << "\"" << piece << "\" in " << where << ": " << line;
                    break;
                }
            start = end + 1;
        }
    }

    static std::unique_ptr<OwnServer> server_;
    vxtest::OdbcSettings settings_;
    std::string sqlite_;
    std::string shown_;
};

std::unique_ptr<OwnServer> Secrets::server_;

TEST_P(Secrets, NoPieceOfThePasswordShowsAnywhere)
{
    const SecretCase& c = GetParam();
    const std::u16string password = FromUtf8(c.password);
    const std::u16string role = FromUtf8(ROLE);
    const std::u16string file = FromUtf8(sqlite_);

    logOn("SQLite", {{u"Provider", u"SQLite"}, {u"Data Source", file}, {u"User ID", role}, {u"Password", password}},
          true);
    logOn("SQLite missing file",
          {{u"Provider", u"SQLite"}, {u"Data Source", u"/no/such/dir/x.db"}, {u"User ID", role}, {u"Password", password}},
          false);

    // Without a data source name: the password in the driver string, or as
    // the logon's own property.
    logOn("DSN-less in the driver string",
          {{u"Provider", u"MSDASQL"}, {u"Extended Properties", FromUtf8(pgDriver("postgres", true))}}, true);
    logOn("DSN-less, other database", {{u"Provider", u"MSDASQL"}, {u"Extended Properties", FromUtf8(pgDriver("nosuchdb", true))}},
          false);
    logOn("DSN-less with the property",
          {{u"Provider", u"MSDASQL"}, {u"Extended Properties", FromUtf8(pgDriver("postgres", false))}, {u"User ID", role},
           {u"Password", password}},
          true);
    logOn("DSN-less, wrong password",
          {{u"Provider", u"MSDASQL"}, {u"Extended Properties", FromUtf8(pgDriver("postgres", false))}, {u"User ID", role},
           {u"Password", password + u"x"}},
          false);

    logOn("DSN", {{u"Provider", u"MSDASQL"}, {u"Data Source", u"pgsecret"}, {u"User ID", role}, {u"Password", password}},
          true);
    logOn("DSN, other database",
          {{u"Provider", u"MSDASQL"}, {u"Data Source", u"pgsecretbad"}, {u"User ID", role}, {u"Password", password}},
          false);

    // A data link file holding the password.
    for (const auto& [name, database] : {std::pair{"good.udl", "postgres"}, std::pair{"bad.udl", "nosuchdb"}})
        vxtest::WriteText(settings_.dir().file(name),
                          "[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=MSDASQL.1;User ID=" +
                              std::string(ROLE) + ";Password=" + c.oledb + ";Extended Properties=\"" +
                              pgDriver(database, false) + "\"\n");
    logOn("data link file", {{u"Microsoft Data Link File", u"good.udl"}, {u"Use DSN Default Properties", u"1"}}, true);
    logOn("data link file, other database",
          {{u"Microsoft Data Link File", u"bad.udl"}, {u"Use DSN Default Properties", u"1"}}, false);

    // Inside a single sign-on session, let in and refused.
    Pellibsecurity400::SetSSOBackend(std::make_shared<Sso>(false));
    logOn("single sign-on",
          {{u"Provider", u"MSDASQL"}, {u"Extended Properties", FromUtf8(pgDriver("postgres", false))}, {u"User ID", role},
           {u"Password", password}, {u"SSOKEY", u"sso-key"}},
          true);
    Pellibsecurity400::SetSSOBackend(std::make_shared<Sso>(true));
    logOn("single sign-on refused",
          {{u"Provider", u"MSDASQL"}, {u"Extended Properties", FromUtf8(pgDriver("postgres", false))}, {u"User ID", role},
           {u"Password", password}, {u"SSOKEY", u"sso-key"}},
          false);
    Pellibsecurity400::SetSSOBackend(nullptr);

    // The host tool, the password read from its input and given in its
    // connect text.
    const std::string secretFile = settings_.dir().file("secret.txt");
    vxtest::WriteText(secretFile, c.password + "\n");
    std::string tool;
    for (const std::string database : {"postgres", "nosuchdb"}) {
        const std::string driver = pgDriver(database, false);
        const vxtest::ToolRun prompted = vxtest::RunToolLine(
            "logon -p Provider=MSDASQL -p " + vxtest::ShellWord("Extended Properties=" + driver) +
            " -p User\\ ID=" + ROLE + " -P Password < " + vxtest::ShellWord(secretFile));
        EXPECT_EQ(prompted.exitCode, database == "postgres" ? 0 : 1) << prompted.output;
        const vxtest::ToolRun connected = vxtest::RunTool(
            {"tables", "--connect", "Provider=MSDASQL;Extended Properties=\"" + pgDriver(database, true) + "\""});
        EXPECT_EQ(connected.exitCode, database == "postgres" ? 0 : 1) << connected.output;
        tool += prompted.output + connected.output;
    }

    DbTerminate();  // the trace is whole once the logger is unloaded
    const std::string trace = settings_.log();
    EXPECT_NE(trace.find("DbLogonServer"), std::string::npos);
    expectNoPiece("the trace file", trace);
    expectNoPiece("the error records and connection strings", shown_);
    expectNoPiece("the host tool's output", tool);
    expectNoPiece("the server's log", vxtest::ReadText(server_->logFile()));
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);  // for TearDown
}

INSTANTIATE_TEST_SUITE_P(Forms, Secrets, ::testing::ValuesIn(SECRETS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
