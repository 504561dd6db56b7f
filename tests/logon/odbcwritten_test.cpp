// Logons written as ODBC users write them: braced driver names and values at
// the top level of the connection string and inside Extended Properties, a
// Server key beside a Driver, and a string that names no provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logonpaths.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

namespace {

// The value braced the ODBC way: "}" doubled inside.
std::u16string Braced(const std::u16string& value)
{
    std::u16string out = u"{";
    for (const char16_t c : value) {
        if (c == u'}') out += c;
        out += c;
    }
    return out + u"}";
}

class OdbcWritten : public vxtest::LogonPaths {};

// A braced value at the top level was braced again ("{{SQLite3}}}": the driver
// manager could not load "{SQLite3}"), and "Server" beside a Driver was taken
// for the data source's name and never reached the driver, which then went to
// its default socket.
TEST_F(OdbcWritten, BracedAndPlainValuesAtTheTopAndInside)
{
    // A file whose name holds a "}" and blanks, which this driver reads braced.
    const std::string odd = makeMarkedDatabase("odd }name .db", "sales-marker");
    ASSERT_FALSE(odd.empty());
    const std::u16string db = FromUtf8(database_), oddDb = FromUtf8(odd);
    const std::u16string marker = u"SELECT v FROM marker";
    const std::u16string pgIdentity = u"SELECT current_database() || '/' || current_user";
    std::vector<vxtest::LogonPath> cases = {
        {"top braced driver", {{u"Provider", u"MSDASQL"}, {u"Driver", u"{SQLite3}"}, {u"Database", db}}, marker},
        {"top plain driver", {{u"Provider", u"MSDASQL"}, {u"Driver", u"SQLite3"}, {u"Database", db}}, marker},
        {"top braced driver and database",
         {{u"Provider", u"MSDASQL"}, {u"Driver", u"{SQLite3}"}, {u"Database", Braced(oddDb)}},
         marker},
        {"top plain database with blanks and a brace",
         {{u"Provider", u"MSDASQL"}, {u"Driver", u"SQLite3"}, {u"Database", oddDb}},
         marker},
        {"inside braced", {{u"Provider", u"MSDASQL"}, {u"Extended Properties", u"Driver={SQLite3};Database=" + db}},
         marker},
        {"inside braced database",
         {{u"Provider", u"MSDASQL"}, {u"Extended Properties", u"Driver={SQLite3};Database=" + Braced(oddDb)}},
         marker},
        {"top braced dsn", {{u"Provider", u"MSDASQL"}, {u"DSN", u"{sqlsales}"}}, marker},
        {"inside braced dsn", {{u"Provider", u"MSDASQL"}, {u"Extended Properties", u"DSN={sqlsales}"}}, marker},
    };
    if (hasPostgres()) {
        const std::u16string host = FromUtf8(host_), port = FromUtf8(port_), user = FromUtf8(pgUser_);
        for (const char16_t* driver : {u"{PostgreSQL Unicode}", u"PostgreSQL Unicode"}) {
            cases.push_back({"top postgres " + ToUtf8(driver),
                             {{u"Provider", u"MSDASQL"},
                              {u"Driver", driver},
                              {u"Server", host},
                              {u"Port", port},
                              {u"Database", u"postgres"},
                              {u"User ID", user}},
                             pgIdentity});
            cases.push_back({"inside postgres " + ToUtf8(driver),
                             {{u"Provider", u"MSDASQL"},
                              {u"Extended Properties", std::u16string(u"Driver=") + driver + u";Server=" + host +
                                                           u";Port=" + port + u";Database=postgres"},
                              {u"User ID", user}},
                             pgIdentity});
        }
        cases.push_back({"top braced postgres dsn",
                         {{u"Provider", u"MSDASQL"}, {u"DSN", u"{pgsales}"}, {u"User ID", user}},
                         pgIdentity});
        // A password with ";", "}" and blanks, braced at the top level (this
        // driver reads braces on the password, not on the user's name).
        if (awkwardUser() && awkwardPassword())
            cases.push_back({"top postgres braced awkward role",
                             {{u"Provider", u"MSDASQL"},
                              {u"Driver", u"{PostgreSQL Unicode}"},
                              {u"Server", host},
                              {u"Port", port},
                              {u"Database", u"postgres"},
                              {u"UID", FromUtf8(awkwardUser())},
                              {u"PWD", Braced(FromUtf8(awkwardPassword()))}},
                             pgIdentity});
    }
    if (hasPostgres()) {
        // A Server that names no server fails: it reached the driver, which
        // otherwise would have gone to its default, this server too.
        auto logon = logOn({{u"Provider", u"MSDASQL"},
                            {u"Driver", u"{PostgreSQL Unicode}"},
                            {u"Server", u"127.0.0.2"},
                            {u"Port", FromUtf8(port_)},
                            {u"Database", u"postgres"},
                            {u"User ID", FromUtf8(pgUser_)}});
        EXPECT_NE(logon->status, 0u);
        EXPECT_NE(vxtest::ErrorTexts(logon->errors).find("127.0.0.2"), std::string::npos)
            << vxtest::ErrorTexts(logon->errors);
    }
    for (const vxtest::LogonPath& c : cases) {
        auto logon = logOn(c.properties);
        EXPECT_EQ(logon->status, 0u) << c.name << "\n" << vxtest::ErrorTexts(logon->errors);
        if (logon->status != 0) continue;
        const std::u16string identity = Identity(*logon, {c.name, {}, c.identityQuery});
        if (c.identityQuery == marker) {
            EXPECT_EQ(identity, u"sales-marker") << c.name;
        } else {
            EXPECT_EQ(identity.rfind(u"postgres/", 0), 0u) << c.name << ": " << ToUtf8(identity);
        }
    }
}

// A string that named no provider fell back to the ODBC bridge and answered
// only the driver manager's IM002, leaving the user to guess why.
TEST_F(OdbcWritten, NoProviderNamedIsSaid)
{
    auto logon = logOn({{u"Data Source", FromUtf8(database_)}});
    EXPECT_EQ(logon->status, 202u);
    ASSERT_NE(logon->errors, nullptr);
    const std::string first = ToUtf8(logon->errors->message);
    EXPECT_NE(first.find("No Provider was named"), std::string::npos) << first;
    EXPECT_NE(first.find("SQLite"), std::string::npos) << first;
    EXPECT_NE(first.find("MSDASQL"), std::string::npos) << first;
    // The driver manager's own record follows.
    EXPECT_NE(vxtest::ErrorTexts(logon->errors).find("IM002"), std::string::npos) << vxtest::ErrorTexts(logon->errors);
    // A named provider's failure says nothing of the kind.
    auto named = logOn({{u"Provider", u"MSDASQL"}, {u"Data Source", u"nosuchdsn"}});
    EXPECT_NE(named->status, 0u);
    EXPECT_EQ(vxtest::ErrorTexts(named->errors).find("No Provider"), std::string::npos);
}

}  // namespace
