// Decimals of 28 digits keep every digit through text, Sort and Filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adodb/cursor.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"
#include "test_sqlite.h"

using namespace adocore;

namespace {

// A double carries about 17 significant digits, so a value that passed through one on its way
// could not come back as this text.
const std::string DIGITS = "1234567890123456789012345678";

// The 28 digits with the point placed for the given scale.
std::string WithScale(const std::string& digits, int scale)
{
    // Scale 0 has no fraction; without this case the text would end in a bare point.
    if (scale == 0)
        return digits;
    // Here the integer part would be empty, so a 0 goes before the point: scale 28 gives
    // "0.1234...", while scale 10 splits into 18 digits, the point and 10 digits.
    if (scale == static_cast<int>(digits.size()))
        return "0." + digits;
    return digits.substr(0, digits.size() - scale) + "." + digits.substr(digits.size() - scale);
}

class DecimalTest : public ::testing::Test {
protected:
    // A NUMERIC column holding the given texts. SQLite would turn such texts
    // into doubles on insert, so they go into a text column that is then
    // declared NUMERIC, which the provider reads back as decimals.
    void make(const std::vector<std::string>& values)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("d.db").c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE t(id INTEGER, d TEXT);";
        // Ids count from 1, so values[0] is row 1. The texts are pasted between quotes and must
        // hold no apostrophe.
        for (size_t i = 0; i < values.size(); ++i)
            sql += "INSERT INTO t VALUES(" + std::to_string(i + 1) + ",'" + values[i] + "');";
        sql += "PRAGMA writable_schema=ON;"
               "UPDATE sqlite_schema SET sql='CREATE TABLE t(id INTEGER, d NUMERIC(38))' WHERE name='t';"
               "PRAGMA writable_schema=OFF;";
        adotest::Exec(db, sql.c_str());
        // The edited schema text is parsed only when the file is opened anew, so this connection
        // ends here and the provider opens its own.
        sqlite3_close(db);
        auto info = dbprov::FindProvider(u"SQLite");
        ASSERT_NE(info, nullptr);
        ds_ = info->create();
        dbprov::ConnectionKeys keys;
        keys.set(u"Data Source", TamLib500::FromUtf8(dir_.file("d.db")));
        ds_->open(keys);
        auto cmd = ds_->createCommand();
        cmd->setText(dbprov::CommandKind::Text, u"SELECT id, d FROM t ORDER BY id");
        auto rows = cmd->execute({});
        // If the column came back as anything else, the tests would be comparing texts or doubles
        // instead of decimals.
        ASSERT_EQ(rows->columns().at(1).type, adNumeric);
        cursor_ = std::make_unique<StaticCursor>(RowSet::Fill(*rows, 0));
    }
    // Walks the cursor from its first row to EOF and collects column 0, so the result shows the
    // current sort order and filter together. The cursor is left at EOF.
    std::vector<int64_t> ids()
    {
        std::vector<int64_t> out;
        Cell cell;
        for (cursor_->moveFirst(); !cursor_->isEOF(); cursor_->moveNext()) {
            cursor_->cell(0, cell);
            out.push_back(cell.i);
        }
        return out;
    }

    vxtest::ScratchDir dir_;
    std::unique_ptr<dbprov::DataSource> ds_;
    std::unique_ptr<StaticCursor> cursor_;
};

TEST_F(DecimalTest, EveryScaleKeepsAllDigitsAsText)
{
    std::vector<std::string> values;
    // Row i gets scale i, which the loop below relies on. Odd scales are negative: scale 1 gives
    // "-123456789012345678901234567.8".
    for (int scale = 0; scale <= 28; ++scale)
        values.push_back((scale % 2 ? "-" : "") + WithScale(DIGITS, scale));
    make(values);
    Cell cell;
    std::u16string text;
    size_t i = 0;
    for (cursor_->moveFirst(); !cursor_->isEOF(); cursor_->moveNext(), ++i) {
        cursor_->cell(1, cell);
        ASSERT_EQ(cell.kind, Cell::Kind::Decimal) << values[i];
        EXPECT_EQ(cell.dec.scale, i);
        CellToText(cell, text);
        EXPECT_EQ(TamLib500::ToUtf8(text), values[i]);
    }
    EXPECT_EQ(i, values.size());
}

TEST_F(DecimalTest, SortAndFilterTellApartDecimalsThatOnlyTheLastDigitSeparates)
{
    // Rows 1..4 differ in the 28th digit only; no double tells them apart.
    const std::string base = DIGITS.substr(0, 27);
    for (int scale : {0, 10, 28}) {
        SCOPED_TRACE(scale);
        // The last digits of rows 1 to 4 are 7, 9, 6 and 8, so ascending order is 3, 1, 4, 2.
        make({WithScale(base + "7", scale), WithScale(base + "9", scale), WithScale(base + "6", scale),
              WithScale(base + "8", scale)});
        cursor_->setSort(u"d");
        EXPECT_EQ(ids(), (std::vector<int64_t>{3, 1, 4, 2}));
        cursor_->setSort(u"d DESC");
        EXPECT_EQ(ids(), (std::vector<int64_t>{2, 4, 1, 3}));
        // Without a sort the rows are back in id order, and the filter results below are listed
        // that way.
        cursor_->setSort(u"");

        // This is the value of row 4, so only row 2 (9) is greater and rows 1 and 3 (7 and 6) are
        // less.
        const std::u16string eight = TamLib500::FromUtf8(WithScale(base + "8", scale));
        struct Case {
            std::u16string op;
            std::vector<int64_t> want;
        };
        for (const Case& c : std::vector<Case>{{u"=", {4}}, {u"<>", {1, 2, 3}}, {u">", {2}}, {u">=", {2, 4}},
                                              {u"<", {1, 3}}, {u"<=", {1, 3, 4}}}) {
            cursor_->setFilter(u"d " + c.op + u" " + eight);
            EXPECT_EQ(ids(), c.want) << TamLib500::ToUtf8(c.op);
        }
        cursor_->setFilter(u"");
        // The next scale calls make() again, and its CREATE TABLE would fail on a file that
        // already has the table, so everything is released and the file removed.
        ds_->close();
        ds_.reset();
        cursor_.reset();
        std::filesystem::remove(dir_.file("d.db"));
    }
}

TEST_F(DecimalTest, DecimalsCompareExactlyWithIntegers)
{
    // 2^63 - 1 and its neighbours: a double rounds all three to 2^63.
    make({"9223372036854775806", "9223372036854775807", "9223372036854775808"});
    // A comparison through doubles would return all three rows here.
    cursor_->setFilter(u"d = 9223372036854775807");
    EXPECT_EQ(ids(), (std::vector<int64_t>{2}));
    Cell a, b;
    cursor_->setFilter(u"");
    // The last row is 2^63, one more than INT64_MAX and too large for an int64_t. Both argument
    // orders are compared, since each starts from a different kind of cell.
    cursor_->moveLast();
    cursor_->cell(1, a);
    b.setInt(INT64_MAX);
    EXPECT_EQ(CompareCells(a, b), 1);
    EXPECT_EQ(CompareCells(b, a), -1);
}

}  // namespace
