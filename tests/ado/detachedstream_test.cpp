// The batches a forward stream is read in on its helper thread: long values
// are not held by hundreds of rows at a time, and no row is lost or repeated
// where a batch ends, whether the batch was cut by its row count or its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "adodb/detachedstream.h"

namespace {

using adocore::Canceller;
using adocore::DetachedStream;
using dbprov::Cell;
using dbprov::ColumnInfo;
using dbprov::RowStream;

// Rows of (row number, a text of `textLength` characters); counts how far the
// reads ran ahead of the rows handed to the reader.
class CountingStream final : public RowStream {
public:
    CountingStream(int64_t rows, size_t textLength, std::shared_ptr<int64_t> pulled)
        : rows_(rows), text_(textLength, u'x'), pulled_(std::move(pulled))
    {
        columns_.push_back({u"n", adBigInt, 8});
        columns_.push_back({u"text", adLongVarWChar, ~int64_t{0}});
    }
    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool next() override
    {
        if (row_ >= rows_) return false;
        ++row_;
        ++*pulled_;
        return true;
    }
    void cell(uint32_t col, Cell& out) override
    {
        if (col == 0)
            out.setInt(row_);
        else
            out.setText16(text_.data(), text_.size());
    }

private:
    int64_t rows_;
    int64_t row_ = 0;
    std::u16string text_;
    std::shared_ptr<int64_t> pulled_;
    std::vector<ColumnInfo> columns_;
};

struct BatchCase {
    const char* what;
    int64_t rows;
    size_t textLength;
    int64_t mostAhead;  // rows the reads may run ahead of the reader
};

// Fault: batches of 512 rows whatever their size held 512 texts of 100 KB
// (100 MB) at a time; and a batch cut short must not be taken for the end.
TEST(DetachedStream, BatchesAreBoundedByBytesAndLoseNoRow)
{
    const BatchCase cases[] = {
        {"short rows, batches of 512 and a last short one", 1100, 10, 512},
        {"short rows, an exact multiple of 512", 1024, 10, 512},
        {"texts of 100 KB", 300, 100 * 1024, 32},
        {"texts of 1 MB", 20, 1024 * 1024, 4},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto pulled = std::make_shared<int64_t>(0);
        DetachedStream stream(std::make_unique<CountingStream>(c.rows, c.textLength, pulled),
                              std::make_shared<Canceller>(), 0);
        int64_t read = 0, mostAhead = 0;
        while (stream.next()) {
            ++read;
            mostAhead = std::max(mostAhead, *pulled - read);
            Cell n, text;
            stream.cell(0, n);
            stream.cell(1, text);
            ASSERT_EQ(n.i, read);
            ASSERT_EQ(text.s.n, c.textLength);
        }
        EXPECT_EQ(read, c.rows);
        EXPECT_FALSE(stream.next());
        EXPECT_LE(mostAhead, c.mostAhead);
    }
}

}  // namespace
