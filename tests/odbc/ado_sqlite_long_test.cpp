// Values longer than the size the SQLite3 ODBC driver describes, read in full
// through ADODB Recordsets.
#include "adodb/ado.h"
#include "com/safearray.h"
#include "odbc_fixture.h"

using namespace odbctest;

namespace {

// Makes bytes that differ by row and by position. With seed 1, byte 0 is 7 and byte 1 is 138. The
// i / 256 term makes byte 256 an 8; without it the pattern would repeat every 256 bytes, and a
// block read twice or out of order could go unnoticed.
std::vector<uint8_t> Pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7 + i / 256) & 0xff);
    return bytes;
}

// Builds an SQL blob literal: the bytes 7 and 138 become x'078a', and an empty vector becomes x'',
// a blob of length zero and not a null.
std::u16string Hex(const std::vector<uint8_t>& bytes)
{
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out = u"x'";
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + u"'";
}

std::vector<uint8_t> Bytes(const _variant_t& v)
{
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    // EXPECT records the failure but carries on, and ASSERT cannot be used in a function that
    // returns a value, so the early return keeps a wrong type away from the array calls.
    if (v.vt != (VT_ARRAY | VT_UI1)) return {};
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    // Both bounds are inclusive, so the count is upper - lower + 1; an empty array has upper one
    // below lower and gives no bytes. The copy must be finished before the data is released.
    std::vector<uint8_t> out(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + (upper - lower + 1));
    SafeArrayUnaccessData(v.parray);
    return out;
}

std::u16string Str(const _variant_t& v)
{
    _bstr_t b(v);
    const WCHAR* p = b;
    return p ? std::u16string(p, b.length()) : std::u16string();
}

// One row of the test table. The id also seeds the blob and text, so the expected values are
// computed again instead of stored.
struct LongRow {
    int id;
    size_t blobSize;
    size_t textSize;  // characters, each "é" or a digit
};

// Sizes around the 255 bytes the driver describes a blob with, and a text far
// over its declared ten characters.
const LongRow ROWS[] = {{1, 70000, 3}, {2, 300, 10}, {3, 255, 11}, {4, 0, 0}, {5, 254, 300}, {6, 256, 4000}};

std::u16string TextOf(const LongRow& r)
{
    std::u16string s;
    // Every third character is an é, starting with the first: id 1 with three characters gives
    // "é23". As é takes two bytes in UTF-8, 300 characters are 400 bytes, so mixing up the two
    // counts shows.
    for (size_t i = 0; i < r.textSize; ++i) s += i % 3 == 0 ? u'é' : static_cast<char16_t>(u'0' + (i + r.id) % 10);
    return s;
}

// The parameter is the cursor type, so each test checks both ways of fetching rows.
class AdoSqliteLong : public ::testing::TestWithParam<CursorTypeEnum> {
protected:
    static void SetUpTestSuite()
    {
        path_ = OdbcEnvironment::instance->dir() + "/long_values.db";
        // Removes any file of that name first, since CREATE TABLE would fail if the table were
        // already there.
        std::remove(path_.c_str());
        auto source = OpenSource(u"Extended Properties=Driver=SQLite3 Test;Database=" + U(path_));
        Exec(*source, u"CREATE TABLE longs (id INTEGER, b BLOB, s VARCHAR(10), n INTEGER)");
        for (const auto& r : ROWS) {
            const std::u16string id = U(std::to_string(r.id));
            // Column n follows the long columns and holds ten times the id, so a long value that
            // disturbs the columns after it is noticed.
            Exec(*source, u"INSERT INTO longs VALUES (" + id + u", " + Hex(Pattern(r.blobSize, r.id)) + u", '" +
                              TextOf(r) + u"', " + id + u" * 10)");
        }
    }
    void SetUp() override
    {
        ASSERT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
        const std::u16string text =
            u"Provider=MSDASQL;Extended Properties=\"Driver=SQLite3 Test;Database=" + U(path_) + u"\"";
        connection_->Open(_bstr_t(text.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
    }
    _RecordsetPtr open(const char16_t* sql)
    {
        _RecordsetPtr rs;
        EXPECT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
        rs->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(connection_.GetInterfacePtr())), GetParam(),
                 adLockReadOnly, adCmdText);
        return rs;
    }
    static _variant_t Value(const _RecordsetPtr& rs, int32_t i) { return rs->GetFields()->GetItem(_variant_t(i))->GetValue(); }

    static inline std::string path_;
    _ConnectionPtr connection_;
};

TEST_P(AdoSqliteLong, EveryByteOfLongValuesIsRead)
{
    auto rs = open(u"SELECT id, b, s, n FROM longs ORDER BY id");
    // ROWS is in ascending id order, which this loop relies on to match the ORDER BY.
    for (const auto& r : ROWS) {
        ASSERT_FALSE(rs->GetEOF()) << r.id;
        EXPECT_EQ(static_cast<int32_t>(Value(rs, 0)), r.id);
        EXPECT_EQ(Bytes(Value(rs, 1)), Pattern(r.blobSize, r.id)) << r.id;
        EXPECT_EQ(Str(Value(rs, 2)), TextOf(r)) << r.id;
        EXPECT_EQ(static_cast<int32_t>(Value(rs, 3)), r.id * 10) << r.id;
        rs->MoveNext();
    }
    EXPECT_TRUE(rs->GetEOF());
}

// A long value in the middle of a row, and the same column twice.
TEST_P(AdoSqliteLong, LongValuesBetweenOtherColumns)
{
    auto rs = open(u"SELECT s, id, b, b AS c FROM longs WHERE id IN (1, 3, 4) ORDER BY id");
    // These entries are the rows with ids 1, 3 and 4, holding blobs of 70000, 255 and 0 bytes. The
    // list must be kept in step with the IN clause.
    for (const auto& r : {ROWS[0], ROWS[2], ROWS[3]}) {
        ASSERT_FALSE(rs->GetEOF()) << r.id;
        EXPECT_EQ(Str(Value(rs, 0)), TextOf(r)) << r.id;
        EXPECT_EQ(static_cast<int32_t>(Value(rs, 1)), r.id);
        EXPECT_EQ(Bytes(Value(rs, 2)), Pattern(r.blobSize, r.id)) << r.id;
        EXPECT_EQ(Bytes(Value(rs, 3)), Pattern(r.blobSize, r.id)) << r.id;
        rs->MoveNext();
    }
    EXPECT_TRUE(rs->GetEOF());
}

// Runs both tests once with a forward-only cursor and once with a static one.
INSTANTIATE_TEST_SUITE_P(Cursors, AdoSqliteLong, ::testing::Values(adOpenForwardOnly, adOpenStatic));

}  // namespace
