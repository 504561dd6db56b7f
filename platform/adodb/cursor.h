// The client cursor engine under ADODB.Recordset. A forward-only cursor keeps
// only the provider stream's current row. A static cursor copies every row
// into a RowSet: per column a kind byte per cell (which doubles as the null
// map), an 8-byte slot per cell and a byte arena for texts, binaries,
// decimals and GUIDs. Bookmarks are 1-based row numbers of the RowSet, a sort
// is a permutation and a filter a list of the rows it lets through; neither
// moves data, and clones share the RowSet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adodb/provider.h"

namespace adocore {

using dbprov::Cell;
using dbprov::ColumnInfo;
using dbprov::RowRecord;
using dbprov::RowStream;

// A failure of the layer itself (bad argument, no current record, ...).
class EngineError : public std::exception {
public:
    EngineError(HRESULT hr, std::u16string description) : hr_(hr), description_(std::move(description)) {}
    HRESULT hr() const noexcept { return hr_; }
    const std::u16string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return "ADO engine error"; }

private:
    HRESULT hr_;
    std::u16string description_;
};

// Finds a column by name ignoring case; -1 when there is none.
int32_t FindColumn(const std::vector<ColumnInfo>& columns, std::u16string_view name);

// The text of a cell as UTF-16 (numbers and dates rendered); empty for null.
void CellToText(const Cell& cell, std::u16string& out);

class RowSet;

// Rows copied from a stream. Immutable once filled, so clones share it.
class RowSet {
public:
    // Reads the stream's current result to its end, at most maxRecords rows
    // (0: all) and, with maxBytes > 0, no row more once the rows hold that
    // many bytes. Chapter columns and row records are materialised as well.
    // `ended`, when given, says whether the stream's rows ran out.
    static std::shared_ptr<RowSet> Fill(RowStream& stream, int64_t maxRecords,
                                        const std::atomic<bool>* cancelled = nullptr, size_t maxBytes = 0,
                                        bool* ended = nullptr);
    explicit RowSet(std::vector<ColumnInfo> columns);

    const std::vector<ColumnInfo>& columns() const { return columns_; }
    uint32_t rowCount() const { return rows_; }
    void cell(uint32_t row, uint32_t col, Cell& out) const;
    std::shared_ptr<RowSet> chapter(uint32_t row, uint32_t col) const;
    std::shared_ptr<RowRecord> record(uint32_t row) const;

    // Appends the stream's current row.
    void appendRow(RowStream& stream);
    size_t bytesUsed() const;

private:
    struct Column {
        std::vector<uint8_t> kinds;
        std::vector<uint64_t> slots;
        std::vector<uint8_t> arena;
        std::vector<std::shared_ptr<RowSet>> chapters;
    };
    void put(Column& c, const Cell& cell, RowStream& stream, uint32_t col);

    std::vector<ColumnInfo> columns_;
    std::vector<Column> data_;
    std::vector<std::shared_ptr<RowRecord>> records_;
    bool withRecords_ = false;
    uint32_t rows_ = 0;
};

// A parsed Filter criteria string bound to the columns of a rowset.
class Criteria {
public:
    // Throws EngineError(adErrInvalidArgument) for malformed criteria or
    // unknown field names.
    Criteria(std::u16string_view text, const std::vector<ColumnInfo>& columns);
    ~Criteria();
    Criteria(Criteria&&) noexcept;
    bool matches(const RowSet& rows, uint32_t row) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

struct SortKey {
    uint32_t column;
    bool descending;
};
// Parses "f1 DESC, [f 2] ASC"; throws EngineError(adErrInvalidArgument).
std::vector<SortKey> ParseSort(std::u16string_view text, const std::vector<ColumnInfo>& columns);

// Orders cells for Sort: nulls first, numbers by value, texts ignoring case.
int CompareCells(const Cell& a, const Cell& b);

class Cursor {
public:
    virtual ~Cursor() = default;
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    virtual bool isBOF() const = 0;
    virtual bool isEOF() const = 0;
    bool hasCurrent() const { return !isBOF() && !isEOF(); }
    virtual void moveNext() = 0;
    virtual void movePrevious() = 0;
    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    // The current row's cell; EngineError(adErrNoCurrentRecord) without one.
    virtual void cell(uint32_t col, Cell& out) = 0;
    // Changes whenever the current row changes (child recordsets follow it).
    virtual uint64_t rowIdentity() const = 0;
    virtual int64_t recordCount() const = 0;
    virtual bool scrollable() const = 0;
    // Static cursors only; the others raise adErrFeatureNotAvailable.
    virtual double bookmark() const;
    virtual void setBookmark(double bookmark);
    virtual void setFilter(std::u16string_view criteria);
    virtual void setSort(std::u16string_view sort);
    virtual std::unique_ptr<Cursor> clone() const;
    // The child rows of a chapter column on the current row.
    virtual std::shared_ptr<RowSet> chapter(uint32_t col) = 0;
    // The current row as a record; nullptr when the provider has none.
    virtual std::shared_ptr<RowRecord> record() = 0;
};

// Streams the rows of one result; reopen (may be empty) runs the source again
// for a MoveFirst after the first row.
class ForwardCursor : public Cursor {
public:
    ForwardCursor(RowStream& stream, int64_t maxRecords, std::function<void()> reopen);
    const std::vector<ColumnInfo>& columns() const override { return stream_->columns(); }
    // An empty result is at BOF and EOF at once, as a scrollable one is.
    bool isBOF() const override { return read_ == 0 && eof_; }
    bool isEOF() const override { return eof_; }
    void moveNext() override;
    void movePrevious() override;
    void moveFirst() override;
    void moveLast() override;
    void cell(uint32_t col, Cell& out) override;
    uint64_t rowIdentity() const override { return read_; }
    int64_t recordCount() const override { return -1; }
    bool scrollable() const override { return false; }
    std::shared_ptr<RowSet> chapter(uint32_t col) override;
    std::shared_ptr<RowRecord> record() override;
    // After reopen has replaced the stream.
    void restart(RowStream& stream);

private:
    void step();
    RowStream* stream_;
    int64_t maxRecords_;
    std::function<void()> reopen_;
    int64_t read_ = 0;
    bool eof_ = false;
};

class StaticCursor : public Cursor {
public:
    explicit StaticCursor(std::shared_ptr<RowSet> rows);
    const std::vector<ColumnInfo>& columns() const override { return rows_->columns(); }
    bool isBOF() const override { return pos_ < 0 || viewSize() == 0; }
    bool isEOF() const override { return pos_ >= viewSize(); }
    void moveNext() override;
    void movePrevious() override;
    void moveFirst() override { pos_ = 0; }
    void moveLast() override { pos_ = viewSize() - 1; }
    void cell(uint32_t col, Cell& out) override;
    uint64_t rowIdentity() const override;
    int64_t recordCount() const override { return viewSize(); }
    bool scrollable() const override { return true; }
    double bookmark() const override;
    void setBookmark(double bookmark) override;
    void setFilter(std::u16string_view criteria) override;
    void setSort(std::u16string_view sort) override;
    std::unique_ptr<Cursor> clone() const override;
    std::shared_ptr<RowSet> chapter(uint32_t col) override;
    std::shared_ptr<RowRecord> record() override;
    const std::shared_ptr<RowSet>& rows() const { return rows_; }

private:
    int64_t viewSize() const { return identity_ ? rows_->rowCount() : static_cast<int64_t>(view_.size()); }
    uint32_t currentRow() const;
    void rebuildView();

    std::shared_ptr<RowSet> rows_;
    std::shared_ptr<const std::vector<uint32_t>> order_;  // the sort; null: natural order
    std::shared_ptr<const Criteria> filter_;
    std::vector<uint32_t> view_;  // rows in view when sorted or filtered
    bool identity_ = true;
    int64_t pos_ = 0;
};

}  // namespace adocore
