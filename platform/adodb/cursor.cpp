#include "adodb/cursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "com/bstr.h"
#include "com/oleauto.h"
#include "com/variant.h"
#include "tamlib/strconv.h"

namespace adocore {

using dbprov::ProviderError;

// The scan runs in column order, so with duplicate names the first one wins. A name that isn't
// found gives -1, which callers must test before using the result as an index.
int32_t FindColumn(const std::vector<ColumnInfo>& columns, std::u16string_view name)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (TamLib500::EqualsNoCase(columns[i].name, name))
            return static_cast<int32_t>(i);
    return -1;
}

namespace {

// Widens byte by byte, which is right only for ASCII input such as digits, signs and hex.
void AppendAscii(std::u16string& out, const char* begin, const char* end)
{
    for (; begin != end; ++begin)
        out += static_cast<char16_t>(*begin);
}

void AppendNumber(std::u16string& out, int64_t v)
{
    // The longest int64_t text, "-9223372036854775808", has 20 characters, so the conversion
    // always fits. std::to_chars writes no terminator; r.ptr marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    AppendAscii(out, buf, r.ptr);
}

void AppendNumber(std::u16string& out, double v)
{
    // Without a precision argument std::to_chars gives the shortest text that reads back as the
    // same double, so 0.1 becomes "0.1". It ignores the locale, and 32 bytes hold the longest such
    // text.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    AppendAscii(out, buf, r.ptr);
}

// Appends the text of a VARIANT made by one of the exact OLE Automation
// conversions; a value the conversion refuses gives no text.
void AppendBstr(std::u16string& out, HRESULT hr, BSTR text)
{
    // Takes ownership of the string, so callers must not free it. The length comes from the BSTR
    // itself rather than from a terminator, and SysFreeString accepts null, so the failure path
    // needs no branch.
    if (SUCCEEDED(hr) && text)
        out.append(text, SysStringLen(text));
    SysFreeString(text);
}

void AppendDate(std::u16string& out, double oleDate)
{
    // The result variant isn't cleared here because its string is handed to AppendBstr, which
    // frees it. After a failed conversion bstrVal is not read at all; null is passed instead.
    VARIANT in, text;
    VariantInit(&in);
    VariantInit(&text);
    in.vt = VT_DATE;
    in.date = oleDate;
    HRESULT hr = VariantChangeType(&text, &in, 0, VT_BSTR);
    AppendBstr(out, hr, SUCCEEDED(hr) ? text.bstrVal : nullptr);
}

}  // namespace

// Clears the buffer first, so a caller can reuse one string for many cells. Null and chapter cells
// leave it empty, so the text alone can't tell a null from an empty string.
void CellToText(const Cell& cell, std::u16string& out)
{
    out.clear();
    switch (cell.kind) {
    case Cell::Kind::Null:
    case Cell::Kind::Chapter: break;
    case Cell::Kind::Int: AppendNumber(out, cell.i); break;
    case Cell::Kind::Bool: out = cell.i ? u"True" : u"False"; break;
    case Cell::Kind::Currency: {
        CY cy;
        // A currency is held as an integer scaled by 10,000: cell.i = 12500 means 1.25. It goes
        // into CY unchanged, without passing through a double.
        cy.int64 = cell.i;
        BSTR text = nullptr;
        HRESULT hr = VarBstrFromCy(cy, 0, 0, &text);
        AppendBstr(out, hr, text);
        break;
    }
    case Cell::Kind::Double: AppendNumber(out, cell.d); break;
    case Cell::Kind::Decimal: {
        BSTR text = nullptr;
        HRESULT hr = VarBstrFromDec(&cell.dec, 0, 0, &text);
        AppendBstr(out, hr, text);
        break;
    }
    case Cell::Kind::Date: AppendDate(out, cell.d); break;
    case Cell::Kind::Text8:
        out = TamLib500::FromUtf8({static_cast<const char*>(cell.s.p), cell.s.n});
        break;
    case Cell::Kind::Text16: out.assign(static_cast<const char16_t*>(cell.s.p), cell.s.n); break;
    case Cell::Kind::Guid: {
        // Two braces, 32 hex digits and four hyphens make 38 characters, which with the terminator
        // fit in 40. snprintf returns the count without the terminator, so n is the end of the
        // text.
        char buf[40];
        const GUID& g = cell.guid;
        int n = std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                              g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                              g.Data4[6], g.Data4[7]);
        AppendAscii(out, buf, buf + n);
        break;
    }
    case Cell::Kind::Bytes: {
        static const char hex[] = "0123456789ABCDEF";
        auto p = static_cast<const uint8_t*>(cell.s.p);
        for (size_t i = 0; i < cell.s.n; ++i) {
            // High nibble first: byte 0xAF becomes "AF", two characters per byte with no prefix.
            out += static_cast<char16_t>(hex[p[i] >> 4]);
            out += static_cast<char16_t>(hex[p[i] & 15]);
        }
        break;
    }
    }
}

namespace {

bool IsNumeric(Cell::Kind k)
{
    return k == Cell::Kind::Int || k == Cell::Kind::Double || k == Cell::Kind::Bool || k == Cell::Kind::Date ||
           k == Cell::Kind::Currency || k == Cell::Kind::Decimal;
}

// Call it only for kinds that IsNumeric accepts: the default branch reads the floating-point
// member, which holds the value of Double and Date cells only. Currency is unscaled here, so 12500
// gives 1.25.
double NumericValue(const Cell& c)
{
    switch (c.kind) {
    case Cell::Kind::Int:
    case Cell::Kind::Bool: return static_cast<double>(c.i);
    case Cell::Kind::Currency: return static_cast<double>(c.i) / 10000.0;
    case Cell::Kind::Decimal: {
        double d = 0;
        VarR8FromDec(&c.dec, &d);
        return d;
    }
    default: return c.d;
    }
}

// Decimals, integers and currencies compare exactly as decimals.
bool ExactDecimal(const Cell& c, DECIMAL& out)
{
    // False means the cell has no exact decimal form here, as with Double and Date, or that the
    // conversion failed; out must not be used then.
    switch (c.kind) {
    case Cell::Kind::Decimal: out = c.dec; return true;
    case Cell::Kind::Int:
    case Cell::Kind::Bool: return SUCCEEDED(VarDecFromI8(c.i, &out));
    case Cell::Kind::Currency: {
        CY cy;
        cy.int64 = c.i;
        return SUCCEEDED(VarDecFromCy(cy, &out));
    }
    default: return false;
    }
}

template <class A, class B>
int Sign(const A& a, const B& b)
{
    // Compares instead of subtracting, so 64-bit and unsigned operands can't overflow or wrap.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Gives -1, 0 or 1. The tests run from the most exact to the most general, and their order
// matters: a pair reaches a later rule only when the earlier ones don't apply. Two nulls are equal
// and a null sorts before any value.
int CompareCells(const Cell& a, const Cell& b)
{
    bool an = a.kind == Cell::Kind::Null, bn = b.kind == Cell::Kind::Null;
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    // Kept apart from the double comparison below, which would merge neighbouring integers above
    // 2^53, such as 9007199254740992 and 9007199254740993.
    if (a.kind == Cell::Kind::Int && b.kind == Cell::Kind::Int)
        return Sign(a.i, b.i);
    DECIMAL da, db;
    // At least one side must be a Decimal; a Currency against an Int goes on to the comparison as
    // doubles. A Decimal against a Double also falls through, since a Double has no exact form
    // here.
    if (ExactDecimal(a, da) && ExactDecimal(b, db) && (a.kind == Cell::Kind::Decimal || b.kind == Cell::Kind::Decimal)) {
        HRESULT r = VarDecCmp(&da, &db);
        if (SUCCEEDED(r))
            return r == VARCMP_LT ? -1 : (r == VARCMP_GT ? 1 : 0);
    }
    if (IsNumeric(a.kind) && IsNumeric(b.kind))
        return Sign(NumericValue(a), NumericValue(b));
    if (a.kind == Cell::Kind::Bytes && b.kind == Cell::Kind::Bytes) {
        // memcmp compares unsigned bytes over the common length; if those are equal, the shorter
        // value comes first, so 01 02 sorts before 01 02 00. The call is skipped for length zero,
        // when a pointer may be null.
        size_t n = std::min(a.s.n, b.s.n);
        int r = n ? std::memcmp(a.s.p, b.s.p, n) : 0;
        return r ? (r < 0 ? -1 : 1) : Sign(a.s.n, b.s.n);
    }
    // Whatever is left, such as a text against a number, is compared as text without regard to
    // case.
    std::u16string ta, tb;
    CellToText(a, ta);
    CellToText(b, tb);
    int r = TamLib500::CompareNoCase(ta, tb);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- RowSet -------------------------------------------------------------------

namespace {

// A variable-length cell's slot: arena offset in the high 40 bits, length in
// the low 24; a length of LONG_LEN means an 8-byte length precedes the data.
constexpr uint64_t LONG_LEN = 0xFFFFFF;

uint8_t KindByte(Cell::Kind k) { return static_cast<uint8_t>(k); }

// What a rowset's columns hold room for after its first row: a first cell of
// at most FIRST_CELL_BYTES keeps its column's arena from growing in small steps.
constexpr size_t FIRST_ROWS = 16;
constexpr size_t FIRST_CELL_BYTES = 64;

}  // namespace

RowSet::RowSet(std::vector<ColumnInfo> columns) : columns_(std::move(columns)), data_(columns_.size()) {}

std::shared_ptr<RowSet> RowSet::Fill(RowStream& stream, int64_t maxRecords, const std::atomic<bool>* cancelled,
                                     size_t maxBytes, bool* ended)
{
    auto rows = std::make_shared<RowSet>(stream.columns());
    bool more = true;
    while ((maxRecords <= 0 || rows->rows_ < maxRecords) && (maxBytes == 0 || rows->bytesUsed() < maxBytes)) {
        if (!stream.next()) {
            more = false;
            break;
        }
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            throw EngineError(adErrOperationCancelled, u"Operation has been cancelled by the user.");
        rows->appendRow(stream);
    }
    if (ended)
        *ended = !more;
    return rows;
}

void RowSet::put(Column& c, const Cell& cell, RowStream& stream, uint32_t col)
{
    // Stores one cell as a kind byte plus a 64-bit slot. Both vectors grow by one per row, so the
    // row number indexes both. Small values sit in the slot itself; others go to the column's
    // arena, with the slot telling where.
    c.kinds.push_back(KindByte(cell.kind));
    uint64_t slot = 0;
    auto appendBytes = [&](const void* p, size_t n) {
        size_t off = c.arena.size();
        // The offset has 40 bits in the slot. A larger one would lose its high bits in the shift
        // and point at other data.
        if (off >= (uint64_t{1} << 40))
            throw EngineError(E_OUTOFMEMORY, u"The rowset is too large to be kept by the client cursor.");
        if (n >= LONG_LEN) {
            uint64_t len = n;
            c.arena.resize(off + 8);
            std::memcpy(c.arena.data() + off, &len, 8);
            slot = (static_cast<uint64_t>(off) << 24) | LONG_LEN;
        } else {
            // For example, 10 bytes stored at offset 6 give the slot 0x0600000A. The length is the
            // true one, so the padding byte added below for odd sizes is not part of the value.
            slot = (static_cast<uint64_t>(off) << 24) | n;
        }
        c.arena.insert(c.arena.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        if (c.arena.size() & 1)  // keeps UTF-16 texts aligned
            c.arena.push_back(0);
    };
    switch (cell.kind) {
    case Cell::Kind::Null: break;
    case Cell::Kind::Int:
    case Cell::Kind::Bool:
    case Cell::Kind::Currency: slot = static_cast<uint64_t>(cell.i); break;
    case Cell::Kind::Double:
    case Cell::Kind::Date: std::memcpy(&slot, &cell.d, 8); break;
    case Cell::Kind::Decimal: appendBytes(&cell.dec, sizeof(DECIMAL)); break;
    case Cell::Kind::Guid: appendBytes(&cell.guid, sizeof(GUID)); break;
    case Cell::Kind::Text8:
    case Cell::Kind::Bytes: appendBytes(cell.s.p, cell.s.n); break;
    // The cell counts UTF-16 code units while the arena counts bytes; reading halves the length
    // again.
    case Cell::Kind::Text16: appendBytes(cell.s.p, cell.s.n * 2); break;
    case Cell::Kind::Chapter: {
        // The child rows are copied at once and in full, without a row limit or cancel flag. A
        // missing child becomes an empty set without columns, so the slot always holds a valid
        // index into chapters.
        auto child = stream.openChapter(col);
        slot = c.chapters.size();
        c.chapters.push_back(child ? Fill(*child, 0) : std::make_shared<RowSet>(std::vector<ColumnInfo>{}));
        break;
    }
    }
    c.slots.push_back(slot);
}

void RowSet::appendRow(RowStream& stream)
{
    if (rows_ == UINT32_MAX)
        throw EngineError(E_OUTOFMEMORY, u"The rowset has more rows than the client cursor can keep.");
    Cell cell;
    for (uint32_t col = 0; col < data_.size(); ++col) {
        stream.cell(col, cell);
        put(data_[col], cell, stream, col);
    }
    if (rows_ == 0) {
        // Room for a first few rows at once: a small rowset (a schema's,
        // a lookup's) then grows its columns without a copy each doubling.
        for (Column& c : data_) {
            c.kinds.reserve(FIRST_ROWS);
            c.slots.reserve(FIRST_ROWS);
            if (c.arena.size() <= FIRST_CELL_BYTES)
                c.arena.reserve(FIRST_ROWS * FIRST_CELL_BYTES);
        }
        withRecords_ = true;
    }
    if (withRecords_) {
        std::shared_ptr<RowRecord> rec = stream.rowRecord();
        if (!rec && rows_ == 0)
            withRecords_ = false;
        else
            records_.push_back(std::move(rec));
    }
    ++rows_;
}

// Reverses put. Text and byte cells come back as pointers into the column's arena, not copies, so
// they hold only while this row set lives and its arena isn't grown.
void RowSet::cell(uint32_t row, uint32_t col, Cell& out) const
{
    const Column& c = data_[col];
    out.kind = static_cast<Cell::Kind>(c.kinds[row]);
    uint64_t slot = c.slots[row];
    auto bytes = [&](const void*& p, size_t& n) {
        size_t off = slot >> 24;
        // LONG_LEN serves as both the mask for the low 24 bits and the marker: all bits set means
        // the true length is in the 8 bytes before the data.
        n = slot & LONG_LEN;
        if (n == LONG_LEN) {
            uint64_t len;
            std::memcpy(&len, c.arena.data() + off, 8);
            n = len;
            off += 8;
        }
        p = c.arena.data() + off;
    };
    switch (out.kind) {
    case Cell::Kind::Null: break;
    case Cell::Kind::Int:
    case Cell::Kind::Bool:
    case Cell::Kind::Currency:
    case Cell::Kind::Chapter: out.i = static_cast<int64_t>(slot); break;
    case Cell::Kind::Double:
    case Cell::Kind::Date: std::memcpy(&out.d, &slot, 8); break;
    case Cell::Kind::Decimal: {
        const void* p;
        size_t n;
        bytes(p, n);
        // Copied out with memcpy because the arena only guarantees even offsets, less than a
        // DECIMAL may need.
        std::memcpy(&out.dec, p, sizeof(DECIMAL));
        break;
    }
    case Cell::Kind::Guid: {
        const void* p;
        size_t n;
        bytes(p, n);
        std::memcpy(&out.guid, p, sizeof(GUID));
        break;
    }
    case Cell::Kind::Text8:
    case Cell::Kind::Bytes: bytes(out.s.p, out.s.n); break;
    case Cell::Kind::Text16:
        bytes(out.s.p, out.s.n);
        out.s.n /= 2;
        break;
    }
}

std::shared_ptr<RowSet> RowSet::chapter(uint32_t row, uint32_t col) const
{
    const Column& c = data_[col];
    if (static_cast<Cell::Kind>(c.kinds[row]) != Cell::Kind::Chapter)
        return nullptr;
    // The slot of a chapter cell is an index into the column's chapters, which holds no entry for
    // null cells, so it can differ from the row number.
    return c.chapters[c.slots[row]];
}

std::shared_ptr<RowRecord> RowSet::record(uint32_t row) const
{
    return withRecords_ && row < records_.size() ? records_[row] : nullptr;
}

size_t RowSet::bytesUsed() const
{
    // Counts reserved capacity rather than used size. Child row sets and row records are not
    // included.
    size_t n = 0;
    for (const auto& c : data_)
        n += c.kinds.capacity() + c.slots.capacity() * 8 + c.arena.capacity();
    return n;
}

// ---- Cursor defaults ----------------------------------------------------------

namespace {

[[noreturn]] void NotScrollable()
{
    throw EngineError(adErrFeatureNotAvailable,
                      u"Current Recordset does not support this operation: the cursor is forward-only.");
}

[[noreturn]] void NoCurrent()
{
    throw EngineError(adErrNoCurrentRecord,
                      u"Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                      u"requires a current record.");
}

}  // namespace

// Defaults for cursors that don't override them. NotScrollable never returns, so the functions
// with a result need no return statement.
double Cursor::bookmark() const { NotScrollable(); }
void Cursor::setBookmark(double) { NotScrollable(); }
void Cursor::setFilter(std::u16string_view) { NotScrollable(); }
void Cursor::setSort(std::u16string_view) { NotScrollable(); }
std::unique_ptr<Cursor> Cursor::clone() const { NotScrollable(); }

// ---- ForwardCursor ------------------------------------------------------------

ForwardCursor::ForwardCursor(RowStream& stream, int64_t maxRecords, std::function<void()> reopen)
    : stream_(&stream), maxRecords_(maxRecords), reopen_(std::move(reopen))
{
    // Reads the first row at once, so a new cursor stands on it or is already at the end. The
    // stream is held by plain pointer and must outlive its use here.
    step();
}

void ForwardCursor::step()
{
    // Reaching the limit looks like the end of the data, without another read from the stream.
    // With a limit of 3, the fourth step sets eof_ and read_ stays 3.
    if (maxRecords_ > 0 && read_ >= maxRecords_) {
        eof_ = true;
        return;
    }
    eof_ = !stream_->next();
    if (!eof_)
        ++read_;
}

void ForwardCursor::restart(RowStream& stream)
{
    // The count starts again with the new stream, so the row limit applies afresh to each pass.
    stream_ = &stream;
    read_ = 0;
    step();
}

void ForwardCursor::moveNext()
{
    if (eof_)
        NoCurrent();
    step();
}

void ForwardCursor::movePrevious() { NotScrollable(); }
void ForwardCursor::moveLast() { NotScrollable(); }

void ForwardCursor::moveFirst()
{
    // Still on the first row, so nothing has to be reopened. A one-row result already passed also
    // has read_ == 1, but eof_ is then set and it goes on to reopen.
    if (read_ == 1 && !eof_)
        return;
    if (read_ == 0 && eof_)
        return;  // an empty result stays empty
    if (!reopen_)
        NotScrollable();
    reopen_();  // calls restart with the new stream
}

void ForwardCursor::cell(uint32_t col, Cell& out)
{
    if (eof_)
        NoCurrent();
    stream_->cell(col, out);
}

std::shared_ptr<RowSet> ForwardCursor::chapter(uint32_t col)
{
    if (eof_)
        NoCurrent();
    // The child stream is read to its end here. Unlike a stored chapter cell, a missing child
    // gives null rather than an empty set.
    auto child = stream_->openChapter(col);
    return child ? RowSet::Fill(*child, 0) : nullptr;
}

std::shared_ptr<RowRecord> ForwardCursor::record()
{
    if (eof_)
        NoCurrent();
    return stream_->rowRecord();
}

// ---- StaticCursor -------------------------------------------------------------

StaticCursor::StaticCursor(std::shared_ptr<RowSet> rows) : rows_(std::move(rows)) {}

uint32_t StaticCursor::currentRow() const
{
    if (!hasCurrent())
        NoCurrent();
    // Maps the position in the sorted and filtered view to the row number in the row set. Without
    // sort or filter the two are equal and view_ is empty, so it must not be indexed.
    return identity_ ? static_cast<uint32_t>(pos_) : view_[pos_];
}

void StaticCursor::moveNext()
{
    if (isEOF())
        NoCurrent();
    ++pos_;
}

void StaticCursor::movePrevious()
{
    if (isBOF())
        NoCurrent();
    --pos_;
}

void StaticCursor::cell(uint32_t col, Cell& out) { rows_->cell(currentRow(), col, out); }

uint64_t StaticCursor::rowIdentity() const
{
    // Zero is kept for "no current row", hence the row number plus one.
    return hasCurrent() ? uint64_t{currentRow()} + 1 : 0;
}

// Built from the row number, not the position, so it stays valid when the sort or filter changes:
// row 4 has bookmark 5 wherever the view shows it.
double StaticCursor::bookmark() const { return static_cast<double>(currentRow()) + 1; }

void StaticCursor::setBookmark(double bookmark)
{
    // The range test is written as a negation so that NaN, which fails every comparison, is
    // rejected too. The second test refuses fractions such as 2.5. Both come before the cast,
    // which needs a value in range.
    if (!(bookmark >= 1 && bookmark <= rows_->rowCount()) || bookmark != std::floor(bookmark))
        throw EngineError(adErrInvalidArgument, u"The bookmark is not valid for this recordset.");
    auto row = static_cast<uint32_t>(bookmark) - 1;
    if (identity_) {
        pos_ = row;
        return;
    }
    // A linear search, as the view is ordered by the sort and not by row number. If the row is
    // filtered out, the exception leaves the position as it was.
    auto it = std::find(view_.begin(), view_.end(), row);
    if (it == view_.end())
        throw EngineError(adErrInvalidArgument, u"The bookmark names a record outside the current filter.");
    pos_ = it - view_.begin();
}

void StaticCursor::rebuildView()
{
    // Must run after every change to order_ or filter_. It walks rows in sort order and keeps
    // those that match: order {2, 0, 1} with a filter refusing row 2 gives the view {0, 1}. The
    // position returns to the start, so a caller wanting the old record must save its bookmark
    // first.
    identity_ = !order_ && !filter_;
    view_.clear();
    if (!identity_) {
        uint32_t n = rows_->rowCount();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t row = order_ ? (*order_)[i] : i;
            if (!filter_ || filter_->matches(*rows_, row))
                view_.push_back(row);
        }
    }
    pos_ = 0;
}

void StaticCursor::setFilter(std::u16string_view criteria)
{
    // Empty criteria remove the filter. The new one is fully built before it replaces the old, so
    // criteria that throw leave the cursor unchanged. The sort order stays in force.
    filter_ = criteria.empty() ? nullptr : std::make_shared<const Criteria>(criteria, rows_->columns());
    rebuildView();
}

void StaticCursor::setSort(std::u16string_view sort)
{
    auto keys = ParseSort(sort, rows_->columns());
    if (keys.empty()) {
        order_ = nullptr;
    } else {
        // All rows are sorted, not only those passing the filter, so a later filter change can
        // reuse the order.
        const uint32_t n = rows_->rowCount();
        std::vector<uint32_t> order(n);
        for (uint32_t i = 0; i < n; ++i)
            order[i] = i;
        // Each key is read once per row: texts folded into one arena (as
        // big-endian code units, so that memcmp orders them), other cells kept
        // as they are, so that comparing touches no storage.
        struct Key {
            bool text = false;
            std::vector<uint8_t> arena;
            std::vector<std::pair<uint32_t, uint32_t>> spans;  // text: offset, length; UINT32_MAX: not a text
            std::vector<Cell> cells;
        };
        std::vector<Key> prepared(keys.size());
        std::u16string buf;
        for (size_t k = 0; k < keys.size(); ++k) {
            Key& key = prepared[k];
            const auto type = rows_->columns()[keys[k].column].type;
            key.text = type == adVarWChar || type == adWChar || type == adLongVarWChar || type == adVarChar ||
                       type == adChar || type == adLongVarChar || type == adBSTR;
            key.cells.resize(n);
            if (key.text)
                key.spans.resize(n);
            for (uint32_t r = 0; r < n; ++r) {
                // Text and byte cells here point into the row set's arena, which rows_ keeps alive
                // during the sort.
                rows_->cell(r, keys[k].column, key.cells[r]);
                const Cell& c = key.cells[r];
                if (!key.text)
                    continue;
                if (c.kind != Cell::Kind::Text8 && c.kind != Cell::Kind::Text16) {
                    // Covers nulls and other non-text cells in a text column; the comparison then
                    // falls back to CompareCells, which puts nulls first.
                    key.spans[r] = {UINT32_MAX, 0};
                    continue;
                }
                CellToText(c, buf);
                // Offsets and lengths are 32-bit. The limit also keeps every real offset below
                // UINT32_MAX, so none can be taken for the non-text mark.
                if (key.arena.size() + 2 * buf.size() >= UINT32_MAX)
                    throw EngineError(E_OUTOFMEMORY, u"The texts are too large to be sorted.");
                key.spans[r] = {static_cast<uint32_t>(key.arena.size()), static_cast<uint32_t>(2 * buf.size())};
                for (char16_t ch : buf) {
                    char16_t up = TamLib500::ToUpperChar(ch);
                    // High byte first: U+0100 is stored as 01 00 and sorts after U+00FF, stored as
                    // 00 FF. Low byte first would reverse them.
                    key.arena.push_back(static_cast<uint8_t>(up >> 8));
                    key.arena.push_back(static_cast<uint8_t>(up & 0xFF));
                }
            }
        }
        // Equal keys keep their order by the row number's tie-break.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            for (size_t k = 0; k < keys.size(); ++k) {
                const Key& key = prepared[k];
                int r;
                if (key.text && key.spans[a].first != UINT32_MAX && key.spans[b].first != UINT32_MAX) {
                    const auto [oa, na] = key.spans[a];
                    const auto [ob, nb] = key.spans[b];
                    // Only the common length is compared; when it is equal, the shorter text comes
                    // first, so "AB" precedes "ABC".
                    int c = std::memcmp(key.arena.data() + oa, key.arena.data() + ob, std::min(na, nb));
                    r = c ? (c < 0 ? -1 : 1) : Sign(na, nb);
                } else {
                    r = CompareCells(key.cells[a], key.cells[b]);
                }
                // The first key that differs decides. Descending only flips this result, while the
                // row-number tie-break stays ascending; std::sort itself doesn't keep equal
                // elements in order.
                if (r)
                    return keys[k].descending ? r > 0 : r < 0;
            }
            return a < b;
        });
        order_ = std::make_shared<const std::vector<uint32_t>>(std::move(order));
    }
    rebuildView();
}

// The clone shares the rows but takes over no sort, filter or position. Bookmarks can pass between
// the two, since both count rows of the same set.
std::unique_ptr<Cursor> StaticCursor::clone() const { return std::make_unique<StaticCursor>(rows_); }

std::shared_ptr<RowSet> StaticCursor::chapter(uint32_t col) { return rows_->chapter(currentRow(), col); }

std::shared_ptr<RowRecord> StaticCursor::record() { return rows_->record(currentRow()); }

}  // namespace adocore
