/*
 * Checks that passwords and tokens do not reach the log in plain text. The first tests run the
 * masking function on fixed strings and on a string made by the connection string writer. The log
 * tests start the library at a chosen level, report an open result through a server handle and
 * search the log file. The level decides whether a success is logged at all and whether the
 * connection string is added.
 */
#include <gtest/gtest.h>

#include <string>

#include "ado/connectstring.h"
#include "ado/serverh.h"
#include "started.h"

using TamLib500::SWCharString;

namespace {

TEST(Masking, WorkedExamples)
{
    // One asterisk replaces one character and the surrounding quotes stay. In y;DSN=d the mask
    // covers seven characters, the DSN part included. An open quote is masked with its value,
    // giving four for 'abc, and a doubled quote counts as two. The name decides and not the value,
    // so pwdfiles inside a path is left alone while Encrypt Password=False is masked.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Provider=SQLOLEDB;Password=abc;User ID=sa", u"Provider=SQLOLEDB;Password=***;User ID=sa"},
        {u"PWD='a;b';UID=x", u"PWD='***';UID=x"},
        {u"UID=x;PWD=y;DSN=d;X=1", u"UID=x;PWD=*******;X=1"},
        {u"pwd = abcdef ; x=1", u"pwd = *******; x=1"},
        {u"Data Source=C:\\pwdfiles\\a.mdb;Password=abc", u"Data Source=C:\\pwdfiles\\a.mdb;Password=***"},
        {u"PWD=abc", u"PWD=***"},
        {u"PWD='abc", u"PWD=****"},
        {u"Encrypt Password=False", u"Encrypt Password=*****"},
        {u"Jet OLEDB:Database Password='x''y';A=1", u"Jet OLEDB:Database Password='****';A=1"},
        {u"Keystone Token='secret';B=2", u"Keystone Token='******';B=2"},
        {u"User ID=me;Data Source=d", u"User ID=me;Data Source=d"},
        {u"Password=", u"Password="},
        {u"PWD='';X=1", u"PWD='';X=1"},
        {u"", u""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(maskConnectionStringPasswords(text).str(), masked) << TamLib500::ToUtf8(text);
}

TEST(Masking, WhatTheWriterWritesIsMasked)
{
    DbAdoLogonInfo info;
    info.provider = u"SQLOLEDB";
    info.dataSource = u"s";
    info.includeSecurityProps = 1;
    info.userID = u"u";
    // The password holds a quote and a semicolon, so a mask that stopped at either would leave x=1
    // readable.
    info.password = u"p';x=1";
    info.additionalProps.push_back({u"Extended Password", u"a;b", 1, 0});
    SWCharString text;
    BuildAdoConnectString(info, false, u"/", false, false, text);
    const std::u16string masked = maskConnectionStringPasswords(text).str();
    EXPECT_EQ(masked.find(u"x=1"), std::u16string::npos) << TamLib500::ToUtf8(masked);
    EXPECT_EQ(masked.find(u"a;b"), std::u16string::npos) << TamLib500::ToUtf8(masked);
    EXPECT_NE(masked.find(u"User ID='u'"), std::u16string::npos);
}

// Each test calls start before it uses a handle. TearDown ends the library only if start got
// through, and it runs before the settings are destroyed.
class OpenLog : public ::testing::Test {
protected:
    void start(int level)
    {
        // The logger is bound before the library is initialised, so that the start already uses
        // the wanted level.
        settings_.bindLogger(vxtest::TestSettings::BinDir(), level, false);
        ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) DbTerminate();
    }
    static DbAdoLogonInfo Sales()
    {
        DbAdoLogonInfo info;
        info.provider = u"MSDASQL";
        info.dataSource = u"Sales";
        info.initialCatalog = u"Sales";
        info.userID = u"report";
        // Six characters, so the log must show six asterisks, and a word that is easy to search
        // for elsewhere in it.
        info.password = u"sixsix";
        info.includeInitialCatalogProp = 1;
        info.includeSecurityProps = 1;
        return info;
    }
    vxtest::OdbcSettings settings_;
    bool started_ = false;
};

TEST_F(OpenLog, TwoLinesAtLevelTen)
{
    start(20);
    DbServerHandle handle(u"");
    handle.logOpenResult(Sales(), u"Provider=MSDASQL;PWD='sixsix'", true);
    const std::string log = settings_.log();
    EXPECT_NE(log.find("adoConnection->Open succeeded: dataLinkFile=,provider=MSDASQL,dataSource=Sales,userID=report,"
                       "password=******"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("initialCatalog=Sales,jetSystemDatabase=,jetDatabaseType=Access,jetDatabasePassword=,"
                       "useIntegratedSecurity=0,includeInitialCatalogProp=1,includeSecurityProps=1,"
                       "includeJetSecurityProps=0"),
              std::string::npos)
        << log;
    // At level 20 the record's fields are logged but the connection string is not. From 21 on it
    // appears, masked.
    EXPECT_EQ(log.find("PWD="), std::string::npos);
    EXPECT_EQ(log.find("sixsix"), std::string::npos);
}

TEST_F(OpenLog, TheConnectionStringFromLevelTwentyOne)
{
    start(21);
    DbServerHandle handle(u"");
    DbAdoLogonInfo info = Sales();
    // The line feed must come out as a backslash and an n, or the rest of the value would look
    // like a log line of its own.
    info.dataSource = u"Sales\nFAKE LINE";
    handle.logOpenResult(info, u"Provider=MSDASQL;PWD='sixsix';Keystone Token=tok", false);
    const std::string log = settings_.log();
    EXPECT_NE(log.find("adoConnection->Open failed"), std::string::npos);
    EXPECT_NE(log.find("Provider=MSDASQL;PWD='******';Keystone Token=***"), std::string::npos) << log;
    EXPECT_NE(log.find("dataSource=Sales\\nFAKE LINE"), std::string::npos) << log;
    EXPECT_EQ(log.find("sixsix"), std::string::npos);
}

TEST_F(OpenLog, NothingBelowTheLevel)
{
    start(9);
    DbServerHandle handle(u"");
    handle.logOpenResult(Sales(), u"PWD=x", true);
    // This search has to run before the failure is reported. At level 9 a success leaves no line,
    // but a failure is still written.
    EXPECT_EQ(settings_.log().find("adoConnection->Open"), std::string::npos);
    handle.logOpenResult(Sales(), u"PWD=x", false);
    EXPECT_NE(settings_.log().find("adoConnection->Open failed"), std::string::npos);
}

}  // namespace
