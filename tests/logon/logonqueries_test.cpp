/*
 * Checks the database DLL's query and clean-up functions by calling them directly and comparing
 * status codes and out values. Many tests fill in a DbServerHandle's fields by hand, so answers
 * can be checked without logging on to a server; where a live ADO connection is needed, Open makes
 * one on a SQLite file in the test's own directory. Info codes go through Ask, which marks the
 * answer first so that an unwritten one shows. Objects the DLL hands out or takes over are
 * released through its own functions, and the tests check those calls too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "ado/serverh.h"
#include "hostlogon.h"
#include "dbcommon/dbdllcommon.h"
#include "providers/started.h"
#include "support/testprovider.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::FromUtf8;

namespace {

using LogonQueries = vxtest::Started;

// Differs from every answer expected of a successful call below, so an answer the call left alone
// cannot be mistaken for a written 0.
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

uint32_t Ask(DbServerHandle* handle, uint32_t code, uint32_t& answer)
{
    // Reset before each call, because callers reuse one variable and the previous answer could
    // otherwise pass for the new one.
    answer = UNTOUCHED;
    return DbGetInfo(handle, code, &answer, nullptr);
}

// Without a handle a code ends in one of three ways: 0 with an answer, 101 for codes such as 1, 16
// or 37 that the later tests answer from a handle, and 100 for codes such as 0, 22 or 38 that a
// handle does not help either. With 100 and 101 the answer must stay unwritten.
TEST_F(LogonQueries, InfoCodesWithoutAHandle)
{
    struct Case {
        uint32_t code;
        uint32_t status;
        uint32_t answer;
    };
    const Case cases[] = {
        {0, 100, UNTOUCHED},   {1, 101, UNTOUCHED},  {8, 101, UNTOUCHED},  {9, 0, 1},         {15, 0, 1},
        {16, 101, UNTOUCHED},  {17, 101, UNTOUCHED}, {18, 101, UNTOUCHED}, {19, 0, 0},        {20, 0, 0},
        {21, 0, 0x8000000},    {22, 100, UNTOUCHED}, {23, 101, UNTOUCHED}, {24, 0, 1},        {25, 0, 0},
        {26, 0, 1},            {27, 100, UNTOUCHED}, {30, 100, UNTOUCHED}, {35, 100, UNTOUCHED},
        {36, 101, UNTOUCHED},  {37, 101, UNTOUCHED}, {38, 100, UNTOUCHED}, {0xFFFFFFFF, 100, UNTOUCHED},
    };
    for (const Case& c : cases) {
        uint32_t answer = 0;
        EXPECT_EQ(Ask(nullptr, c.code, answer), c.status) << "code " << c.code;
        EXPECT_EQ(answer, c.answer) << "code " << c.code;
    }
    // Code 9 succeeds without a handle in the table above, so the 12 here comes from the null
    // answer pointer.
    EXPECT_EQ(DbGetInfo(nullptr, 9, nullptr, nullptr), 12u);
}

// One handle is changed step by step, so the order matters: fields set for one code are still set
// when the next is asked.
TEST_F(LogonQueries, InfoCodesFromTheHandle)
{
    DbServerHandle handle(u"en-US");
    uint32_t answer = 0;
    // Unanswered codes stay unanswered with a handle.
    for (uint32_t code : {0u, 22u, 30u, 38u}) {
        EXPECT_EQ(Ask(&handle, code, answer), 100u) << code;
        EXPECT_EQ(answer, UNTOUCHED);
    }
    // Nothing learnt yet: no SQL, no quotes, no known database type.
    for (uint32_t code : {1u, 8u, 16u, 17u, 18u, 23u, 37u}) {
        EXPECT_EQ(Ask(&handle, code, answer), 0u) << code;
        EXPECT_EQ(answer, 0u) << code;
    }
    // Codes that need no handle give the same answer with one.
    EXPECT_EQ(Ask(&handle, 21, answer), 0u);
    EXPECT_EQ(answer, 0x8000000u);

    // Code 1 reports whether the value is non-zero and code 17 gives all ones, but code 16 reads
    // the value as signed and gets no flags from a negative one. The 0x100 below is positive and
    // brings the low three bits, 7.
    handle.sqlSupport = 0x80000000;  // negative when read as signed
    EXPECT_EQ(Ask(&handle, 1, answer), 0u);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(Ask(&handle, 17, answer), 0u);
    EXPECT_EQ(answer, 0xFFFFFFFFu);
    EXPECT_EQ(Ask(&handle, 16, answer), 0u);
    EXPECT_EQ(answer, 0u);
    handle.sqlSupport = 0x100;
    EXPECT_EQ(Ask(&handle, 16, answer), 0u);
    EXPECT_EQ(answer, 7u);
    EXPECT_EQ(answer & 7u, 7u);
    // The flags were once compared with the function that makes them.
    struct Flags {
        uint32_t sqlSupport, providerKind, databaseType, answer;
    };
    // The answer to code 16 has two independent parts. A sqlSupport above zero as signed gives 7;
    // provider kind SqlServer or database type Oracle9 gives 8. So 1 with Odbc and Oracle9 is 7 +
    // 8 = 15, while database type SqlServer behind the MsOracle provider adds nothing and stays at
    // 7.
    const Flags flags[] = {
        {1, DbProviderKind_Odbc, DbDatabaseType_Unknown, 7},
        {0x7FFFFFFF, DbProviderKind_Unknown, DbDatabaseType_Unknown, 7},
        {0x80000000, DbProviderKind_Odbc, DbDatabaseType_Unknown, 0},
        {0, DbProviderKind_SqlServer, DbDatabaseType_SqlServer, 8},
        {1, DbProviderKind_SqlServer, DbDatabaseType_SqlServer, 15},
        {1, DbProviderKind_Odbc, DbDatabaseType_Oracle9, 15},
        {0, DbProviderKind_SqlServer, DbDatabaseType_Oracle9, 8},  // 8 once when both hold
        {1, DbProviderKind_Odbc, DbDatabaseType_Oracle8, 7},
        {1, DbProviderKind_MsOracle, DbDatabaseType_SqlServer, 7},
    };
    for (const Flags& f : flags) {
        // A new handle for each row keeps the fields of earlier rows, and those set on the outer
        // handle, out of the answer.
        DbServerHandle other(u"en-US");
        other.sqlSupport = f.sqlSupport;
        other.providerKind = f.providerKind;
        other.databaseTypeCode = f.databaseType;
        EXPECT_EQ(Ask(&other, 16, answer), 0u);
        EXPECT_EQ(answer, f.answer) << f.sqlSupport << " " << f.providerKind << " " << f.databaseType;
    }

    // Code 18 packs the prefix into the high 16 bits and the suffix into the low ones: "[" is 0x5B
    // and "]" is 0x5D, giving 0x005B005D. A missing suffix leaves the low half 0, but a missing
    // prefix makes the whole answer 0 even when a suffix is set.
    handle.quotePrefix = u"[";
    handle.quoteSuffix = u"]";
    EXPECT_EQ(Ask(&handle, 18, answer), 0u);
    EXPECT_EQ(answer, (uint32_t{u'['} << 16) | u']');
    handle.quoteSuffix = u"";
    EXPECT_EQ(Ask(&handle, 18, answer), 0u);
    EXPECT_EQ(answer, uint32_t{u'['} << 16);
    handle.quotePrefix = u"";
    handle.quoteSuffix = u"]";
    EXPECT_EQ(Ask(&handle, 18, answer), 0u);
    EXPECT_EQ(answer, 0u);

    // The database type stays the same for both calls to code 23, so the change from 1 to 0 is due
    // to the provider kind alone.
    handle.providerKind = DbProviderKind_Odbc;
    handle.databaseTypeCode = DbDatabaseType_Sybase12;
    EXPECT_EQ(Ask(&handle, 23, answer), 0u);
    EXPECT_EQ(answer, 1u);
    handle.providerKind = DbProviderKind_SybaseAse;
    EXPECT_EQ(Ask(&handle, 23, answer), 0u);
    EXPECT_EQ(answer, 0u);
}

// Code 37 depends on the database type. A type outside the known ones, such as 999, still succeeds
// and answers 0 instead of failing.
TEST_F(LogonQueries, InfoCode37ByDatabaseType)
{
    struct Case {
        uint32_t type;
        uint32_t answer;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {7, 1},
                          {8, 1}, {10, 0}, {11, 1}, {999, 0}};
    DbServerHandle handle(u"");
    for (const Case& c : cases) {
        handle.databaseTypeCode = c.type;
        uint32_t answer = 0;
        EXPECT_EQ(Ask(&handle, 37, answer), 0u);
        EXPECT_EQ(answer, c.answer) << "type " << c.type;
    }
}

// Returns void because ASSERT_EQ can be used only in such functions. The user and password
// arguments are blank, so the connection string must carry everything the provider needs. Callers
// close the connection themselves.
void Open(DbServerHandle& handle, const std::u16string& connectString)
{
    ASSERT_EQ(handle.adoConnection.CreateInstance(u"ADODB.Connection"), S_OK);
    handle.adoConnection->PutConnectionString(_bstr_t(connectString.c_str()));
    handle.adoConnection->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
}

TEST_F(LogonQueries, InfoCode36AsksTheConnectionsProvider)
{
    DbServerHandle bare(u"");
    uint32_t answer = 0;
    EXPECT_EQ(Ask(&bare, 36, answer), 11u);  // no connection: a status, not an exception
    EXPECT_EQ(answer, UNTOUCHED);

    // Both connections below use this same file, so the different answers to code 36 come from the
    // provider and not from the data.
    const std::u16string dataSource = u";Data Source=" + FromUtf8(settings_.dir().file("d.db"));
    DbServerHandle sqlite(u"");
    Open(sqlite, u"Provider=SQLite" + dataSource);
    EXPECT_EQ(Ask(&sqlite, 36, answer), 0u);
    EXPECT_EQ(answer, 0u);
    sqlite.adoConnection->Close();

    vxtest::TestProviderOptions options;
    options.name = u"Lawson.LawOLEDBC";
    options.progId = u"Lawson.LawOLEDBC.1";
    options.inner = u"SQLite";
    vxtest::RegisterTestProvider(std::move(options));
    DbServerHandle lawson(u"");
    Open(lawson, u"Provider=Lawson.LawOLEDBC.1" + dataSource);
    EXPECT_EQ(Ask(&lawson, 36, answer), 0u);
    EXPECT_EQ(answer, 1u);
    lawson.adoConnection->Close();
    // Registration outlives the handle, so it is undone here to keep the provider from later
    // tests, and only after the connection using it is closed.
    dbprov::UnregisterProvider(u"Lawson.LawOLEDBC");
}

// The kind is 4 when the last path component ends in ".udl" in any letter case, and 0 otherwise;
// both are successes. Slash and backslash both separate components, so "/data.udl/sales" does not
// count. A bare ".udl" does, although std::filesystem would say that name has no extension. None
// of these files is created, so the path alone decides.
TEST_F(LogonQueries, DataLinkFilesByExtension)
{
    struct Case {
        const char16_t* path;
        uint32_t kind;
    };
    const Case cases[] = {
        {u"/data/links/sales.udl", 4}, {u"sales.UDL", 4},          {u"/x/y.Udl", 4},      {u".udl", 4},
        {u"/data/sales.udl.bak", 0},   {u"/data/sales", 0},        {u"/data.udl/sales", 0}, {u"sales.txt", 0},
        {u"C:\\links\\a.udl", 4},      {u"C:\\links.udl\\a", 0},   {u"/data/sales.udlx", 0},
    };
    for (const Case& c : cases) {
        uint32_t kind = UNTOUCHED;
        EXPECT_EQ(DbCanOpenDataFile(c.path, nullptr, nullptr, &kind), 0u);
        EXPECT_EQ(kind, c.kind) << TamLib500::ToUtf8(c.path);
    }
    uint32_t kind = UNTOUCHED;
    // An empty or null path fails with 12 and also sets the kind to 0, so a caller that ignores
    // the status does not read an old value.
    EXPECT_EQ(DbCanOpenDataFile(u"", nullptr, nullptr, &kind), 12u);
    EXPECT_EQ(kind, 0u);
    kind = UNTOUCHED;
    EXPECT_EQ(DbCanOpenDataFile(nullptr, nullptr, nullptr, &kind), 12u);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(DbCanOpenDataFile(u"a.udl", nullptr, nullptr, nullptr), 12u);
}

using vxtest::NewLogon;

TEST_F(LogonQueries, MatchingLogons)
{
    // The first two logons differ in letter case in the provider, path and user, and truly differ
    // only in the password, so the options decide whether they match.
    DbLogonInfo* a = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", u"/tmp/Sales.db"},
                               {u"User ID", u"ann"}, {u"Password", u"one"}});
    DbLogonInfo* b = NewLogon({{u"Provider", u"sqlite"}, {u"Data Source", u"/TMP/sales.DB"},
                               {u"User ID", u"ANN"}, {u"Password", u"two"}});
    DbLogonInfo* other = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", u"/tmp/other.db"}});
    DbMatchLogonOptions loose{sizeof(DbMatchLogonOptions), 0, 0};
    // The 1 makes the passwords count in the comparison; the first member carries the structure's
    // own size.
    DbMatchLogonOptions strict{sizeof(DbMatchLogonOptions), 1, 0};

    // Neither 0 nor 1, so the checks show that the call wrote the result. It is set again before
    // the failing calls below, which must write 0 as well as return 12.
    uint16_t matched = 7;
    EXPECT_EQ(DbMatchLogonInfo(a, b, nullptr, nullptr, u"en-US", &loose, &matched), 0u);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(DbMatchLogonInfo(a, b, nullptr, nullptr, nullptr, &strict, &matched), 0u);
    EXPECT_EQ(matched, 0u);  // the passwords differ
    // Comparing a logon with itself under the strict options shows that they can match, so the 0
    // above is not simply what strict always gives.
    EXPECT_EQ(DbMatchLogonInfo(a, a, nullptr, nullptr, nullptr, &strict, &matched), 0u);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(DbMatchLogonInfo(a, other, nullptr, nullptr, u"", &loose, &matched), 0u);
    EXPECT_EQ(matched, 0u);

    // A logon info without a property collection. The collection it was built with is deleted
    // before the pointer is cleared, since nothing else would free it afterwards.
    DbLogonInfo empty;
    delete empty.logonProperties;
    empty.logonProperties = nullptr;
    matched = 7;
    EXPECT_EQ(DbMatchLogonInfo(a, &empty, nullptr, nullptr, nullptr, &loose, &matched), 12u);
    EXPECT_EQ(matched, 0u);
    matched = 7;
    EXPECT_EQ(DbMatchLogonInfo(nullptr, b, nullptr, nullptr, nullptr, &loose, &matched), 12u);
    EXPECT_EQ(matched, 0u);
    matched = 7;
    EXPECT_EQ(DbMatchLogonInfo(a, b, nullptr, nullptr, nullptr, nullptr, &matched), 12u);
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(DbMatchLogonInfo(a, b, nullptr, nullptr, nullptr, &loose, nullptr), 12u);

    EXPECT_EQ(DbFreeLogonInfo(a), 0u);
    EXPECT_EQ(DbFreeLogonInfo(b), 0u);
    EXPECT_EQ(DbFreeLogonInfo(other), 0u);
}

TEST_F(LogonQueries, FreeingWhatLogonHandsOut)
{
    EXPECT_EQ(DbFreeLogonInfo(nullptr), 0u);
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}});
    info->dataLength = 3;
    info->data = new uint8_t[3]{1, 2, 3};
    // Hands the array to the info, so that DbFreeLogonInfo has to release it together with the
    // properties.
    info->ownsData = 1;
    EXPECT_EQ(DbFreeLogonInfo(info), 0u);  // anything left behind fails the sanitizer build

    EXPECT_EQ(DbFreePropertyCollection(nullptr), 0u);
    DbLogonInfo* holder = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", u"x.db"}});
    // Detaches the collection before its holder is freed. Otherwise DbFreeLogonInfo would release
    // it too and the call after that would free it a second time.
    DbPropertyCollection* collection = std::exchange(holder->logonProperties, nullptr);
    DbFreeLogonInfo(holder);
    EXPECT_EQ(DbFreePropertyCollection(collection), 0u);
}

}  // namespace

namespace {

bool Exists(const TamLib500::SWCharString& path) { return std::filesystem::exists(TamLib500::ToUtf8(path.str())); }

// Two files exist in each round, the bare temporary name and the same name with ".txt". Type
// "Text", in any letter case, removes the ".txt" one, "Access" removes the bare one, and a handle
// without a file name removes neither.
TEST_F(LogonQueries, LogoffRemovesTheTemporaryDataFile)
{
    using TamLib500::SFileSys;
    const TamLib500::SWCharString directory = SFileSys::getTempDirname();
    ASSERT_FALSE(directory.isEmpty());
    struct Case {
        const char16_t* type;
        bool nameGiven;
        bool removesBare;
        bool removesText;
    };
    const Case cases[] = {
        {u"tEXT", true, false, true}, {u"Access", true, true, false}, {u"Text", false, false, false}};
    for (const Case& c : cases) {
        const TamLib500::SWCharString bare = SFileSys::getTempFilename(u"logoff");
        ASSERT_FALSE(bare.isEmpty());
        const TamLib500::SWCharString text = bare + u".txt";
        vxtest::WriteText(TamLib500::ToUtf8(text.str()), "rows");
        // Not deleted here, because DbLogoffServer takes the handle over; it must not be touched
        // after that call.
        auto* handle = new DbServerHandle(u"");
        handle->dataFileType = c.type;
        // The handle holds the name without the temporary directory, so that prefix is cut off.
        if (c.nameGiven) handle->dataFileName = bare.str().substr(directory.str().size());
        EXPECT_EQ(DbLogoffServer(handle, nullptr), 0u);
        EXPECT_EQ(Exists(bare), !c.removesBare) << TamLib500::ToUtf8(c.type);
        EXPECT_EQ(Exists(text), !c.removesText) << TamLib500::ToUtf8(c.type);
        // Clears whichever file the logoff was expected to leave.
        SFileSys::remove(bare.str());
        SFileSys::remove(text.str());
    }
    EXPECT_EQ(DbLogoffServer(nullptr, nullptr), 0u);
}

TEST_F(LogonQueries, LogoffNeverRemovesAFileOutsideTheTemporaryDirectory)
{
    const std::string outside = settings_.dir().file("keep.db");
    vxtest::WriteText(outside, "data");
    auto* handle = new DbServerHandle(u"");
    // Simply appended to the temporary directory, this name would climb to the root and come down
    // to the outside file; surplus ".." steps at the root stay there. The file must survive
    // although the logoff itself succeeds.
    handle->dataFileName = u"../../../../../../../.." + FromUtf8(outside);
    EXPECT_EQ(DbLogoffServer(handle, nullptr), 0u);
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(LogonQueries, NativeConnection)
{
    // A non-null marker that is never dereferenced: finding null afterwards proves that the call
    // wrote the pointer for a handle without a connection.
    IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
    DbServerHandle handle(u"");
    EXPECT_EQ(DbGetNativeConnectionPtr(&handle, &unknown, nullptr), 0u);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(DbGetNativeConnectionPtr(nullptr, &unknown, nullptr), 12u);
    // A null out pointer gives 11 here, unlike the 12 for a null handle.
    EXPECT_EQ(DbGetNativeConnectionPtr(&handle, nullptr, nullptr), 11u);

    Open(handle, u"Provider=SQLite;Data Source=" + FromUtf8(settings_.dir().file("n.db")));
    const _ConnectionPtr same = vxtest::NativeConnection(&handle);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->GetState(), adStateOpen);
    handle.adoConnection->Close();
}

TEST_F(LogonQueries, ServerName)
{
    DbServerHandle handle(u"");
    WCHAR* name = nullptr;
    EXPECT_EQ(DbFetchServerName(nullptr, &name, nullptr), 12u);
    EXPECT_EQ(DbFetchServerName(&handle, nullptr, nullptr), 12u);
    EXPECT_EQ(name, nullptr);

    Open(handle, u"Provider=SQLite;Data Source=" + FromUtf8(settings_.dir().file("s.db")));
    // Set after opening, and unlike the file's name, so the result can be traced to these two
    // fields.
    handle.serverName = u"host";
    handle.dataSourceName = u"sales";
    ASSERT_EQ(DbFetchServerName(&handle, &name, nullptr), 0u);
    EXPECT_EQ(std::u16string(name), u"sales");  // the data source's name comes first
    // The caller owns the returned string and frees it before the pointer is reused for the next
    // name.
    EXPECT_EQ(DbFreeString(name), 0u);
    handle.dataSourceName.empty();
    ASSERT_EQ(DbFetchServerName(&handle, &name, nullptr), 0u);
    EXPECT_EQ(std::u16string(name), u"host");
    EXPECT_EQ(DbFreeString(name), 0u);
    handle.adoConnection->Close();
}

}  // namespace
