// Data link files: both encodings written and read back, malformed files
// refused, and a Connection's "File Name=" taking its provider from the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "adodb/ado.h"
#include "oledb/datalink.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"

namespace {

using oledb::DataLinkEncoding;

// Checks how data link files are written, read and merged into connection keys, first through the
// oledb functions and then through an ADO Connection. Each test works in a scratch folder and
// compares raw bytes, the connection string read back, or the error code. Utf16File builds the
// reference bytes independently of the writer: an optional FF FE mark, then each unit with its low
// byte first, so '[' becomes 5B 00. WINDOWS_FILE is the well-formed layout, and several malformed
// cases are made from it.
std::string Utf16File(std::u16string_view text, bool bom = true)
{
    std::string bytes = bom ? "\xFF\xFE" : "";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Three lines, each ended by CR LF: the section header, a comment, and the connection string that
// a reader should return without its line end.
constexpr std::u16string_view WINDOWS_FILE =
    u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=SQLite.1;Data Source=/tmp/x.db\r\n";

TEST(DataLink, ReadsTheWindowsLayoutInBothEncodings)
{
    vxtest::ScratchDir dir;
    // The last case differs the most: the header is in capitals, lines end in LF alone, and there
    // are blank lines, a comment and spaces around the string. All four must give the same text.
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"UTF-16LE", Utf16File(WINDOWS_FILE)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + TamLib500::ToUtf8(WINDOWS_FILE)},
        {"UTF-8", TamLib500::ToUtf8(WINDOWS_FILE)},
        {"LF only, blank lines", "\n[OLEDB]\n;note\n\n  Provider=SQLite.1;Data Source=/tmp/x.db  \n\n"},
    };
    for (const auto& f : files) {
        const std::string path = dir.file("a.udl");
        vxtest::WriteText(path, f.bytes);
        std::u16string text;
        EXPECT_EQ(oledb::ReadDataLinkFile(path, text), S_OK) << f.what;
        EXPECT_EQ(text, u"Provider=SQLite.1;Data Source=/tmp/x.db") << f.what;
    }
}

TEST(DataLink, WritesAndReadsBack)
{
    vxtest::ScratchDir dir;
    // The semicolon inside the quotes and the accented letters show that the string is stored as
    // it is, without being parsed, and survives both encodings.
    const std::u16string value = u"Provider=SQLite.1;Data Source=\"/tmp/d\u00e9j\u00e0 vu;.db\"";
    for (auto encoding : {DataLinkEncoding::Utf16, DataLinkEncoding::Utf8}) {
        const std::string path = dir.file("w.udl");
        ASSERT_EQ(oledb::WriteDataLinkFile(path, value, encoding), S_OK);
        const std::string bytes = vxtest::ReadText(path);
        if (encoding == DataLinkEncoding::Utf16) {
            EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
            // Compares the whole file, so the comment line and the CR LF line ends are part of
            // what the writer must produce.
            EXPECT_EQ(bytes, Utf16File(u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + value +
                                       u"\r\n"));
        } else {
            // The header and its line end take 9 bytes, and finding them at the very start also
            // shows that UTF-8 is written without a byte order mark.
            EXPECT_EQ(bytes.substr(0, 9), "[oledb]\r\n");
        }
        std::u16string back;
        EXPECT_EQ(oledb::ReadDataLinkFile(path, back), S_OK);
        EXPECT_EQ(back, value);
    }
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DataLink, WriterRefusesLineBreaksAndUnwritablePlaces)
{
    vxtest::ScratchDir dir;
    // A line break would let the value add lines of its own to the file, here a second section
    // header.
    EXPECT_EQ(oledb::WriteDataLinkFile(dir.file("a.udl"), u"Provider=SQLite.1\r\n[oledb]"), E_INVALIDARG);
    // The length of 7 is given because the constructor would otherwise stop at the NUL and pass
    // only "A=1".
    EXPECT_EQ(oledb::WriteDataLinkFile(dir.file("a.udl"), std::u16string(u"A=1\0B=2", 7)), E_INVALIDARG);
    EXPECT_EQ(oledb::WriteDataLinkFile(dir.file("missing/a.udl"), u"Provider=SQLite.1"),
              HRESULT_FROM_WIN32(2));
    // A refused or failed write must not leave an empty or partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DataLink, MalformedFilesAreRefused)
{
    vxtest::ScratchDir dir;
    // Cutting to 2 + 2 * 9 = 20 bytes leaves the mark and the nine characters of the header line.
    // Dropping the last byte leaves half a character.
    const std::string good = Utf16File(WINDOWS_FILE);
    const struct {
        const char* what;
        // A std::string, not a pointer, so that a NUL can be part of the content. The large case
        // holds 2 << 20 = 2097152 letters, and the overlong one spells '/' in three bytes where
        // one would do.
        std::string bytes;
    } files[] = {
        {"UTF-16 without BOM", Utf16File(WINDOWS_FILE, false)},
        {"no [oledb]", TamLib500::ToUtf8(u"; comment\r\nProvider=SQLite.1\r\n")},
        {"another section", "[odbc]\r\nProvider=SQLite.1\r\n"},
        {"truncated to the header", good.substr(0, 2 + 2 * 9)},
        {"truncated mid-character", good.substr(0, good.size() - 1)},
        {"cut surrogate", Utf16File(u"[oledb]\r\nProvider=\xD83D")},
        {"two connection strings", "[oledb]\r\nProvider=A\r\nProvider=B\r\n"},
        {"bad UTF-8", "[oledb]\r\nProvider=\xC3(\r\n"},
        {"overlong UTF-8", "[oledb]\r\nProvider=\xE0\x80\xAF\r\n"},
        {"UTF-8 surrogate", "[oledb]\r\nProvider=\xED\xA0\x80\r\n"},
        {"UTF-8 past U+10FFFF", "[oledb]\r\nProvider=\xF5\x80\x80\x80\r\n"},
        {"empty", ""},
        {"a NUL", std::string("[oledb]\r\nProvider=A\0B\r\n", 22)},
        {"too large", "[oledb]\r\nA=" + std::string(2 << 20, 'x') + "\r\n"},
    };
    for (const auto& f : files) {
        const std::string path = dir.file("bad.udl");
        vxtest::WriteText(path, f.bytes);
        // Filled in advance to show that a failed read clears the output and does not leave the
        // old text in place.
        std::u16string text = u"left over";
        EXPECT_EQ(oledb::ReadDataLinkFile(path, text), oledb::DATALINK_E_BADFORMAT) << f.what;
        EXPECT_TRUE(text.empty()) << f.what;
    }
    std::u16string text;
    EXPECT_EQ(oledb::ReadDataLinkFile(dir.file("none.udl"), text), HRESULT_FROM_WIN32(2));
    // A path that exists but is not a regular file gives access denied (5), while a missing one
    // gives file not found (2).
    EXPECT_EQ(oledb::ReadDataLinkFile(dir.path().string(), text), HRESULT_FROM_WIN32(5));
    // A FIFO without a writer would block the reader.
    const std::string fifo = dir.file("fifo.udl");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(oledb::ReadDataLinkFile(fifo, text), HRESULT_FROM_WIN32(5));
}

TEST(DataLink, ExpandsFileNameWithTheOtherKeysOverriding)
{
    vxtest::ScratchDir dir;
    const std::string path = dir.file("k.udl");
    ASSERT_EQ(oledb::WriteDataLinkFile(path, u"Provider=SQLite.1;Data Source=/a.db;User ID=file"), S_OK);
    dbprov::ConnectionKeys keys;
    // The key is in lower case here and looked up as "File Name" below, so the match must ignore
    // case.
    keys.items = {{u"file name", TamLib500::FromUtf8(path)}, {u"User ID", u"caller"}};
    std::u16string failure;
    ASSERT_EQ(oledb::ExpandDataLinkFile(keys, failure), S_OK);
    // The key that named the file is removed once the file's own keys have been merged in.
    EXPECT_FALSE(keys.find(u"File Name"));
    EXPECT_EQ(*keys.find(u"Provider"), u"SQLite.1");
    EXPECT_EQ(*keys.find(u"Data Source"), u"/a.db");
    // Both the file and the caller give a User ID, and the caller's value wins.
    EXPECT_EQ(*keys.find(u"User ID"), u"caller");

    // The file points to itself. A link inside a link is refused, so expansion cannot run in a
    // circle.
    ASSERT_EQ(oledb::WriteDataLinkFile(path, u"File Name=" + TamLib500::FromUtf8(path)), S_OK);
    keys.items = {{u"File Name", TamLib500::FromUtf8(path)}};
    EXPECT_EQ(oledb::ExpandDataLinkFile(keys, failure), oledb::DATALINK_E_BADFORMAT);
    EXPECT_FALSE(failure.empty());
    // The writer accepts the unclosed quote, as it does not parse the string; the error comes only
    // on expansion. The keys are reused from the failed call, so that call must have left File
    // Name in them.
    ASSERT_EQ(oledb::WriteDataLinkFile(path, u"Provider='unclosed"), S_OK);
    EXPECT_EQ(oledb::ExpandDataLinkFile(keys, failure), oledb::DATALINK_E_BADFORMAT);

    keys.items = {{u"Provider", u"SQLite"}};
    // S_FALSE says that there was no file to expand, and the keys stay as they were.
    EXPECT_EQ(oledb::ExpandDataLinkFile(keys, failure), S_FALSE);
    EXPECT_EQ(keys.items.size(), 1u);
}

TEST(DataLink, ConnectionTakesItsProviderFromTheFile)
{
    vxtest::ScratchDir dir;
    const std::u16string db = TamLib500::FromUtf8(dir.file("link.db"));
    for (auto encoding : {DataLinkEncoding::Utf16, DataLinkEncoding::Utf8}) {
        const std::string path = dir.file("link.udl");
        ASSERT_EQ(oledb::WriteDataLinkFile(path, u"Provider=SQLite.1;Data Source=" + db, encoding), S_OK);
        _ConnectionPtr c;
        ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
        // Setting the string is enough to read the file: the provider and the Data Source property
        // are checked before Open.
        c->PutConnectionString(_bstr_t((u"File Name=" + TamLib500::FromUtf8(path)).c_str()));
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(c->GetProvider())), u"SQLite.1");
        PropertiesPtr properties = c->GetProperties();
        _variant_t source = properties->GetItem(_variant_t(u"Data Source"))->GetValue();
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(_bstr_t(source))), db);
        c->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
        EXPECT_EQ(c->GetState(), adStateOpen);
        c->Close();
    }
}

TEST(DataLink, ConnectionRefusesAMalformedFile)
{
    vxtest::ScratchDir dir;
    const std::string path = dir.file("bad.udl");
    vxtest::WriteText(path, "Provider=SQLite.1\r\n");
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    try {
        // The file lacks its section header, and the error must come from this assignment, without
        // waiting for Open.
        c->PutConnectionString(_bstr_t((u"File Name=" + TamLib500::FromUtf8(path)).c_str()));
        // Not fatal, so the check of the Errors collection below still runs.
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), oledb::DATALINK_E_BADFORMAT);
    }
    // The failure must also be recorded on the connection, for callers that look there and not at
    // the exception.
    EXPECT_GE(c->GetErrors()->GetCount(), 1);
}

}  // namespace
