// The root enumerator's sources rowset, its accessors and display-name binding
// of enumerators, and the ODBC enumerator over a private odbc.ini.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "adodb/provider.h"
#include "com/objbase.h"
#include "com_ptr.h"
#include "oledb/oledb.h"
#include "odbc_env.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"

namespace {

using oledbtest::Out;
using oledbtest::Ptr;

// One fetched row as the tests compare it. Columns 1 to 3 land in the three strings and column 4
// in type, which the tests expect to be 1 for a provider or data source and 2 for an enumerator.
struct Row {
    std::u16string name, parseName, description;
    uint32_t type = 0;
};

// The bindings a caller lays out for the first four columns: status at o,
// length at o + 8, value at o + 16, the next column 8-aligned after the value.
struct Layout {
    std::vector<DBBINDING> bindings;
    DBLENGTH rowSize = 0;
};

// Both sizes are in bytes and include the terminator, so 128 leaves room for 63 UTF-16 characters.
// With the defaults the columns start at 0, 144, 288 and 560, and rowSize comes to 584.
Layout SourcesLayout(DBLENGTH nameBytes = 128, DBLENGTH descriptionBytes = 256)
{
    const struct {
        DBTYPE type;
        DBLENGTH max;
    } columns[] = {{DBTYPE_WSTR, nameBytes}, {DBTYPE_WSTR, nameBytes}, {DBTYPE_WSTR, descriptionBytes}, {DBTYPE_UI4, 4}};
    Layout layout;
    DBBYTEOFFSET o = 0;
    DBORDINAL ordinal = 1;
    for (const auto& c : columns) {
        // Zeroed first, so every member not set below goes to CreateAccessor as null or 0.
        DBBINDING b{};
        b.iOrdinal = ordinal++;
        b.obStatus = o;
        b.obLength = o + 8;
        b.obValue = o + 16;
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.cbMaxLen = c.max;
        b.wType = c.type;
        layout.bindings.push_back(b);
        // Rounds up to a multiple of 8 so that the next status and length are aligned. A 6-byte
        // name at 0 ends at 22 and the next column starts at 24.
        o = (o + 16 + c.max + 7) / 8 * 8;
    }
    layout.rowSize = o;
    return layout;
}

// Copies through memcpy because the row is plain bytes and the offset need not suit T's alignment.
// Nothing checks the range: offset plus sizeof(T) must stay within the row.
template <class T>
T At(const std::vector<BYTE>& row, DBBYTEOFFSET offset)
{
    T value;
    std::memcpy(&value, row.data() + offset, sizeof value);
    return value;
}

// Opens a new rowset on sources and drains it through one accessor, batch rows at a time, adding
// the size of every fetch to batches when that is given. batch must be at least 1, since a fetch
// of 0 rows would otherwise equal it and keep the loop going.
std::vector<Row> ReadAll(ISourcesRowset* sources, DBCOUNTITEM batch = 16, std::vector<DBCOUNTITEM>* batches = nullptr)
{
    Ptr<IUnknown> unknown;
    EXPECT_EQ(sources->GetSourcesRowset(nullptr, IID_IRowset, 0, nullptr, &unknown), S_OK);
    Ptr<IRowset> rowset;
    EXPECT_EQ(unknown->QueryInterface(IID_IRowset, Out(rowset)), S_OK);
    Ptr<IAccessor> accessor;
    EXPECT_EQ(rowset->QueryInterface(IID_IAccessor, Out(accessor)), S_OK);
    const Layout layout = SourcesLayout();
    HACCESSOR handle = DB_NULL_HACCESSOR;
    EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 4, layout.bindings.data(), layout.rowSize, &handle, nullptr),
              S_OK);
    std::vector<Row> rows;
    std::vector<HROW> handles(batch);
    std::vector<BYTE> buffer(layout.rowSize);
    DBCOUNTITEM obtained = 0;
    // A fetch shorter than batch ends the loop. When the row count is an exact multiple, one more
    // fetch is needed to learn that: 32 rows in batches of 16 are read as 16, 16 and 0.
    do {
        // GetNextRows takes the address of a pointer to the handle array. Pointing it at our own
        // array makes the rowset fill that one instead of allocating.
        HROW* out = handles.data();
        const HRESULT hr = rowset->GetNextRows(DB_NULL_HCHAPTER, 0, static_cast<DBROWCOUNT>(batch), &obtained, &out);
        // The end of the rowset is a success code and can come with a last, partly filled batch,
        // so the rows are read in both cases.
        EXPECT_TRUE(hr == S_OK || hr == DB_S_ENDOFROWSET) << std::hex << hr;
        if (batches) batches->push_back(obtained);
        for (DBCOUNTITEM i = 0; i < obtained; ++i) {
            // Refilled for every row, so a part that GetData leaves unwritten shows up as 0xCC and
            // not as the previous row's value.
            std::fill(buffer.begin(), buffer.end(), BYTE{0xCC});
            EXPECT_EQ(rowset->GetData(handles[i], handle, buffer.data()), S_OK);
            Row row;
            for (int c = 0; c < 3; ++c) {
                const DBBINDING& b = layout.bindings[c];
                EXPECT_EQ(At<DBSTATUS>(buffer, b.obStatus), DBSTATUS_S_OK);
                const auto* text = reinterpret_cast<const char16_t*>(buffer.data() + b.obValue);
                // Reads up to the first NUL, so it depends on the value being terminated inside
                // the buffer.
                std::u16string value(text);
                // The length is in bytes and leaves the terminator out: "SQLite" gives 12.
                EXPECT_EQ(At<DBLENGTH>(buffer, b.obLength), value.size() * 2);
                (c == 0 ? row.name : c == 1 ? row.parseName : row.description) = value;
            }
            EXPECT_EQ(At<DBLENGTH>(buffer, layout.bindings[3].obLength), 4u);
            row.type = At<uint32_t>(buffer, layout.bindings[3].obValue);
            rows.push_back(row);
        }
        // The closing fetch may return no rows, and then there is nothing to release.
        if (obtained) {
            EXPECT_EQ(rowset->ReleaseRows(obtained, handles.data(), nullptr, nullptr, nullptr), S_OK);
        }
    } while (obtained == batch);
    EXPECT_EQ(accessor->ReleaseAccessor(handle, nullptr), S_OK);
    return rows;
}

// EXPECT is used because ASSERT cannot return from a function with a result. A failed creation is
// therefore only recorded and the pointer may come back null.
Ptr<ISourcesRowset> RootEnumerator()
{
    Ptr<ISourcesRowset> root;
    EXPECT_EQ(CoCreateInstance(CLSID_OLEDB_ENUMERATOR, nullptr, CLSCTX_INPROC_SERVER, IID_ISourcesRowset, Out(root)),
              S_OK);
    return root;
}

// Exact, case-sensitive match on the name column; the first hit wins and null means absent. The
// result points into rows, so that vector must outlive it and stay unchanged.
const Row* Find(const std::vector<Row>& rows, std::u16string_view name)
{
    for (const auto& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

TEST(RootEnumerator, ListsProvidersAndEnumerators)
{
    auto root = RootEnumerator();
    ASSERT_TRUE(root.GetInterfacePtr());
    const auto rows = ReadAll(root.GetInterfacePtr());
    const Row* sqlite = Find(rows, u"SQLite");
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(sqlite->type, 1u);
    EXPECT_EQ(sqlite->parseName, u"SQLite.1");
    EXPECT_FALSE(sqlite->description.empty());
    const Row* odbc = Find(rows, u"MSDASQL");
    ASSERT_TRUE(odbc);
    EXPECT_EQ(odbc->type, 1u);
    // The ODBC provider and its enumerator are separate rows whose names share a prefix, which is
    // why Find compares whole names. The enumerator's parse name is a class id in braces, the form
    // that BindParseName can bind.
    const Row* enumerator = Find(rows, u"MSDASQL Enumerator");
    ASSERT_TRUE(enumerator);
    EXPECT_EQ(enumerator->type, 2u);
    EXPECT_EQ(enumerator->parseName, u"{C8B522CD-5CF3-11CE-ADE5-00AA0044773D}");
}

// Twenty extra providers guarantee more rows than one batch of 16 holds, so the fetch loop has to
// carry its position from one call to the next.
TEST(RootEnumerator, ReadsTestProvidersInBatches)
{
    std::vector<std::u16string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back(u"TestProv" + TamLib500::FromUtf8(std::to_string(i)));
        dbprov::RegisterProvider({names.back(), names.back() + u".1", u"Test provider", nullptr});
    }
    auto root = RootEnumerator();
    std::vector<DBCOUNTITEM> batches;
    const auto rows = ReadAll(root.GetInterfacePtr(), 16, &batches);
    for (const auto& name : names) {
        // EXPECT, not ASSERT, so that the loop goes on and unregisters every provider even when
        // one is missing from the rows.
        EXPECT_TRUE(Find(rows, name)) << TamLib500::ToUtf8(name);
        dbprov::UnregisterProvider(name);
    }
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches.front(), 16u);
    EXPECT_LT(batches.back(), 16u);
    // A new rowset must have exactly 20 rows fewer, which shows that each one reflects the
    // providers registered when it is opened.
    EXPECT_EQ(ReadAll(root.GetInterfacePtr()).size() + names.size(), rows.size());
}

// Gives each test its own rowset, positioned before the first row, and the accessor interface of
// that same rowset.
class SourcesRowsetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = RootEnumerator();
        ASSERT_TRUE(root.GetInterfacePtr());
        // The out parameter is typed IUnknown** for any interface, but the pointer returned is the
        // one the IID names. The cast stores it straight into rowset, where ReadAll goes through
        // QueryInterface.
        ASSERT_EQ(root->GetSourcesRowset(nullptr, IID_IRowset, 0, nullptr, reinterpret_cast<IUnknown**>(&rowset)),
                  S_OK);
        ASSERT_EQ(rowset->QueryInterface(IID_IAccessor, Out(accessor)), S_OK);
    }
    // Fetches the next row, which is the first one only while nothing else has been fetched from
    // this rowset. The caller holds the handle it returns.
    HROW FirstRow()
    {
        HROW row = DB_NULL_HROW;
        HROW* out = &row;
        DBCOUNTITEM obtained = 0;
        EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &obtained, &out), S_OK);
        return row;
    }
    Ptr<ISourcesRowset> root;
    Ptr<IRowset> rowset;
    Ptr<IAccessor> accessor;
};

TEST_F(SourcesRowsetTest, ShortBufferTruncatesWithTerminator)
{
    // Room for two characters and the terminator in the name.
    Layout layout = SourcesLayout(6, 256);
    HACCESSOR handle = DB_NULL_HACCESSOR;
    ASSERT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 4, layout.bindings.data(), layout.rowSize, &handle, nullptr),
              S_OK);
    const HROW row = FirstRow();
    std::vector<BYTE> buffer(layout.rowSize, 0xCC);
    // Truncation is a warning, not a failure: the row is still delivered, and the status of each
    // column tells which value was cut.
    EXPECT_EQ(rowset->GetData(row, handle, buffer.data()), DB_S_ERRORSOCCURRED);
    const DBBINDING& name = layout.bindings[0];
    EXPECT_EQ(At<DBSTATUS>(buffer, name.obStatus), DBSTATUS_S_TRUNCATED);
    const std::u16string value(reinterpret_cast<const char16_t*>(buffer.data() + name.obValue));
    EXPECT_EQ(value.size(), 2u);
    EXPECT_GT(At<DBLENGTH>(buffer, name.obLength), 4u);  // the whole name's length
    // The name's value starts at 16 and may take 6 bytes, so byte 22 is padding before the next
    // column at 24 and must keep its fill.
    EXPECT_EQ(buffer[name.obValue + 6], 0xCC);            // nothing written past cbMaxLen
    EXPECT_EQ(rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(accessor->ReleaseAccessor(handle, nullptr), S_OK);
}

// The length and status offsets are set but dwPart does not ask for them, so bytes 8 and 16 must
// keep their fill.
TEST_F(SourcesRowsetTest, PartsAskedForAreTheOnlyOnesWritten)
{
    DBBINDING b{};
    b.iOrdinal = 4;
    b.obValue = 0;
    b.obLength = 8;
    b.obStatus = 16;
    b.dwPart = DBPART_VALUE;
    // Narrower than the column's UI4, so GetData has to convert. cbMaxLen stays 0 here, and the
    // value is still expected because a fixed-size type does not depend on it.
    b.wType = DBTYPE_UI2;
    HACCESSOR handle = DB_NULL_HACCESSOR;
    ASSERT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 24, &handle, nullptr), S_OK);
    const HROW row = FirstRow();
    std::vector<BYTE> buffer(24, 0xCC);
    EXPECT_EQ(rowset->GetData(row, handle, buffer.data()), S_OK);
    EXPECT_EQ(At<uint16_t>(buffer, 0), 1u);
    // Only two bytes belong to a UI2; a four-byte write would have changed this one.
    EXPECT_EQ(buffer[2], 0xCC);
    EXPECT_EQ(buffer[8], 0xCC);
    EXPECT_EQ(buffer[16], 0xCC);
}

TEST_F(SourcesRowsetTest, BadBindingsAreRefusedWithTheirStatus)
{
    const Layout good = SourcesLayout();
    // Every case spoils one field of an otherwise good binding. The last two use values near the
    // maximum because a plain sum would wrap: the value offset 160 plus ~0 gives 159, and the
    // status offset ~0 - 1 plus 4 bytes gives 2, both of which look as if they were inside the
    // row.
    struct Case {
        const char* what;
        void (*spoil)(DBBINDING&);
        DBBINDSTATUS status;
    } cases[] = {
        {"ordinal 0", [](DBBINDING& b) { b.iOrdinal = 0; }, DBBINDSTATUS_BADORDINAL},
        {"ordinal 7", [](DBBINDING& b) { b.iOrdinal = 7; }, DBBINDSTATUS_BADORDINAL},
        {"text as UI4", [](DBBINDING& b) { b.wType = DBTYPE_UI4; }, DBBINDSTATUS_UNSUPPORTEDCONVERSION},
        {"by reference", [](DBBINDING& b) { b.wType = DBTYPE_WSTR | DBTYPE_BYREF; }, DBBINDSTATUS_BADBINDINFO},
        {"no part", [](DBBINDING& b) { b.dwPart = 0; }, DBBINDSTATUS_BADBINDINFO},
        {"provider-owned", [](DBBINDING& b) { b.dwMemOwner = 1; }, DBBINDSTATUS_BADBINDINFO},
        {"value past the row", [](DBBINDING& b) { b.obValue = 1000; }, DBBINDSTATUS_BADBINDINFO},
        {"huge length", [](DBBINDING& b) { b.cbMaxLen = ~DBLENGTH{0}; }, DBBINDSTATUS_BADBINDINFO},
        {"status past the row", [](DBBINDING& b) { b.obStatus = ~DBBYTEOFFSET{0} - 1; }, DBBINDSTATUS_BADBINDINFO},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one case's damage does not reach the next. Only the
        // second binding is spoiled, and the first must still be reported as good.
        auto bindings = good.bindings;
        c.spoil(bindings[1]);
        // 9 and 77 differ from every expected result, so a match proves that CreateAccessor wrote
        // the statuses and cleared the handle.
        DBBINDSTATUS status[4] = {9, 9, 9, 9};
        HACCESSOR handle = 77;
        EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 4, bindings.data(), good.rowSize, &handle, status),
                  DB_E_ERRORSOCCURRED)
            << c.what;
        EXPECT_EQ(handle, DB_NULL_HACCESSOR) << c.what;
        EXPECT_EQ(status[0], DBBINDSTATUS_OK) << c.what;
        EXPECT_EQ(status[1], c.status) << c.what;
    }
    HACCESSOR handle = DB_NULL_HACCESSOR;
    // These calls fail as a whole, before any single binding matters: no accessor flags, no
    // bindings at all, and a count of 4 without an array.
    EXPECT_EQ(accessor->CreateAccessor(0, 4, good.bindings.data(), good.rowSize, &handle, nullptr),
              DB_E_BADACCESSORFLAGS);
    EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 0, nullptr, 0, &handle, nullptr),
              DB_E_NULLACCESSORNOTSUPPORTED);
    EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 4, nullptr, 0, &handle, nullptr), E_INVALIDARG);
}

TEST_F(SourcesRowsetTest, HandlesAreChecked)
{
    const Layout layout = SourcesLayout();
    HACCESSOR handle = DB_NULL_HACCESSOR;
    ASSERT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 4, layout.bindings.data(), layout.rowSize, &handle, nullptr),
              S_OK);
    std::vector<BYTE> buffer(layout.rowSize);
    const HROW row = FirstRow();
    // This rowset has one accessor, so the neighbouring handle value belongs to none.
    EXPECT_EQ(rowset->GetData(row, handle + 1, buffer.data()), DB_E_BADACCESSORHANDLE);
    EXPECT_EQ(rowset->GetData(row + 1000, handle, buffer.data()), DB_E_BADROWHANDLE);
    EXPECT_EQ(rowset->GetData(row, handle, nullptr), E_INVALIDARG);
    const HROW rows[] = {row, row + 1000};
    DBROWSTATUS status[2] = {};
    // One good and one bad handle give the partial-success code, and the good row is released all
    // the same. The later call in which every handle is bad gives the error code instead.
    EXPECT_EQ(rowset->ReleaseRows(2, rows, nullptr, nullptr, status), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(status[0], DBROWSTATUS_S_OK);
    EXPECT_EQ(status[1], DBROWSTATUS_E_INVALID);
    // A released row is gone.
    EXPECT_EQ(rowset->GetData(row, handle, buffer.data()), DB_E_BADROWHANDLE);
    EXPECT_EQ(rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(accessor->ReleaseAccessor(handle, nullptr), S_OK);
    // One release ends the accessor's life, so the second finds no such handle.
    EXPECT_EQ(accessor->ReleaseAccessor(handle, nullptr), DB_E_BADACCESSORHANDLE);
}

TEST_F(SourcesRowsetTest, FetchArgumentsAreChecked)
{
    // Starts at a non-zero value so that the check below shows a refused fetch resetting the
    // count.
    DBCOUNTITEM obtained = 5;
    HROW* rows = nullptr;
    EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, -1, &obtained, &rows), DB_E_CANTFETCHBACKWARDS);
    EXPECT_EQ(obtained, 0u);
    EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, -1, 1, &obtained, &rows), DB_E_CANTSCROLLBACKWARDS);
    EXPECT_EQ(rowset->GetNextRows(7, 0, 1, &obtained, &rows), DB_E_BADCHAPTER);
    EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, nullptr, &rows), E_INVALIDARG);
    // The rowset allocates the handle array when given none.
    EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1000000, &obtained, &rows), DB_S_ENDOFROWSET);
    // The request for a million rows exceeds what is there, so this one call drains the rowset and
    // the later fetch finds nothing left.
    ASSERT_NE(rows, nullptr);
    EXPECT_GE(obtained, 3u);
    // The rows go before the array, because ReleaseRows reads the handles from it. Freeing the
    // array alone would not release any row.
    EXPECT_EQ(rowset->ReleaseRows(obtained, rows, nullptr, nullptr, nullptr), S_OK);
    CoTaskMemFree(rows);
    // Null again, so that the next call would have to allocate if it had rows. With none it must
    // leave the pointer null.
    rows = nullptr;
    EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 16, &obtained, &rows), DB_S_ENDOFROWSET);
    EXPECT_EQ(obtained, 0u);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(rowset->RestartPosition(DB_NULL_HCHAPTER), S_OK);
    HROW row = 0;
    HROW* out = &row;
    // After the restart an offset of 1 skips the first row. The second row's handle is expected to
    // be 2, so the test relies on handles numbered by position from 1.
    EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 1, 1, &obtained, &out), S_OK);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr), S_OK);
}

TEST(RootEnumerator, RefusesAggregationAndProperties)
{
    auto root = RootEnumerator();
    // A non-null start value makes it visible that the refused call clears the pointer.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(root->GetSourcesRowset(root.GetInterfacePtr(), IID_IRowset, 0, nullptr, &out), DB_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    DBPROPSET* sets = nullptr;
    EXPECT_EQ(root->GetSourcesRowset(nullptr, IID_IRowset, 1, sets, &out), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(root->GetSourcesRowset(nullptr, IID_IRowset, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(root->GetSourcesRowset(nullptr, IID_IMoniker, 0, nullptr, &out), E_NOINTERFACE);
}

// Binds a parse name as a caller does: parser, bind context, moniker, object.
HRESULT BindParseName(const std::u16string& parseName, REFIID riid, void** out)
{
    Ptr<IParseDisplayName> parser;
    HRESULT hr = CoCreateInstance(CLSID_OLEDB_ENUMERATOR, nullptr, CLSCTX_INPROC_SERVER, IID_IParseDisplayName,
                                  Out(parser));
    if (FAILED(hr)) return hr;
    Ptr<IBindCtx> context;
    hr = CreateBindCtx(0, &context);
    if (FAILED(hr)) return hr;
    Ptr<IMoniker> moniker;
    ULONG eaten = 0;
    // ParseDisplayName takes a pointer to writable text, so it gets a copy and not the caller's
    // constant string.
    std::u16string text = parseName;
    hr = parser->ParseDisplayName(context.GetInterfacePtr(), text.data(), &eaten, &moniker);
    // Parse errors such as MK_E_SYNTAX return here unchanged, before out has been touched.
    if (FAILED(hr)) return hr;
    EXPECT_EQ(eaten, text.size());
    return BindMoniker(moniker.GetInterfacePtr(), 0, riid, out);
}

TEST(OdbcEnumerator, BoundThroughItsParseNameListsUserAndSystemDataSources)
{
    const auto* files = oledbtest::OdbcFiles::instance;
    // Both files are shared by the whole test program, so they are written before the enumerator
    // reads them, and what they hold stays until another test overwrites it.
    vxtest::WriteText(files->systemIni(), "[enum_system_dsn]\nDriver=SQLite3 Test\nDatabase=" + files->dir() + "/s.db\n");
    vxtest::WriteText(files->userIni(), "[enum_user_dsn]\nDriver=SQLite3 Test\nDatabase=" + files->dir() + "/u.db\n");
    Ptr<ISourcesRowset> odbc;
    // Lower case on purpose: the root enumerator lists this class id in capitals, and either form
    // must bind.
    ASSERT_EQ(BindParseName(u"{c8b522cd-5cf3-11ce-ade5-00aa0044773d}", IID_ISourcesRowset, Out(odbc)), S_OK);
    ASSERT_TRUE(odbc.GetInterfacePtr());
    const auto rows = ReadAll(odbc.GetInterfacePtr());
    for (const std::u16string name : {u"enum_user_dsn", u"enum_system_dsn"}) {
        const Row* dsn = Find(rows, name);
        ASSERT_TRUE(dsn) << TamLib500::ToUtf8(name);
        // The section name serves as both name and parse name, and the description is the text of
        // its Driver entry.
        EXPECT_EQ(dsn->type, 1u);
        EXPECT_EQ(dsn->parseName, name);
        EXPECT_EQ(dsn->description, u"SQLite3 Test");
    }
}

TEST(DisplayNames, OnlyEnumeratorParseNamesBind)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(BindParseName(u"SQLite.1", IID_ISourcesRowset, &out), MK_E_SYNTAX);
    // Being a well-formed class id is not enough. This one differs from the ODBC enumerator's only
    // in its first group and is refused just like a provider's name or an empty string.
    EXPECT_EQ(BindParseName(u"{C8B522D0-5CF3-11CE-ADE5-00AA0044773D}", IID_ISourcesRowset, &out), MK_E_SYNTAX);
    EXPECT_EQ(BindParseName(u"", IID_ISourcesRowset, &out), MK_E_SYNTAX);
    // A class id that names an enumerator but not the interface asked for.
    EXPECT_EQ(BindParseName(u"{C8B522CD-5CF3-11CE-ADE5-00AA0044773D}", IID_IMoniker, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    IBindCtx* context = nullptr;
    EXPECT_EQ(CreateBindCtx(1, &context), E_INVALIDARG);
    EXPECT_EQ(BindMoniker(nullptr, 0, IID_IUnknown, &out), E_INVALIDARG);
}

TEST(DisplayNames, MonikerShowsItsClassId)
{
    Ptr<IParseDisplayName> parser;
    ASSERT_EQ(CoCreateInstance(CLSID_OLEDB_ENUMERATOR, nullptr, CLSCTX_INPROC_SERVER, IID_IParseDisplayName,
                               Out(parser)),
              S_OK);
    Ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
    std::u16string text = u"{c8b522cd-5cf3-11ce-ade5-00aa0044773d}";
    Ptr<IMoniker> moniker;
    // The count of characters eaten is optional, so null is accepted here.
    ASSERT_EQ(parser->ParseDisplayName(context.GetInterfacePtr(), text.data(), nullptr, &moniker), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(context.GetInterfacePtr(), nullptr, &name), S_OK);
    // Lower case went in and capitals come out, so the name is formed from the class id and not
    // kept from the parsed text.
    EXPECT_EQ(std::u16string(name), u"{C8B522CD-5CF3-11CE-ADE5-00AA0044773D}");
    // The caller owns the returned name. It was copied into a string for the comparison, so it can
    // be freed now.
    CoTaskMemFree(name);
}

}  // namespace
