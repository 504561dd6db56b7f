/*
 * Checks that secrets in connection strings do not reach logs or screens. Masking puts a fixed
 * mask in place of a secret value, removal drops the whole item, and collecting returns the plain
 * secrets so that other texts can be cleaned of them. All three must agree on which keys are
 * secret and where a quoted, braced or nested value ends. The last tests start the library with a
 * log level, pass a logon to logOpenResult and search the log file for what may and may not appear
 * there.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ado/logon/connectstring.h"
#include "ado/serverh.h"
#include "started.h"
#include "tamlib/strconv.h"

using TamLib500::SWCharString;

namespace {

TEST(Masking, WorkedExamples)
{
    // The mask is eight asterisks whatever the length, and closed quotes stay around it. An empty
    // value stays empty, so Password= is unchanged. With an open quote, as in PWD='abc, the mask
    // replaces the quote too. The key decides, not the value: pwdfiles in a path is left alone,
    // while Encrypt Password=False is masked because its key holds the word.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Provider=SQLOLEDB;Password=abc;User ID=sa", u"Provider=SQLOLEDB;Password=********;User ID=sa"},
        {u"PWD='a;b';UID=x", u"PWD='********';UID=x"},
        {u"UID=x;PWD=y;DSN=d;X=1", u"UID=x;PWD=********;X=1"},
        {u"pwd = abcdef ; x=1", u"pwd = ********; x=1"},
        {u"Data Source=C:\\pwdfiles\\a.mdb;Password=abc", u"Data Source=C:\\pwdfiles\\a.mdb;Password=********"},
        {u"PWD=abc", u"PWD=********"},
        {u"PWD='abc", u"PWD=********"},
        {u"Encrypt Password=False", u"Encrypt Password=********"},
        {u"Jet OLEDB:Database Password='x''y';A=1", u"Jet OLEDB:Database Password='********';A=1"},
        {u"Keystone Token='secret';B=2", u"Keystone Token='********';B=2"},
        {u"User ID=me;Data Source=d", u"User ID=me;Data Source=d"},
        {u"Password=", u"Password="},
        {u"PWD='';X=1", u"PWD='';X=1"},
        {u"", u""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(maskConnectionStringPasswords(text).str(), masked) << TamLib500::ToUtf8(text);
}

// A secret was shown in part when its value used ODBC braces, or in full when
// its key held a secret word without "=" right behind it; a mask of one "*" a
// character told the secret's length.
TEST(Masking, EverySecretKeyWithEveryValueForm)
{
    const char16_t* keys[] = {u"PWD", u"pwd", u"PASSWD", u"Password", u"Jet OLEDB:Database Password",
                              u"Keystone Token", u"PasswordX", u"PWD_2", u"My Pwd Here"};
    // Most values have a semicolon between Good and Half2, so a reader that stops too early leaves
    // Half2 in sight. Inside braces }} stands for one }, so {Go}}od;Half2} is a single value. Two
    // forms are left open at the end, and one has its brace in the middle.
    const char16_t* values[] = {u"GoodHalf2", u"'Good;Half2'", u"\"Good;Half2\"", u"'Go''od;Half2'",
                                u"{Good;Half2}", u"{Go}}od;Half2}", u"{Good}};Half2}", u"{Good;Half2",
                                u"'Good;Half2", u"Go{od;Half2}", u" GoodHalf2 "};
    for (const char16_t* key : keys) {
        for (const char16_t* value : values) {
            const std::u16string item = std::u16string(key) + u"=" + value;
            // The item stands among others, alone, and nested in Extended Properties with three
            // kinds of quoting. For nesting, the outer quote is opened before DSN=d, so the one
            // QuoteDoubling puts in front is cut off. PWD="Good;Half2" thus becomes Extended
            // Properties="DSN=d;PWD=""Good;Half2""";A=1.
            const std::u16string texts[] = {
                u"UID=u;" + item + u";A=1",
                item,
                u"Provider=MSDASQL;Extended Properties=\"DSN=d;" +
                    TamLib500::QuoteDoubling(item, u'"', u'"').substr(1) + u";A=1",
                u"Provider=MSDASQL;Extended Properties='DSN=d;" +
                    TamLib500::QuoteDoubling(item, u'\'', u'\'').substr(1) + u";A=1",
                u"Extended Properties={DSN=d;" + TamLib500::QuoteDoubling(item, u'{', u'}').substr(1) + u";A=1",
            };
            for (const std::u16string& text : texts) {
                const std::u16string masked = maskConnectionStringPasswords(text).str();
                const std::string shown = TamLib500::ToUtf8(masked);
                // A longer secret gives the same mask.
                std::u16string longer = text;
                // Five characters become fifteen, and the search goes on behind them. Starting any
                // earlier would find the new text again and the loop would not end.
                for (size_t at = longer.find(u"Half2"); at != std::u16string::npos; at = longer.find(u"Half2", at + 15))
                    longer.replace(at, 5, u"Half2Half2Half2");
                EXPECT_EQ(maskConnectionStringPasswords(longer).str(), masked) << shown;
                // The short pieces catch a value that is shown in part. None of them occurs in a
                // key or in the text around it, so a hit can come only from the secret.
                for (const std::u16string_view piece : {u"Good", u"Half2", u"Go", u"od", u"Ha"})
                    EXPECT_EQ(masked.find(piece), std::u16string::npos) << TamLib500::ToUtf8(text) << " -> " << shown;
                // Decides whether the item behind the value must survive. A value that opens with
                // a brace has to end with one; other values count as open when they end in Half2
                // itself, which also takes in the plain GoodHalf2.
                const bool unclosed = value[0] == u'{' ? !std::u16string_view(value).ends_with(u'}')
                                                       : std::u16string_view(value).ends_with(u"Half2");
                if (text.starts_with(u"UID=u;")) {
                    EXPECT_TRUE(masked.starts_with(u"UID=u;" + std::u16string(key) + u"=")) << shown;
                    // An unclosed value is masked to the end of the text.
                    if (!unclosed) {
                        EXPECT_TRUE(masked.ends_with(u";A=1")) << shown;
                    }
                }
            }
        }
    }
}

// Values that are no secrets stay as they are, braces and quotes included.
TEST(Masking, OnlySecretsAreMasked)
{
    // Braces stay around the mask as quotes do, also inside Extended Properties. The brace in
    // '/data/x{.db' is quoted text and must not open a group, or the password behind it would be
    // read as part of the path.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"PWD={Good;Half2};UID=u", u"PWD={********};UID=u"},
        {u"PWD={a}}b};X=1", u"PWD={********};X=1"},
        {u"PasswordX=abc;A=1", u"PasswordX=********;A=1"},
        {u"Data Source='/data/x{.db';Password=pw;B=2", u"Data Source='/data/x{.db';Password=********;B=2"},
        {u"Extended Properties=\"Driver={SQLite3};PWD={a;b};Database=x\"",
         u"Extended Properties=\"Driver={SQLite3};PWD={********};Database=x\""},
        {u"Password=;User ID=u", u"Password=;User ID=u"},
        {u"Data Source=C:\\pwdfiles\\a.mdb;User ID=pwd", u"Data Source=C:\\pwdfiles\\a.mdb;User ID=pwd"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(maskConnectionStringPasswords(text).str(), masked) << TamLib500::ToUtf8(text);
}

// A value handed back to be shown and edited loses its secret items whole:
// a mask there would come back as the secret.
TEST(Masking, SecretItemsAreRemovedWhole)
{
    // An item goes together with the semicolon behind it. As the last item, PWD=p has none, so the
    // one before it remains and the result ends in "UID=u;". Inside Extended Properties only the
    // secret item is dropped and the outer quotes stay.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"DSN=d;UID=u;PWD=p", u"DSN=d;UID=u;"},
        {u"PWD={a;b}};c};DSN=d", u"DSN=d"},
        {u"Extended Properties=\"Driver=x;Password='q;r';Database=y\";A=1",
         u"Extended Properties=\"Driver=x;Database=y\";A=1"},
        {u"Api Token=t;PasswordX=v", u""},
        {u"DSN=d;UID=pwd", u"DSN=d;UID=pwd"},
    };
    for (const auto& [text, kept] : cases)
        EXPECT_EQ(RemoveConnectionStringSecrets(text).str(), kept) << TamLib500::ToUtf8(text);
}

// The secrets of a string are found as a provider reads them, so that error
// texts can be cleaned of them.
TEST(Masking, SecretsAreCollectedAsRead)
{
    TamLib500::SIArray<SWCharString> secrets;
    CollectConnectionStringSecrets(
        u"PWD={Good;Half2};Extended Properties=\"DSN=d;Password='it''s'\";PasswordX=plain ;UID=u", secrets);
    std::vector<std::u16string> found;
    for (const SWCharString& secret : secrets) found.push_back(secret.str());
    // The secrets come without their wrapping: braces are removed, 'it''s' becomes it's, and the
    // space after plain is trimmed. Nested ones are found too, in the order of the text.
    EXPECT_EQ(found, (std::vector<std::u16string>{u"Good;Half2", u"it's", u"plain"}));
}

TEST(Masking, WhatTheWriterWritesIsMasked)
{
    DbAdoLogonInfo info;
    info.provider = u"SQLOLEDB";
    info.dataSource = u"s";
    info.includeSecurityProps = 1;
    info.userID = u"u";
    // The password tries to end its own quotes and start a new item. The writer must double the
    // quote, and the masker must read it the same way, or x=1 would stay in sight.
    info.password = u"p';x=1";
    info.additionalProps.push_back({u"Extended Password", u"a;b", 1, 0});
    SWCharString text;
    BuildAdoConnectString(info, false, u"/", false, false, text);
    const std::u16string masked = maskConnectionStringPasswords(text).str();
    EXPECT_EQ(masked.find(u"x=1"), std::u16string::npos) << TamLib500::ToUtf8(masked);
    EXPECT_EQ(masked.find(u"a;b"), std::u16string::npos) << TamLib500::ToUtf8(masked);
    EXPECT_NE(masked.find(u"User ID='u'"), std::u16string::npos);
}

// Starts the library inside the test instead of in the fixture's set-up, because the log level
// differs from test to test.
class OpenLog : public ::testing::Test {
protected:
    void start(int level)
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), level, false);
        // The logger settings are in place before the library starts. If the start fails, ASSERT
        // leaves this function before started_ is set, and TearDown then does not end a library
        // that did not start.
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
                       "password=********\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("initialCatalog=Sales,jetSystemDatabase=,jetDatabaseType=Access,jetDatabasePassword=,"
                       "useIntegratedSecurity=0,includeInitialCatalogProp=1,includeSecurityProps=1,"
                       "includeJetSecurityProps=0"),
              std::string::npos)
        << log;
    // Level 20 gives the two lines about the record but not the connection string, so its PWD=
    // must be missing altogether, not just masked.
    EXPECT_EQ(log.find("PWD="), std::string::npos);
    EXPECT_EQ(log.find("sixsix"), std::string::npos);
}

TEST_F(OpenLog, TheConnectionStringFromLevelTwentyOne)
{
    start(21);
    DbServerHandle handle(u"");
    DbAdoLogonInfo info = Sales();
    // A line break in a value could otherwise put a made-up line into the log. It has to come out
    // as a backslash and an n within the same line.
    info.dataSource = u"Sales\nFAKE LINE";
    handle.logOpenResult(info, u"Provider=MSDASQL;PWD='sixsix';Keystone Token=tok", false);
    const std::string log = settings_.log();
    EXPECT_NE(log.find("adoConnection->Open failed"), std::string::npos);
    EXPECT_NE(log.find("Provider=MSDASQL;PWD='********';Keystone Token=********"), std::string::npos) << log;
    EXPECT_NE(log.find("dataSource=Sales\\nFAKE LINE"), std::string::npos) << log;
    EXPECT_EQ(log.find("sixsix"), std::string::npos);
}

TEST_F(OpenLog, NothingBelowTheLevel)
{
    start(9);
    DbServerHandle handle(u"");
    handle.logOpenResult(Sales(), u"PWD=x", true);
    // This search must come before the second call, since that one adds to the same log. At level
    // 9 a successful open is not logged, but a failed one is.
    EXPECT_EQ(settings_.log().find("adoConnection->Open"), std::string::npos);
    handle.logOpenResult(Sales(), u"PWD=x", false);
    EXPECT_NE(settings_.log().find("adoConnection->Open failed"), std::string::npos);
}

}  // namespace
