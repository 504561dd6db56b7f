/*
 * Turns a vector of source rows into a COM rowset that stays in memory and is read forwards. A
 * consumer describes its buffer in bindings, which CreateAccessor checks and stores, then fetches
 * row handles with GetNextRows and passes a handle and an accessor to GetData, which writes the
 * bound columns. Rows can be read only while their reference count is above zero. One mutex guards
 * the counts, the fetch position and the accessor table, so the methods may be called from several
 * threads.
 */
#include "oledb/sourcesrowset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "com/objbase.h"
#include "com/unknown.h"

namespace oledb {
namespace {

constexpr DBORDINAL COLUMN_COUNT = 6;

// Columns 4 and 5 are the numbers. The range of the ordinal is not tested here, so CheckBinding
// rejects anything outside 1 to 6 first.
bool IsTextColumn(DBORDINAL ordinal) { return ordinal <= 3 || ordinal == 6; }

bool IsNumberType(DBTYPE type)
{
    return type == DBTYPE_I2 || type == DBTYPE_I4 || type == DBTYPE_UI2 || type == DBTYPE_UI4 || type == DBTYPE_BOOL;
}

// BOOL counts among the two-byte types because it is written as a VARIANT_BOOL.
DBLENGTH NumberSize(DBTYPE type) { return type == DBTYPE_I4 || type == DBTYPE_UI4 ? 4 : 2; }

// True when [offset, offset + size) lies inside a row of rowSize bytes.
bool FitsInRow(DBBYTEOFFSET offset, DBLENGTH size, DBLENGTH rowSize)
{
    // Compares with the space left after offset, because offset + size could wrap around in 64
    // bits. With a row of 64, offset 60 and size 8, only 4 bytes remain and the answer is false.
    return offset <= rowSize && size <= rowSize - offset;
}

// Decides whether writeColumn can carry out a binding. writeColumn repeats none of these tests, so
// a type or column added there must be admitted here as well.
DBBINDSTATUS CheckBinding(const DBBINDING& b, DBLENGTH rowSize)
{
    if (b.iOrdinal < 1 || b.iOrdinal > COLUMN_COUNT) return DBBINDSTATUS_BADORDINAL;
    // At least one part must be asked for and no unknown bit may be set. Objects, extensions,
    // provider-owned memory, parameters and by-reference values are refused because GetData writes
    // plain values into the caller's buffer.
    if (b.dwPart == 0 || (b.dwPart & ~(DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS)) != 0 || b.pObject ||
        b.pBindExt || b.dwMemOwner != DBMEMOWNER_CLIENTOWNED || b.eParamIO != DBPARAMIO_NOTPARAM ||
        (b.wType & DBTYPE_BYREF) != 0)
        return DBBINDSTATUS_BADBINDINFO;
    const bool text = b.wType == DBTYPE_WSTR;
    if (!text && !IsNumberType(b.wType)) return DBBINDSTATUS_UNSUPPORTEDCONVERSION;
    // No conversion between text and numbers: a text column needs a text binding and a number
    // column a numeric one.
    if (text != IsTextColumn(b.iOrdinal)) return DBBINDSTATUS_UNSUPPORTEDCONVERSION;
    // A size of 0 states no limit to check against. The consumer then has to make its buffer large
    // enough for the offsets it gave.
    if (rowSize != 0) {
        if ((b.dwPart & DBPART_STATUS) && !FitsInRow(b.obStatus, sizeof(DBSTATUS), rowSize))
            return DBBINDSTATUS_BADBINDINFO;
        if ((b.dwPart & DBPART_LENGTH) && !FitsInRow(b.obLength, sizeof(DBLENGTH), rowSize))
            return DBBINDSTATUS_BADBINDINFO;
        // Text may use up to cbMaxLen bytes. Numbers take the fixed size of their type, whatever
        // cbMaxLen says.
        if ((b.dwPart & DBPART_VALUE) && !FitsInRow(b.obValue, text ? b.cbMaxLen : NumberSize(b.wType), rowSize))
            return DBBINDSTATUS_BADBINDINFO;
    }
    return DBBINDSTATUS_OK;
}

template <class T>
void Put(void* row, DBBYTEOFFSET offset, T value)
{
    // Copied bytewise because a consumer's offset need not be aligned for T.
    std::memcpy(static_cast<BYTE*>(row) + offset, &value, sizeof value);
}

class SourcesRowset final : public ComObject<IRowset, IAccessor> {
public:
    // rowRefs_ is sized from rows_ after the move, which works because rows_ is declared first and
    // so initialised first. Swapping the two members would break it.
    explicit SourcesRowset(std::vector<SourceRow> rows) : rows_(std::move(rows)), rowRefs_(rows_.size(), 0) {}

    HRESULT AddRefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                       DBROWSTATUS rgRowStatus[]) override
    {
        return changeRowRefs(cRows, rghRows, rgRefCounts, rgRowStatus, +1);
    }

    HRESULT GetData(HROW hRow, HACCESSOR hAccessor, void* pData) override
    {
        if (!pData) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        const auto accessor = accessors_.find(hAccessor);
        if (accessor == accessors_.end()) return DB_E_BADACCESSORHANDLE;
        if (!isHeld(hRow)) return DB_E_BADROWHANDLE;
        const SourceRow& row = rows_[hRow - 1];
        bool truncated = false;
        // The call stands to the left of ||, so it runs for each binding. With the operands
        // exchanged, the columns after the first truncated one would not be written.
        for (const DBBINDING& b : accessor->second.bindings)
            truncated = writeColumn(row, b, pData) == DBSTATUS_S_TRUNCATED || truncated;
        return truncated ? DB_S_ERRORSOCCURRED : S_OK;
    }

    HRESULT GetNextRows(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, DBCOUNTITEM* pcRowsObtained,
                        HROW** prghRows) override
    {
        if (!pcRowsObtained || !prghRows) return E_INVALIDARG;
        *pcRowsObtained = 0;
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        if (lRowsOffset < 0) return DB_E_CANTSCROLLBACKWARDS;
        if (cRows < 0) return DB_E_CANTFETCHBACKWARDS;
        if (cRows == 0) return S_OK;
        std::lock_guard lock(mutex_);
        const size_t total = rows_.size();
        // Skipping stops at the end of the rows. With five rows, next_ at 2 and an offset of 10,
        // three are skipped and the fetch answers DB_S_ENDOFROWSET. next_ is at most total, so the
        // subtraction cannot wrap.
        const size_t skip = static_cast<uint64_t>(lRowsOffset) < total - next_ ? static_cast<size_t>(lRowsOffset)
                                                                               : total - next_;
        next_ += skip;
        const size_t left = total - next_;
        const size_t count = static_cast<uint64_t>(cRows) < left ? static_cast<size_t>(cRows) : left;
        if (count == 0) return DB_S_ENDOFROWSET;
        // Allocated for the rows that are really there, not for cRows, so a huge request costs no
        // memory. The consumer frees the array.
        if (!*prghRows) {
            *prghRows = static_cast<HROW*>(CoTaskMemAlloc(count * sizeof(HROW)));
            if (!*prghRows) return E_OUTOFMEMORY;
        }
        // A handle is the row's index plus one. Fetching a row again after RestartPosition gives
        // the same handle and one more reference, so it takes one more release.
        for (size_t i = 0; i < count; ++i) {
            (*prghRows)[i] = next_ + 1;
            ++rowRefs_[next_];
            ++next_;
        }
        *pcRowsObtained = count;
        // A short fetch still delivers its rows: asking for ten with three left gives three
        // handles and DB_S_ENDOFROWSET.
        return count < static_cast<uint64_t>(cRows) ? DB_S_ENDOFROWSET : S_OK;
    }

    HRESULT ReleaseRows(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS[], DBREFCOUNT rgRefCounts[],
                        DBROWSTATUS rgRowStatus[]) override
    {
        return changeRowRefs(cRows, rghRows, rgRefCounts, rgRowStatus, -1);
    }

    HRESULT RestartPosition(HCHAPTER hReserved) override
    {
        if (hReserved != DB_NULL_HCHAPTER) return DB_E_BADCHAPTER;
        std::lock_guard lock(mutex_);
        // Handles already given out keep their references and stay readable.
        next_ = 0;
        return S_OK;
    }

    HRESULT AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override
    {
        std::lock_guard lock(mutex_);
        const auto it = accessors_.find(hAccessor);
        if (it == accessors_.end()) return DB_E_BADACCESSORHANDLE;
        ++it->second.refs;
        if (pcRefCount) *pcRefCount = it->second.refs;
        return S_OK;
    }

    HRESULT CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings, const DBBINDING rgBindings[],
                           DBLENGTH cbRowSize, HACCESSOR* phAccessor, DBBINDSTATUS rgStatus[]) override
    {
        if (!phAccessor) return E_INVALIDARG;
        *phAccessor = DB_NULL_HACCESSOR;
        if (cBindings > 0 && !rgBindings) return E_INVALIDARG;
        if (dwAccessorFlags != DBACCESSOR_ROWDATA) return DB_E_BADACCESSORFLAGS;
        if (cBindings == 0) return DB_E_NULLACCESSORNOTSUPPORTED;
        bool bad = false;
        // Goes on past a bad binding so that rgStatus describes all of them. One bad entry is
        // enough to refuse the accessor.
        for (DBCOUNTITEM i = 0; i < cBindings; ++i) {
            const DBBINDSTATUS status = CheckBinding(rgBindings[i], cbRowSize);
            if (rgStatus) rgStatus[i] = status;
            bad = bad || status != DBBINDSTATUS_OK;
        }
        if (bad) return DB_E_ERRORSOCCURRED;
        std::lock_guard lock(mutex_);
        // Counting up before use makes the first handle 1. A released handle is not given out
        // again, so a stale one is refused and does not reach a newer accessor.
        const HACCESSOR handle = ++lastAccessor_;
        // The bindings are copied, so the consumer may free its array once the call returns. The 1
        // is the creator's reference.
        accessors_[handle] = Accessor{std::vector<DBBINDING>(rgBindings, rgBindings + cBindings), 1};
        *phAccessor = handle;
        return S_OK;
    }

    HRESULT GetBindings(HACCESSOR, DBACCESSORFLAGS*, DBCOUNTITEM*, DBBINDING**) override { return E_NOTIMPL; }

    HRESULT ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override
    {
        std::lock_guard lock(mutex_);
        const auto it = accessors_.find(hAccessor);
        if (it == accessors_.end()) return DB_E_BADACCESSORHANDLE;
        // Taken out before the erase, which invalidates the iterator.
        const DBREFCOUNT left = --it->second.refs;
        if (left == 0) accessors_.erase(it);
        if (pcRefCount) *pcRefCount = left;
        return S_OK;
    }

private:
    struct Accessor {
        std::vector<DBBINDING> bindings;
        DBREFCOUNT refs = 0;
    };

    // The range tests come first and protect the index; handle 0 fails at once. Call it with
    // mutex_ held.
    bool isHeld(HROW row) const { return row >= 1 && row <= rows_.size() && rowRefs_[row - 1] > 0; }

    // Shared by AddRefRows and ReleaseRows. Each handle is handled on its own, so a bad one does
    // not stop the others.
    HRESULT changeRowRefs(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                          DBROWSTATUS rgRowStatus[], int delta)
    {
        if (cRows > 0 && !rghRows) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        DBCOUNTITEM failed = 0;
        for (DBCOUNTITEM i = 0; i < cRows; ++i) {
            const bool held = isHeld(rghRows[i]);
            // The counts are unsigned: adding -1 wraps to a decrement, and isHeld guarantees there
            // is something to take away. Releasing a handle twice in one call with a count of 1
            // succeeds the first time and gives DBROWSTATUS_E_INVALID the second.
            if (held) rowRefs_[rghRows[i] - 1] += delta;
            if (rgRefCounts) rgRefCounts[i] = held ? rowRefs_[rghRows[i] - 1] : 0;
            if (rgRowStatus) rgRowStatus[i] = held ? DBROWSTATUS_S_OK : DBROWSTATUS_E_INVALID;
            if (!held) ++failed;
        }
        if (failed == 0) return S_OK;
        // Failure only when no handle was good. One bad handle among three gives
        // DB_S_ERRORSOCCURRED, with the other two changed.
        return failed == cRows ? DB_E_ERRORSOCCURRED : DB_S_ERRORSOCCURRED;
    }

    // Writes the parts the binding asks for; answers the column's status.
    static DBSTATUS writeColumn(const SourceRow& row, const DBBINDING& b, void* data)
    {
        DBSTATUS status = DBSTATUS_S_OK;
        DBLENGTH length = 0;
        if (IsTextColumn(b.iOrdinal)) {
            const std::u16string& text = b.iOrdinal == 1   ? row.name
                                         : b.iOrdinal == 2 ? row.parseName
                                         : b.iOrdinal == 3 ? row.description
                                                           : row.clsid;
            // A null leaves the value bytes untouched and reports length 0, so the consumer must
            // look at the status first. Empty text in the other columns is a real, empty string.
            if (b.iOrdinal == 6 && text.empty()) {
                status = DBSTATUS_S_ISNULL;
            } else {
                // The full length in bytes without the terminator, even when the copy is cut, so a
                // consumer can size a second try.
                length = text.size() * sizeof(WCHAR);
                const size_t room = b.cbMaxLen / sizeof(WCHAR);  // characters, terminator included
                // One place is kept for the terminator. With cbMaxLen 10 and a text of seven
                // characters, room is 5, four characters are copied, the length says 14 and the
                // status is truncated.
                const size_t copied = room == 0 ? 0 : std::min(text.size(), room - 1);
                if (copied < text.size()) status = DBSTATUS_S_TRUNCATED;
                if ((b.dwPart & DBPART_VALUE) && room > 0) {
                    BYTE* out = static_cast<BYTE*>(data) + b.obValue;
                    std::memcpy(out, text.data(), copied * sizeof(WCHAR));
                    std::memset(out + copied * sizeof(WCHAR), 0, sizeof(WCHAR));
                }
            }
        } else {
            // Column 5, SOURCES_ISPARENT, is 0 for each row.
            const int32_t value = b.iOrdinal == 4 ? row.type : 0;
            length = NumberSize(b.wType);
            if (b.dwPart & DBPART_VALUE) {
                switch (b.wType) {
                case DBTYPE_I2: Put(data, b.obValue, static_cast<int16_t>(value)); break;
                case DBTYPE_I4: Put(data, b.obValue, value); break;
                case DBTYPE_UI2: Put(data, b.obValue, static_cast<uint16_t>(value)); break;
                case DBTYPE_UI4: Put(data, b.obValue, static_cast<uint32_t>(value)); break;
                // CheckBinding leaves only DBTYPE_BOOL for this branch, and a true VARIANT_BOOL is
                // -1, not 1.
                default: Put(data, b.obValue, static_cast<VARIANT_BOOL>(value ? -1 : 0)); break;
                }
            }
        }
        if (b.dwPart & DBPART_LENGTH) Put(data, b.obLength, length);
        if (b.dwPart & DBPART_STATUS) Put(data, b.obStatus, status);
        return status;
    }

    std::mutex mutex_;
    std::vector<SourceRow> rows_;
    // Parallel to rows_. A count of 0 means the consumer holds no handle to that row; the row
    // itself stays and can be fetched again.
    std::vector<DBREFCOUNT> rowRefs_;
    // Index of the next row to fetch, from 0 up to and including rows_.size().
    size_t next_ = 0;
    std::map<HACCESSOR, Accessor> accessors_;
    HACCESSOR lastAccessor_ = 0;
};

}  // namespace

HRESULT OpenSourcesRowset(std::vector<SourceRow> rows, IUnknown* outer, REFIID riid, ULONG propertySetCount,
                          IUnknown** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (outer) return DB_E_NOAGGREGATION;
    // No rowset property is supported.
    if (propertySetCount != 0) return DB_E_ERRORSOCCURRED;
    SourcesRowset* rowset = nullptr;
    try {
        rowset = new SourcesRowset(std::move(rows));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = rowset->QueryInterface(riid, reinterpret_cast<void**>(out));
    // Drops the creating reference. After a successful query the consumer's reference keeps the
    // rowset alive; after a failed one this frees it.
    rowset->Release();
    return hr;
}

}  // namespace oledb
