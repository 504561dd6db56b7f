/*
 * Tests the two cursors directly on rows from the SQLite provider, without the COM objects above
 * them. A StaticCursor works on a RowSet filled in advance and can scroll, sort, filter and clone;
 * a ForwardCursor reads a live RowStream and must run its source again to go back. Expected ids
 * follow from the six rows that SetUp inserts.
 */
#include <gtest/gtest.h>

#include "adodb/cursor.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"
#include "test_sqlite.h"

using namespace adocore;

namespace {

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("c.db").c_str(), &db), SQLITE_OK);
        adotest::Exec(db,
                      "CREATE TABLE t(id INTEGER, name VARCHAR(40), amount REAL, d DATETIME);"
                      "INSERT INTO t VALUES(1,'Anna',10.5,'2024-01-15'),(2,'bob',20,'2024-02-01'),"
                      "(3,'Carl',NULL,'2023-12-31'),(4,'O''Brien',5,NULL),(5,NULL,7.25,'2024-03-10'),"
                      "(6,'anna-marie',30,'2024-01-15 13:30:00');");
        sqlite3_close(db);
        auto info = dbprov::FindProvider(u"SQLite");
        ASSERT_NE(info, nullptr);
        ds_ = info->create();
        dbprov::ConnectionKeys keys;
        keys.set(u"Data Source", TamLib500::FromUtf8(dir_.file("c.db")));
        ds_->open(keys);
    }

    // A result of the SQLite provider; the command lives as long as its rows.
    struct Query {
        // Members are destroyed in reverse order, so the rows go before the command they came
        // from.
        std::unique_ptr<dbprov::Command> cmd;
        std::unique_ptr<dbprov::RowStream> rows;
    };
    Query stream(const char* where = "")
    {
        Query q{ds_->createCommand(), nullptr};
        q.cmd->setText(dbprov::CommandKind::Text,
                       TamLib500::FromUtf8(std::string("SELECT id, name, amount, d FROM t ") + where + " ORDER BY id"));
        q.rows = q.cmd->execute({});
        return q;
    }
    // The row set is filled before q ends, so the returned cursor needs neither the command nor
    // its stream. A maxRecords of 0 means no limit.
    StaticCursor open(int64_t maxRecords = 0)
    {
        auto q = stream();
        return StaticCursor(RowSet::Fill(*q.rows, maxRecords));
    }
    // Starts from the first row whatever the position was, and leaves the cursor at EOF. Column 0
    // must be the integer id.
    static std::vector<int64_t> ids(Cursor& c)
    {
        std::vector<int64_t> out;
        Cell cell;
        for (c.moveFirst(); !c.isEOF(); c.moveNext()) {
            c.cell(0, cell);
            out.push_back(cell.i);
        }
        return out;
    }

    // Declared before ds_, so the data source is destroyed before the folder object that holds its
    // database.
    vxtest::ScratchDir dir_;
    std::unique_ptr<dbprov::DataSource> ds_;
};

TEST_F(CursorTest, StaticKeepsTypedCellsAndCountsRows)
{
    auto c = open();
    EXPECT_EQ(c.recordCount(), 6);
    EXPECT_FALSE(c.isBOF());
    Cell cell;
    c.cell(1, cell);
    std::u16string text;
    CellToText(cell, text);
    EXPECT_EQ(text, u"Anna");
    c.cell(3, cell);
    ASSERT_EQ(cell.kind, Cell::Kind::Date);
    EXPECT_DOUBLE_EQ(cell.d, 45306.0);  // 2024-01-15
    c.moveLast();
    c.cell(3, cell);
    // Dates are days since 1899-12-30 with the time as a fraction: 13:30 is 13.5 / 24 = 0.5625.
    EXPECT_DOUBLE_EQ(cell.d, 45306.5625);
    c.moveNext();
    EXPECT_TRUE(c.isEOF());
    // EOF itself is a valid position, but moving beyond it or reading a cell there throws.
    EXPECT_THROW(c.moveNext(), EngineError);
    EXPECT_THROW(c.cell(0, cell), EngineError);
    c.moveFirst();
    c.movePrevious();
    EXPECT_TRUE(c.isBOF());
    try {
        c.cell(0, cell);
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.hr(), adErrNoCurrentRecord);
    }
}

TEST_F(CursorTest, MaxRecordsLimitsBothCursors)
{
    auto c = open(4);
    EXPECT_EQ(c.recordCount(), 4);
    auto q = stream();
    // A new forward cursor already stands on the first row. With a limit of 2, the first move
    // reaches row 2 and the second reports EOF although the stream has more.
    ForwardCursor f(*q.rows, 2, nullptr);
    EXPECT_EQ(f.recordCount(), -1);
    f.moveNext();
    EXPECT_FALSE(f.isEOF());
    f.moveNext();
    EXPECT_TRUE(f.isEOF());
}

TEST_F(CursorTest, BookmarksAreRowNumbersSharedByClonesAndKeptBySort)
{
    auto c = open();
    c.moveNext();
    c.moveNext();
    double bm = c.bookmark();
    // Bookmarks count from 1, so two moves from the first row give 3.
    EXPECT_EQ(bm, 3);
    auto clone = c.clone();
    EXPECT_EQ(ids(*clone).size(), 6u);
    clone->setBookmark(bm);
    Cell cell;
    clone->cell(0, cell);
    EXPECT_EQ(cell.i, 3);
    c.setSort(u"name DESC");
    c.setBookmark(bm);
    c.cell(0, cell);
    EXPECT_EQ(cell.i, 3);
    // Valid bookmarks are the whole numbers 1 to 6; 1.5 must be refused, not rounded.
    for (double bad : {0.0, 7.0, 1.5, -1.0})
        EXPECT_THROW(c.setBookmark(bad), EngineError) << bad;
    c.setFilter(u"id > 3");
    // Row 3 still exists but is hidden by the filter, so its bookmark cannot be reached.
    EXPECT_THROW(c.setBookmark(bm), EngineError);
}

TEST_F(CursorTest, SortIsAPermutationWithNullsFirst)
{
    struct Case {
        const char16_t* sort;
        std::vector<int64_t> ids;
    };
    // Text sorts without regard to case and NULL ranks lowest: first ascending, last descending.
    // An empty sort restores the original order.
    const Case cases[] = {
        {u"name", {5, 1, 6, 2, 3, 4}},
        {u"name ASC", {5, 1, 6, 2, 3, 4}},
        {u"[name] DESC", {4, 3, 2, 6, 1, 5}},
        {u"amount DESC, id", {6, 2, 1, 5, 4, 3}},
        {u"d, id DESC", {4, 3, 1, 6, 2, 5}},
        {u"", {1, 2, 3, 4, 5, 6}},
    };
    auto c = open();
    for (const auto& k : cases) {
        c.setSort(k.sort);
        EXPECT_EQ(ids(c), k.ids) << TamLib500::ToUtf8(k.sort);
    }
}

TEST_F(CursorTest, FilterSelectsRowsAndFollowsTheSort)
{
    struct Case {
        const char16_t* filter;
        std::vector<int64_t> ids;
    };
    // AND binds tighter than OR. Comparisons other than with NULL skip null cells, so amount <> 20
    // omits id 3. A date without a time means midnight, so d = #2024-01-15# finds id 1 but not id
    // 6, which is at 13:30.
    const Case cases[] = {
        {u"id > 3", {4, 5, 6}},
        {u"id >= 3 AND id <= 4", {3, 4}},
        {u"name = 'anna'", {1}},
        {u"name = 'O''Brien'", {4}},
        {u"name LIKE 'ann*'", {1, 6}},
        {u"name LIKE '%RIE%'", {4, 6}},
        {u"name LIKE 'bob'", {2}},
        {u"name = NULL", {5}},
        {u"name <> Null", {1, 2, 3, 4, 6}},
        {u"amount < 10", {4, 5}},
        {u"amount <> 20", {1, 4, 5, 6}},
        {u"d = #2024-01-15#", {1}},
        {u"d >= #01/15/2024# AND d < #2024-02-01#", {1, 6}},
        {u"d > '2024-02-01'", {5}},
        {u"(id = 1 AND name = 'Anna') OR (id = 2) OR id=6", {1, 2, 6}},
        {u"id = 1 OR id = 2 AND name = 'bob'", {1, 2}},
        {u"((id = 4))", {4}},
        {u"", {1, 2, 3, 4, 5, 6}},
    };
    auto c = open();
    for (const auto& k : cases) {
        c.setFilter(k.filter);
        EXPECT_EQ(ids(c), k.ids) << TamLib500::ToUtf8(k.filter);
        EXPECT_EQ(c.recordCount(), static_cast<int64_t>(k.ids.size()));
    }
    c.setSort(u"id DESC");
    // The filter is set after the sort, and its rows must still come in descending order.
    c.setFilter(u"id < 3");
    EXPECT_EQ(ids(c), (std::vector<int64_t>{2, 1}));
}

TEST_F(CursorTest, MalformedCriteriaRaiseInvalidArgument)
{
    // Includes near misses of valid criteria: month 13, text compared with a numeric column,
    // ordering against NULL, a wildcard in the middle of a pattern, and an OR group joined by AND.
    const char16_t* bad[] = {
        u"id >",
        u"id 3",
        u"nosuch = 1",
        u"name = 'open",
        u"(id = 1",
        u"id = 1)",
        u"id = 1 AND",
        u"[name = 'x'",
        u"d = #2024-13-01#",
        u"d = #2024-01-01",
        u"id = abc",
        u"id = 'abc'",
        u"name LIKE '*nna'",
        u"name LIKE 'a*a'",
        u"name LIKE 5",
        u"id > NULL",
        u"(id = 1 OR id = 2) AND name = 'bob'",
        u"name = 'x'; DROP TABLE t",
        u"= 3",
        u"((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((id=1))))))))))))))))))))))))))))))))))))"
        u"))))))))))))))))))))))))))))))",
    };
    auto c = open();
    for (const char16_t* f : bad) {
        try {
            c.setFilter(f);
            ADD_FAILURE() << "accepted: " << TamLib500::ToUtf8(f);
        } catch (const EngineError& e) {
            EXPECT_EQ(e.hr(), adErrInvalidArgument) << TamLib500::ToUtf8(f);
            EXPECT_FALSE(e.description().empty());
        }
    }
    // An unknown column, an unknown direction, a trailing comma and an unclosed bracket.
    for (const char16_t* s : {u"nosuch", u"name UP", u"name,", u"[name"})
        EXPECT_THROW(c.setSort(s), EngineError) << TamLib500::ToUtf8(s);
}

TEST_F(CursorTest, ForwardOnlyStreamsAndRefusesScrolling)
{
    auto q = stream();
    // Declared outside the callback and before the cursor, so the second result outlives the
    // restart and remains alive while f reads from it.
    Query again;
    ForwardCursor* self = nullptr;
    ForwardCursor f(*q.rows, 0, [&] {
        again = stream();
        self->restart(*again.rows);
    });
    // The callback needs the finished cursor, so the pointer is set after construction and before
    // the first move that could restart.
    self = &f;
    std::vector<int64_t> seen = ids(f);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ids(f), seen);  // MoveFirst after the first row runs the source again
    for (auto op : {&Cursor::movePrevious, &Cursor::moveLast}) {
        try {
            (f.*op)();
            ADD_FAILURE();
        } catch (const EngineError& e) {
            EXPECT_EQ(e.hr(), adErrFeatureNotAvailable);
        }
    }
    EXPECT_THROW(f.bookmark(), EngineError);
    EXPECT_THROW(f.setFilter(u"id = 1"), EngineError);
    EXPECT_THROW(f.clone(), EngineError);
}

TEST_F(CursorTest, EmptyResultIsBofAndEof)
{
    auto q = stream("WHERE id > 100");
    StaticCursor c(RowSet::Fill(*q.rows, 0));
    EXPECT_TRUE(c.isBOF());
    EXPECT_TRUE(c.isEOF());
    EXPECT_EQ(c.recordCount(), 0);
}

// BOF is true here only for an empty result; a cursor that has had rows does not report it, even
// after running to EOF.
TEST_F(CursorTest, EmptyForwardOnlyResultIsBofAndEof)
{
    auto q = stream("WHERE id > 100");
    ForwardCursor f(*q.rows, 0, nullptr);
    EXPECT_TRUE(f.isBOF());
    EXPECT_TRUE(f.isEOF());
    auto full = stream();
    ForwardCursor g(*full.rows, 0, nullptr);
    EXPECT_FALSE(g.isBOF());
    while (!g.isEOF()) g.moveNext();
    EXPECT_FALSE(g.isBOF());
}

}  // namespace
