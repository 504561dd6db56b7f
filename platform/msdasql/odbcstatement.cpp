/*
 * Runs SQL and catalog queries on one ODBC statement handle and hands out the rows cell by cell.
 * Each way of running a statement ends in describeResult, which picks a C type and a buffer for
 * every column, decides which columns are bound and sets how many rows one fetch brings. fetch
 * then steps through the block in memory, and readSpills gets with SQLGetData what the bound
 * buffers do not hold. The value getters read the current row from either place through cell and
 * cellLength, so they are meaningful only after fetch has returned true. The wide_ flag, taken
 * from the connection, selects UTF-16 or UTF-8 calls throughout.
 */
#include "msdasql/odbcstatement.h"

#include <algorithm>
#include <cstring>

#include "tamlib/strconv.h"

namespace msdasql {

using TamLib500::AppendFromUtf8;
using TamLib500::ToUtf8;

namespace {

// Character columns wider than this, and long types, are long data.
constexpr SQLULEN MAX_BOUND_CHARS = 4000;
// Long data is bound with room for this many characters (or bytes) where the
// driver lets SQLGetData fetch the rest; longer values are then read in full.
constexpr SQLULEN LONG_INLINE_CHARS = 255;
// Room for a time of day as text, with every digit of its fraction.
constexpr SQLULEN TIME_TEXT_CHARS = 40;
// Bytes of bound column arrays per result.
constexpr size_t BLOCK_BYTES = 256 * 1024;
// Caps the block for narrow rows, where the byte limit alone would allow thousands of them.
constexpr SQLULEN MAX_BLOCK_ROWS = 512;

bool IsCharType(SQLSMALLINT t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
           t == SQL_WLONGVARCHAR;
}

bool IsBinaryType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// One text argument of a catalog function, in the connection's width.
class TextArg {
public:
    // A null pointer and an empty string stay different: null reaches the driver as a null
    // argument, which leaves that name unrestricted, while an empty string is passed as a real
    // argument of length 0.
    TextArg(const std::u16string* text, bool wide) : null_(text == nullptr), wide_(wide)
    {
        if (text && wide) wideText_ = *text;
        if (text && !wide) narrowText_ = ToUtf8(*text);
    }
    SQLWCHAR* w() { return null_ ? nullptr : wideText_.data(); }
    SQLCHAR* a() { return null_ ? nullptr : reinterpret_cast<SQLCHAR*>(narrowText_.data()); }
    SQLSMALLINT len() const
    {
        // Counted in UTF-16 units for the wide functions and in UTF-8 bytes for the narrow ones,
        // as each set expects.
        return null_ ? 0 : static_cast<SQLSMALLINT>(wide_ ? wideText_.size() : narrowText_.size());
    }

private:
    bool null_;
    bool wide_;
    std::u16string wideText_;
    std::string narrowText_;
};

}  // namespace

// Gives the OLE DB type code for an ODBC type. The unsigned flag matters only for the four integer
// types; an SQL_INTEGER, for example, becomes 19 when unsigned and 3 when signed.
uint16_t DbTypeFromSqlType(SQLSMALLINT sqlType, bool isUnsigned)
{
    switch (sqlType) {
    case SQL_CHAR: return 129;          // adChar
    case SQL_VARCHAR: return 200;       // adVarChar
    case SQL_LONGVARCHAR: return 201;   // adLongVarChar
    case SQL_WCHAR: return 130;         // adWChar
    case SQL_WVARCHAR: return 202;      // adVarWChar
    case SQL_WLONGVARCHAR: return 203;  // adLongVarWChar
    case SQL_DECIMAL:
    case SQL_NUMERIC: return 131;  // adNumeric
    case SQL_BIT: return 11;       // adBoolean
    case SQL_TINYINT: return isUnsigned ? 17 : 16;
    case SQL_SMALLINT: return isUnsigned ? 18 : 2;
    case SQL_INTEGER: return isUnsigned ? 19 : 3;
    case SQL_BIGINT: return isUnsigned ? 21 : 20;
    case SQL_REAL: return 4;  // adSingle
    case SQL_FLOAT:
    case SQL_DOUBLE: return 5;  // adDouble
    case SQL_BINARY: return 128;
    case SQL_VARBINARY: return 204;
    case SQL_LONGVARBINARY: return 205;
    case SQL_TYPE_DATE:
    case SQL_DATE: return 133;  // adDBDate
    case SQL_TYPE_TIME:
    case SQL_TIME: return 134;  // adDBTime
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return 135;  // adDBTimeStamp
    case SQL_GUID: return 72;
    default: return 202;  // read as text
    }
}

// Makes a name usable as a catalog search pattern. With a backslash as escape, a_b becomes a\_b,
// while a\b becomes a_b, which also matches names such as axb. Without an escape the name is
// returned as it is, so its _ and % still act as wildcards.
std::u16string EscapeSearchPattern(std::u16string_view name, std::u16string_view escape)
{
    if (escape.empty()) return std::u16string(name);
    std::u16string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // An escaped escape character is read in more than one way (one
        // driver doubles it again inside its own literal): it is matched as
        // any one character instead, and the caller compares the rows back.
        if (name.substr(i, escape.size()) == escape) {
            out += u'_';
            // The loop adds one more, so an escape of several characters is skipped as a whole.
            i += escape.size() - 1;
            continue;
        }
        if (name[i] == u'_' || name[i] == u'%') out += escape;
        out += name[i];
    }
    return out;
}

OdbcStatement::OdbcStatement(const OdbcConnection& connection)
    : connection_(connection), stmt_(SQL_HANDLE_STMT, connection.handle()), wide_(connection.isWide())
{
}

// Closed before it is freed: a driver may keep what a prepared statement
// holds until its cursor is closed.
OdbcStatement::~OdbcStatement() { SQLFreeStmt(stmt_.get(), SQL_CLOSE); }

void OdbcStatement::fail(const char* what) const { connection_.raise(what, SQL_HANDLE_STMT, stmt_.get()); }

// Warnings pass, since SQL_SUCCESS_WITH_INFO counts as success. SQL_NO_DATA does not, so callers
// for which it is a normal answer test for it first.
void OdbcStatement::check(SQLRETURN rc, const char* what) const
{
    if (!SQL_SUCCEEDED(rc)) fail(what);
}

void OdbcStatement::setQueryTimeout(uint32_t seconds)
{
    queryTimeout_ = seconds;
    // The number itself travels in the pointer argument. The result is ignored, so a driver
    // without query timeouts does not make the statement fail.
    SQLSetStmtAttr(stmt_.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

void OdbcStatement::prepare(std::u16string_view sql)
{
    // ODBC refuses to prepare a statement whose cursor is still open.
    closeCursor();
    SQLRETURN rc;
    if (wide_) {
        std::u16string text(sql);
        rc = SQLPrepareW(stmt_.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    } else {
        std::string text = ToUtf8(sql);
        rc = SQLPrepare(stmt_.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }
    check(rc, "SQLPrepare failed");
}

SQLSMALLINT OdbcStatement::paramCount()
{
    SQLSMALLINT n = 0;
    check(SQLNumParams(stmt_.get(), &n), "SQLNumParams failed");
    return n;
}

// Returns nothing when the driver cannot describe the parameter. That is not raised as an error,
// so the caller has to be ready to choose the type itself.
std::optional<OdbcParamInfo> OdbcStatement::describeParam(SQLUSMALLINT number)
{
    OdbcParamInfo info;
    SQLRETURN rc = SQLDescribeParam(stmt_.get(), number, &info.sqlType, &info.columnSize, &info.decimalDigits,
                                    &info.nullable);
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    return info;
}

// Copies each value into a buffer of its own and binds that buffer. A pointer to the caller's
// vector is kept for storeParamOutputs, so the vector has to stay alive and in place until the
// outputs are stored. Later changes to its values do not reach the driver without binding again.
void OdbcStatement::bindParameters(std::vector<OdbcParamValue>& params)
{
    // Drops the old bindings before the buffers they point to are replaced.
    SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
    params_ = &params;
    // Sized once, before the loop: the driver keeps the addresses of the data and indicators, so
    // this vector must not grow while they are bound.
    paramBuffers_.assign(params.size(), ParamBuffer{});
    for (size_t i = 0; i < params.size(); ++i) {
        OdbcParamValue& p = params[i];
        ParamBuffer& b = paramBuffers_[i];
        const bool output = p.ioType != SQL_PARAM_INPUT;
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLULEN columnSize = p.columnSize;
        auto storeRaw = [&b](const void* data, size_t size) {
            b.data.resize(size);
            if (size) std::memcpy(b.data.data(), data, size);
            b.indicator = static_cast<SQLLEN>(size);
        };
        switch (p.kind) {
        case OdbcValueKind::Int64:
        case OdbcValueKind::UInt64:
            // Both kinds keep their eight bytes in intValue, and only the C type tells the driver
            // whether to read them as signed.
            cType = p.kind == OdbcValueKind::Int64 ? SQL_C_SBIGINT : SQL_C_UBIGINT;
            storeRaw(&p.intValue, sizeof p.intValue);
            break;
        case OdbcValueKind::Bit: {
            cType = SQL_C_BIT;
            unsigned char bit = p.intValue != 0;
            storeRaw(&bit, 1);
            break;
        }
        case OdbcValueKind::Double:
            cType = SQL_C_DOUBLE;
            storeRaw(&p.doubleValue, sizeof p.doubleValue);
            break;
        case OdbcValueKind::Float: {
            cType = SQL_C_FLOAT;
            float f = static_cast<float>(p.doubleValue);
            storeRaw(&f, sizeof f);
            break;
        }
        case OdbcValueKind::Date: {
            cType = SQL_C_TYPE_DATE;
            SQL_DATE_STRUCT d{p.timestamp.year, p.timestamp.month, p.timestamp.day};
            storeRaw(&d, sizeof d);
            break;
        }
        case OdbcValueKind::Time: {
            cType = SQL_C_TYPE_TIME;
            SQL_TIME_STRUCT t{p.timestamp.hour, p.timestamp.minute, p.timestamp.second};
            storeRaw(&t, sizeof t);
            break;
        }
        case OdbcValueKind::Timestamp:
            cType = SQL_C_TYPE_TIMESTAMP;
            storeRaw(&p.timestamp, sizeof p.timestamp);
            break;
        case OdbcValueKind::Binary:
            cType = SQL_C_BINARY;
            storeRaw(p.bytes.data(), p.bytes.size());
            // A size the caller left at zero is taken from the value, and an empty value still
            // declares 1.
            if (columnSize == 0) columnSize = std::max<size_t>(p.bytes.size(), 1);
            // The driver writes the output into this same buffer, so it needs room for more than
            // the input. The indicator still holds the input's length.
            if (output) b.data.resize(std::max<size_t>(b.data.size(), std::max<SQLULEN>(columnSize, 8000)));
            break;
        case OdbcValueKind::Text:
            if (wide_) {
                cType = SQL_C_WCHAR;
                storeRaw(p.text.data(), p.text.size() * sizeof(char16_t));
            } else {
                std::string utf8 = ToUtf8(p.text);
                storeRaw(utf8.data(), utf8.size());
            }
            // Counts UTF-16 units, not the bytes stored above: the column size is in characters
            // whichever C type is used.
            if (columnSize == 0) columnSize = std::max<size_t>(p.text.size(), 1);
            if (output) {
                // Four bytes for each character plus a terminator, with at least 255 characters. A
                // size of 10 gives 256 * 4 = 1024 bytes, a size of 1000 gives 4004.
                const size_t room = (std::max<SQLULEN>(columnSize, 255) + 1) * 4;
                b.data.resize(std::max(b.data.size(), room));
            }
            break;
        }
        // Set after the value was stored, so that it replaces the length written by storeRaw.
        if (p.isNull) b.indicator = SQL_NULL_DATA;
        if (b.data.empty()) b.data.resize(1);  // never bind a null buffer
        // The driver only notes the addresses here and reads the values at execution, so the data
        // buffer must have its final size by now. Parameters are numbered from 1.
        SQLRETURN rc = SQLBindParameter(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), p.ioType, cType, p.sqlType,
                                        columnSize, p.decimalDigits, b.data.data(),
                                        static_cast<SQLLEN>(b.data.size()), &b.indicator);
        check(rc, "SQLBindParameter failed");
    }
}

// Copies output and input/output parameters back into the caller's vector. Drivers may fill them
// only once all results have been consumed, so this runs after a statement without rows or when
// moreResults finds nothing further. A parameter that comes back null has only isNull changed; its
// other fields keep their old contents.
void OdbcStatement::storeParamOutputs()
{
    if (!params_) return;
    for (size_t i = 0; i < params_->size() && i < paramBuffers_.size(); ++i) {
        OdbcParamValue& p = (*params_)[i];
        const ParamBuffer& b = paramBuffers_[i];
        if (p.ioType == SQL_PARAM_INPUT) continue;
        p.isNull = b.indicator == SQL_NULL_DATA;
        if (p.isNull) continue;
        // Keeps the length between zero and the buffer size, since the indicator may be negative
        // or may give the full length of a value that did not fit. Only binary and text values use
        // it.
        const size_t length = std::min<size_t>(static_cast<size_t>(std::max<SQLLEN>(b.indicator, 0)), b.data.size());
        switch (p.kind) {
        case OdbcValueKind::Int64:
        case OdbcValueKind::UInt64: std::memcpy(&p.intValue, b.data.data(), sizeof p.intValue); break;
        case OdbcValueKind::Bit: p.intValue = b.data[0] != 0; break;
        case OdbcValueKind::Double: std::memcpy(&p.doubleValue, b.data.data(), sizeof p.doubleValue); break;
        case OdbcValueKind::Float: {
            float f;
            std::memcpy(&f, b.data.data(), sizeof f);
            p.doubleValue = f;
            break;
        }
        case OdbcValueKind::Date: {
            SQL_DATE_STRUCT d;
            std::memcpy(&d, b.data.data(), sizeof d);
            // The time of day is set to zero, so nothing of an earlier input value remains.
            p.timestamp = SQL_TIMESTAMP_STRUCT{d.year, d.month, d.day, 0, 0, 0, 0};
            break;
        }
        case OdbcValueKind::Time: {
            SQL_TIME_STRUCT t;
            std::memcpy(&t, b.data.data(), sizeof t);
            // There is no date to report, so year, month and day are zero.
            p.timestamp = SQL_TIMESTAMP_STRUCT{0, 0, 0, t.hour, t.minute, t.second, 0};
            break;
        }
        case OdbcValueKind::Timestamp: std::memcpy(&p.timestamp, b.data.data(), sizeof p.timestamp); break;
        case OdbcValueKind::Binary: p.bytes.assign(b.data.begin(), b.data.begin() + static_cast<ptrdiff_t>(length)); break;
        case OdbcValueKind::Text:
            p.text.clear();
            if (wide_)
                p.text.assign(reinterpret_cast<const char16_t*>(b.data.data()), length / 2);
            else
                AppendFromUtf8(std::string_view(reinterpret_cast<const char*>(b.data.data()), length), p.text);
            break;
        }
    }
}

// Runs the prepared statement with the bound parameters. Unlike execDirect it does not close an
// earlier cursor, so closeCursor comes first when the same statement is run again after a result
// with rows.
void OdbcStatement::execute()
{
    SQLRETURN rc = SQLExecute(stmt_.get());
    // An UPDATE or DELETE that touches no row may answer SQL_NO_DATA, which is a success here.
    if (rc != SQL_NO_DATA) check(rc, "SQLExecute failed");
    describeResult();
    // With rows pending, the outputs wait until moreResults reaches the end.
    if (!hasRows()) storeParamOutputs();
}

void OdbcStatement::execDirect(std::u16string_view sql)
{
    closeCursor();
    SQLRETURN rc;
    if (wide_) {
        std::u16string text(sql);
        rc = SQLExecDirectW(stmt_.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    } else {
        std::string text = ToUtf8(sql);
        rc = SQLExecDirect(stmt_.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }
    // As in execute, a statement that affected no rows is not a failure.
    if (rc != SQL_NO_DATA) check(rc, "SQLExecDirect failed");
    describeResult();
    if (!hasRows()) storeParamOutputs();
}

// ODBC allows this call from another thread while the statement is running. The flag is set first,
// so it is already visible in this object when the interrupted call returns.
void OdbcStatement::cancel()
{
    cancelRequested_ = true;
    SQLCancel(stmt_.get());
}

// Gives -1 when the count is unknown, whether the call failed or the driver itself reported -1.
SQLLEN OdbcStatement::rowCount()
{
    SQLLEN n = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &n))) return -1;
    return n;
}

// Moves to the next result and describes it. True does not promise rows: the next result may be a
// mere row count, for which describeResult finds no columns and leaves atEnd_ set.
bool OdbcStatement::moreResults()
{
    SQLRETURN rc = SQLMoreResults(stmt_.get());
    if (rc == SQL_NO_DATA) {
        columns_.clear();
        buffers_.clear();
        atEnd_ = true;
        // The last result has been consumed, so the output parameters are now complete.
        storeParamOutputs();
        return false;
    }
    check(rc, "SQLMoreResults failed");
    describeResult();
    return true;
}

// Makes the handle ready for another statement. SQL_CLOSE is harmless when no cursor is open, so
// this can be called in any state. Parameter bindings are left alone.
void OdbcStatement::closeCursor()
{
    SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    // Comes before buffers_ is cleared, so that the driver is not left with pointers into freed
    // memory.
    SQLFreeStmt(stmt_.get(), SQL_UNBIND);
    columns_.clear();
    buffers_.clear();
    atEnd_ = true;
    fetched_ = position_ = 0;
}

// Prepares the buffers for a new result in three steps: describe each column and choose its C type
// and width, settle which columns are bound and how many rows a fetch brings, then allocate and
// bind. The order matters, because the allocation needs the final widths and the block size the
// driver accepted.
void OdbcStatement::describeResult()
{
    SQLFreeStmt(stmt_.get(), SQL_UNBIND);
    columns_.clear();
    buffers_.clear();
    fetched_ = position_ = 0;
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt_.get(), &count), "SQLNumResultCols failed");
    // A statement without a result set has no columns, and fetch then returns false at once.
    atEnd_ = count == 0;
    if (count == 0) return;

    columns_.resize(static_cast<size_t>(count));
    buffers_.resize(static_cast<size_t>(count));
    size_t rowBytes = 0;
    // Index of the first long column; equal to the number of columns when there is none.
    size_t firstUnbound = columns_.size();
    for (SQLUSMALLINT i = 0; i < static_cast<SQLUSMALLINT>(count); ++i) {
        OdbcColumn& c = columns_[i];
        Buffer& b = buffers_[i];
        SQLSMALLINT nameLength = 0;
        SQLRETURN rc;
        if (wide_) {
            SQLWCHAR name[256] = {};
            rc = SQLDescribeColW(stmt_.get(), i + 1, name, 256, &nameLength, &c.sqlType, &c.columnSize,
                                 &c.decimalDigits, &c.nullable);
            // The driver reports the full length even when it cut the name, so the length is
            // limited to what the buffer holds beside the terminator.
            c.name.assign(name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), 255));
        } else {
            SQLCHAR name[512] = {};
            rc = SQLDescribeCol(stmt_.get(), i + 1, name, 512, &nameLength, &c.sqlType, &c.columnSize,
                                &c.decimalDigits, &c.nullable);
            c.name = TamLib500::FromUtf8(std::string_view(
                reinterpret_cast<const char*>(name),
                std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), 511)));
        }
        check(rc, "SQLDescribeCol failed");
        SQLLEN unsignedFlag = SQL_FALSE;
        // ODBC reports columns that are not numeric as unsigned too, so the flag is dropped for
        // character and binary types. A driver that cannot answer leaves the column signed.
        if (SQL_SUCCEEDED(SQLColAttribute(stmt_.get(), i + 1, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &unsignedFlag)))
            c.isUnsigned = unsignedFlag == SQL_TRUE && !IsCharType(c.sqlType) && !IsBinaryType(c.sqlType);

        const SQLSMALLINT textType = wide_ ? SQL_C_WCHAR : SQL_C_CHAR;
        auto textWidth = [this](SQLULEN chars) {
            // Allows two UTF-16 units or four UTF-8 bytes for each character, plus a terminator.
            // Ten characters take (2 * 10 + 1) * 2 = 42 bytes wide and 41 bytes narrow.
            return static_cast<SQLLEN>(wide_ ? (2 * chars + 1) * 2 : 4 * chars + 1);
        };
        switch (c.sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            // Integers of every size are fetched as 64 bits. The smaller unsigned types fit a
            // signed 64-bit value, so only an unsigned SQL_BIGINT needs the unsigned kind.
            c.kind = c.isUnsigned && c.sqlType == SQL_BIGINT ? OdbcValueKind::UInt64 : OdbcValueKind::Int64;
            b.cType = c.kind == OdbcValueKind::UInt64 ? SQL_C_UBIGINT : SQL_C_SBIGINT;
            b.width = 8;
            break;
        case SQL_BIT:
            c.kind = OdbcValueKind::Bit;
            b.cType = SQL_C_BIT;
            b.width = 1;
            break;
        case SQL_REAL:
            c.kind = OdbcValueKind::Float;
            b.cType = SQL_C_FLOAT;
            b.width = 4;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            c.kind = OdbcValueKind::Double;
            b.cType = SQL_C_DOUBLE;
            b.width = 8;
            break;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            c.kind = OdbcValueKind::Date;
            b.cType = SQL_C_TYPE_DATE;
            b.width = sizeof(SQL_DATE_STRUCT);
            break;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            // As text: the time structure has no fraction of a second.
            c.kind = OdbcValueKind::Time;
            b.cType = textType;
            b.width = textWidth(TIME_TEXT_CHARS);
            break;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            c.kind = OdbcValueKind::Timestamp;
            b.cType = SQL_C_TYPE_TIMESTAMP;
            b.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            c.kind = OdbcValueKind::Binary;
            b.cType = SQL_C_BINARY;
            // Read as long data whatever the size: drivers describe blobs with
            // a size their values need not keep to.
            c.isLong = true;
            b.width = static_cast<SQLLEN>(c.columnSize);
            break;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            c.kind = OdbcValueKind::Text;
            b.cType = textType;
            // Three characters beyond the digits: -0.12 has a precision of 2 and takes five
            // characters, with its sign, leading zero and point.
            b.width = textWidth(c.columnSize + 3);
            break;
        case SQL_GUID:
            c.kind = OdbcValueKind::Text;
            b.cType = textType;
            // A GUID written with hyphens and without braces has 36 characters.
            b.width = textWidth(36);
            break;
        default:
            c.kind = OdbcValueKind::Text;
            b.cType = textType;
            // A size of 0 means that the driver gives no limit, so such a column is treated as
            // long too.
            c.isLong = c.sqlType == SQL_LONGVARCHAR || c.sqlType == SQL_WLONGVARCHAR || c.columnSize == 0 ||
                       c.columnSize > MAX_BOUND_CHARS;
            b.width = textWidth(c.columnSize);
            break;
        }
        if (c.isLong && firstUnbound == columns_.size()) firstUnbound = i;
        // The indicator counts as part of the row. The long widths reduced below need no
        // correction here, because the sum is used only when the result has no long column.
        rowBytes += static_cast<size_t>(b.width) + sizeof(SQLLEN);
    }

    // Long data comes through SQLGetData, which needs one row at a time, and
    // unless the driver reads bound columns with it, every later column unbound.
    const bool bindLong = connection_.getsBoundData();
    if (bindLong && firstUnbound != columns_.size()) {
        for (size_t i = firstUnbound; i < columns_.size(); ++i) {
            if (!columns_[i].isLong) continue;
            Buffer& b = buffers_[i];
            // Wide text gets 256 * 2 = 512 bytes, narrow text and binary 256. Short values thus
            // arrive with the row itself and need no further call.
            b.width = b.cType == SQL_C_BINARY ? static_cast<SQLLEN>(LONG_INLINE_CHARS) + 1
                                               : (wide_ ? static_cast<SQLLEN>(LONG_INLINE_CHARS + 1) * 2
                                                        : static_cast<SQLLEN>(LONG_INLINE_CHARS + 1));
        }
    }
    // Without bindLong, binding stops at the first long column even if short ones follow. For the
    // columns integer, blob, integer only the first is bound, and the other two are read with
    // SQLGetData.
    const size_t bindCount = bindLong ? columns_.size() : firstUnbound;
    // A text may be longer than its described width. A driver that cannot
    // read a row of a block with SQLGetData then has its rows fetched one at
    // a time, so that the rest of such a value can still be read.
    bool mayOutgrow = false;
    for (const OdbcColumn& c : columns_) mayOutgrow |= c.kind == OdbcValueKind::Text || c.kind == OdbcValueKind::Time;
    blockRows_ = 1;
    if (firstUnbound == columns_.size() && (!mayOutgrow || connection_.getsBlockData())) {
        // A single integer column takes 8 + 8 = 16 bytes a row, which would give 16384 rows and is
        // capped at 512. One wide text column of 1000 characters takes 4002 + 8 = 4010 bytes and
        // gets 65 rows.
        blockRows_ = std::clamp<SQLULEN>(BLOCK_BYTES / std::max<size_t>(rowBytes, 1), 1, MAX_BLOCK_ROWS);
        if (blockRows_ > 1) {
            SQLRETURN rc = SQLSetStmtAttr(stmt_.get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                          reinterpret_cast<SQLPOINTER>(blockRows_), 0);
            SQLULEN actual = 1;
            // A driver may accept the call but substitute a smaller size, so the size in force is
            // read back. The buffers are laid out by it; after a failed call it stays 1.
            if (SQL_SUCCEEDED(rc)) SQLGetStmtAttr(stmt_.get(), SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr);
            blockRows_ = std::max<SQLULEN>(actual, 1);
        }
    } else {
        // The attribute belongs to the handle and outlasts a result, so the size set for an
        // earlier one has to be undone.
        SQLSetStmtAttr(stmt_.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    }
    // The driver writes the row count to this address at every fetch, so the object must not move
    // while its statement is in use.
    check(SQLSetStmtAttr(stmt_.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "SQLSetStmtAttr failed");

    for (size_t i = 0; i < columns_.size(); ++i) {
        Buffer& b = buffers_[i];
        b.bound = i < bindCount;
        if (b.bound) {
            // Binding is by column: one array holds this column's value for every row of the
            // block, and the value of row r starts at width * r. Neither array may be resized
            // while it is bound.
            b.data.assign(static_cast<size_t>(b.width) * blockRows_, 0);
            b.indicators.assign(blockRows_, 0);
            check(SQLBindCol(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), b.cType, b.data.data(), b.width,
                             b.indicators.data()),
                  "SQLBindCol failed");
        } else {
            b.indicators.assign(1, SQL_NULL_DATA);
        }
        b.spill.assign(std::max<size_t>(static_cast<size_t>(b.width), 256) & ~size_t{1}, 0);
        // An unbound column is read from its spill buffer on every row. readSpills does not set
        // the flag for such columns, so it has to be right from here on.
        b.spilled = !b.bound;
    }
}

// Moves to the next row, calling the driver only when the block in memory is used up. With three
// rows fetched, two further calls merely advance position_ to 1 and 2, and the next one runs
// SQLFetch. Once the end is reached it keeps returning false without asking the driver again.
bool OdbcStatement::fetch()
{
    if (atEnd_) return false;
    if (position_ + 1 < fetched_) {
        ++position_;
        // Can be skipped after a fetch without a warning: a block has no unbound or long columns,
        // and the call made for its first row already cleared the spilled flags.
        if (overflowed_) readSpills();
        return true;
    }
    SQLRETURN rc = SQLFetch(stmt_.get());
    if (rc == SQL_NO_DATA) {
        atEnd_ = true;
        fetched_ = position_ = 0;
        return false;
    }
    check(rc, "SQLFetch failed");
    // A successful fetch of a single row is one row, whatever count the driver wrote.
    if (blockRows_ == 1) fetched_ = 1;
    position_ = 0;
    // Only a fetch with a warning can have cut a value short; otherwise the
    // bound buffers hold every value whole.
    overflowed_ = rc == SQL_SUCCESS_WITH_INFO;
    readSpills();
    return true;
}

// Completes the current row by reading unbound columns and any bound value that was cut short. It
// goes through the columns in ascending order, which many drivers require of SQLGetData.
void OdbcStatement::readSpills()
{
    for (size_t i = 0; i < buffers_.size(); ++i) {
        Buffer& b = buffers_[i];
        if (!b.bound) {
            readPiecewise(i);
            continue;
        }
        // Numbers, dates and timestamps have a fixed size, so their bound buffers cannot be too
        // small.
        if (!readsAsText(i)) continue;
        // Long columns are checked on every row, even when the fetch gave no warning.
        if (!columns_[i].isLong && !overflowed_) {
            b.spilled = false;
            continue;
        }
        // Drivers may give values longer than the size they describe; the
        // rest is read with SQLGetData, which starts again from the first byte.
        const SQLLEN ind = b.indicators[position_];
        // The terminator takes part of the buffer. In a wide column of 512 bytes there is room for
        // 510, so a value of 600 bytes is read again in full. A null has a negative indicator and
        // is not taken for an overflow.
        const SQLLEN room = b.width - (b.cType == SQL_C_WCHAR ? 2 : b.cType == SQL_C_CHAR ? 1 : 0);
        b.spilled = ind == SQL_NO_TOTAL || ind > room;
        if (!b.spilled) continue;
        // Within a block, SQLGetData reads the row SQLSetPos moved to, where
        // the driver says it can; elsewhere a value cut short is a failure,
        // never a silently shorter value.
        if (blockRows_ > 1 && !positionInBlock())
            throw OdbcFailure("SQLFetch truncated a value",
                              {{u"01004", 0, u"A value of column " + columns_[i].name + u" did not fit its buffer."}});
        readPiecewise(i);
    }
}

// Tells which kinds vary in length and may therefore have to be read in pieces. Times belong here
// because they are fetched as text.
bool OdbcStatement::readsAsText(size_t column) const
{
    const OdbcValueKind kind = columns_[column].kind;
    return kind == OdbcValueKind::Text || kind == OdbcValueKind::Binary || kind == OdbcValueKind::Time;
}

bool OdbcStatement::positionInBlock()
{
    if (!connection_.getsBlockData()) return false;
    // SQLSetPos counts the rows of a block from 1, position_ from 0.
    const SQLRETURN rc = SQLSetPos(stmt_.get(), static_cast<SQLSETPOSIROW>(position_ + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE);
    return SQL_SUCCEEDED(rc);
}

// Reads one value of the current row into its spill buffer, enlarging the buffer until the value
// is complete. Successive SQLGetData calls for the same column continue where the last one
// stopped.
void OdbcStatement::readPiecewise(size_t column)
{
    Buffer& b = buffers_[column];
    const auto number = static_cast<SQLUSMALLINT>(column + 1);
    // A value of fixed size comes in one call, as the spill buffer has at least 256 bytes. The
    // indicator is stored unchanged, so a null is recognised by isNull.
    if (!readsAsText(column)) {
        SQLLEN ind = 0;
        check(SQLGetData(stmt_.get(), number, b.cType, b.spill.data(), static_cast<SQLLEN>(b.spill.size()), &ind),
              "SQLGetData failed");
        b.spillLength = ind;
        return;
    }
    const size_t term = b.cType == SQL_C_WCHAR ? 2 : b.cType == SQL_C_CHAR ? 1 : 0;
    size_t used = 0;
    for (;;) {
        SQLLEN ind = 0;
        const size_t room = b.spill.size() - used;
        SQLRETURN rc = SQLGetData(stmt_.get(), number, b.cType, b.spill.data() + used, static_cast<SQLLEN>(room), &ind);
        // The driver has already delivered the last piece, so what was gathered so far is the
        // value.
        if (rc == SQL_NO_DATA) break;
        check(rc, "SQLGetData failed");
        if (ind == SQL_NULL_DATA) {
            b.spillLength = SQL_NULL_DATA;
            return;
        }
        const size_t piece = room - term;
        // The indicator gives the bytes that were left before this call. For narrow text of 1001
        // bytes and a buffer of 256, the first call yields 255 bytes and reports 1001; the buffer
        // grows to 255 + 746 + 1 = 1002, and the second call brings the remaining 746.
        if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > piece)) {
            // Leaves out the terminator, so the next piece overwrites it.
            used += piece;
            // When the driver does not know the total, the buffer is doubled instead.
            const size_t want = ind == SQL_NO_TOTAL ? b.spill.size() * 2 : used + (static_cast<size_t>(ind) - piece) + term;
            // Grows by at least two bytes, so each round makes progress, and stays even, so that
            // no UTF-16 unit is split between two pieces.
            b.spill.resize(std::max(want, b.spill.size() + 2) & ~size_t{1});
            continue;
        }
        used += static_cast<size_t>(ind);
        break;
    }
    b.spillLength = static_cast<SQLLEN>(used);
}

// Points at the current row's value, in the spill buffer or in the bound array. The pointer holds
// only until the next fetch or the next statement, which reuse or release these buffers.
const uint8_t* OdbcStatement::cell(size_t column) const
{
    const Buffer& b = buffers_[column];
    return b.spilled ? b.spill.data() : b.data.data() + static_cast<size_t>(b.width) * position_;
}

// The length is in bytes, also for UTF-16 text, or a negative indicator such as SQL_NULL_DATA.
SQLLEN OdbcStatement::cellLength(size_t column) const
{
    const Buffer& b = buffers_[column];
    return b.spilled ? b.spillLength : b.indicators[position_];
}

// Ask this before reading a number, bit or date: those getters do not look at the indicator and
// would return whatever the buffer holds.
bool OdbcStatement::isNull(size_t column) const { return cellLength(column) == SQL_NULL_DATA; }

// For integer columns only, since eight bytes are copied whatever the column's width. It serves
// integers of every size, because all of them are fetched as 64 bits.
int64_t OdbcStatement::int64Value(size_t column) const
{
    int64_t v = 0;
    std::memcpy(&v, cell(column), sizeof v);
    return v;
}

uint64_t OdbcStatement::uint64Value(size_t column) const
{
    uint64_t v = 0;
    std::memcpy(&v, cell(column), sizeof v);
    return v;
}

double OdbcStatement::doubleValue(size_t column) const
{
    // SQL_REAL columns hold a four-byte float, which is widened here; copying eight bytes would
    // run into the next row's value.
    if (buffers_[column].cType == SQL_C_FLOAT) {
        float f = 0;
        std::memcpy(&f, cell(column), sizeof f);
        return f;
    }
    double v = 0;
    std::memcpy(&v, cell(column), sizeof v);
    return v;
}

bool OdbcStatement::bitValue(size_t column) const { return *cell(column) != 0; }

// Returns a view, not a copy. For a narrow connection the text is converted into a buffer of the
// column, so the next call for the same column overwrites it; for a wide one the view points
// straight into the row's data.
std::u16string_view OdbcStatement::textValue(size_t column) const
{
    const Buffer& b = buffers_[column];
    if (b.cType != SQL_C_WCHAR) {
        b.converted.clear();
        AppendFromUtf8(utf8Value(column), b.converted);
        return b.converted;
    }
    SQLLEN length = cellLength(column);
    // Null and empty text both give an empty view, and only isNull tells them apart.
    if (length <= 0) return {};
    // A bound buffer keeps two bytes for the terminator. The limit and the length are in bytes and
    // are halved to give UTF-16 units.
    const size_t capacity = b.spilled ? b.spill.size() : static_cast<size_t>(b.width) - 2;
    return {reinterpret_cast<const char16_t*>(cell(column)), std::min(static_cast<size_t>(length), capacity) / 2};
}

// Gives the driver's bytes without conversion. A column fetched as UTF-16 yields an empty view
// here, so textValue is the getter that works for both widths.
std::string_view OdbcStatement::utf8Value(size_t column) const
{
    const Buffer& b = buffers_[column];
    SQLLEN length = cellLength(column);
    if (length <= 0 || b.cType == SQL_C_WCHAR) return {};
    const size_t capacity = b.spilled ? b.spill.size() : static_cast<size_t>(b.width) - 1;
    return {reinterpret_cast<const char*>(cell(column)), std::min(static_cast<size_t>(length), capacity)};
}

std::span<const uint8_t> OdbcStatement::bytesValue(size_t column) const
{
    const Buffer& b = buffers_[column];
    SQLLEN length = cellLength(column);
    if (length <= 0) return {};
    // Binary data has no terminator, so the whole width may be filled.
    const size_t capacity = b.spilled ? b.spill.size() : static_cast<size_t>(b.width);
    return {cell(column), std::min(static_cast<size_t>(length), capacity)};
}

// Refers directly to the row's buffer, so the date has to be copied if it is needed after the next
// fetch. Valid only for date columns, whose buffers hold this structure.
const SQL_DATE_STRUCT& OdbcStatement::dateValue(size_t column) const
{
    return *reinterpret_cast<const SQL_DATE_STRUCT*>(cell(column));
}

// For timestamp columns only, with the same lifetime as dateValue. Time columns are fetched as
// text and are read with textValue.
const SQL_TIMESTAMP_STRUCT& OdbcStatement::timestampValue(size_t column) const
{
    return *reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(cell(column));
}

// Lists tables as an ordinary result, read with fetch and the value getters. A null argument
// leaves that name unrestricted. The other catalog methods follow the same steps: close the old
// cursor, convert the arguments, call the wide or narrow function and describe the result.
void OdbcStatement::tables(const std::u16string* catalog, const std::u16string* schema, const std::u16string* table,
                           const std::u16string* types)
{
    closeCursor();
    TextArg c(catalog, wide_), s(schema, wide_), t(table, wide_), y(types, wide_);
    SQLRETURN rc = wide_ ? SQLTablesW(stmt_.get(), c.w(), c.len(), s.w(), s.len(), t.w(), t.len(), y.w(), y.len())
                         : SQLTables(stmt_.get(), c.a(), c.len(), s.a(), s.len(), t.a(), t.len(), y.a(), y.len());
    check(rc, "SQLTables failed");
    describeResult();
}

// ODBC takes schema, table and column as search patterns here, so a name meant literally has to go
// through EscapeSearchPattern first.
void OdbcStatement::columnsOf(const std::u16string* catalog, const std::u16string* schema, const std::u16string* table,
                              const std::u16string* column)
{
    closeCursor();
    TextArg c(catalog, wide_), s(schema, wide_), t(table, wide_), n(column, wide_);
    SQLRETURN rc = wide_ ? SQLColumnsW(stmt_.get(), c.w(), c.len(), s.w(), s.len(), t.w(), t.len(), n.w(), n.len())
                         : SQLColumns(stmt_.get(), c.a(), c.len(), s.a(), s.len(), t.a(), t.len(), n.a(), n.len());
    check(rc, "SQLColumns failed");
    describeResult();
}

// Schema and procedure are search patterns, as in columnsOf.
void OdbcStatement::procedures(const std::u16string* catalog, const std::u16string* schema,
                               const std::u16string* procedure)
{
    closeCursor();
    TextArg c(catalog, wide_), s(schema, wide_), p(procedure, wide_);
    SQLRETURN rc = wide_ ? SQLProceduresW(stmt_.get(), c.w(), c.len(), s.w(), s.len(), p.w(), p.len())
                         : SQLProcedures(stmt_.get(), c.a(), c.len(), s.a(), s.len(), p.a(), p.len());
    check(rc, "SQLProcedures failed");
    describeResult();
}

// The rows may describe a return value and result columns as well as parameters.
void OdbcStatement::procedureColumns(const std::u16string* catalog, const std::u16string* schema,
                                     const std::u16string* procedure, const std::u16string* column)
{
    closeCursor();
    TextArg c(catalog, wide_), s(schema, wide_), p(procedure, wide_), n(column, wide_);
    SQLRETURN rc = wide_ ? SQLProcedureColumnsW(stmt_.get(), c.w(), c.len(), s.w(), s.len(), p.w(), p.len(), n.w(), n.len())
                         : SQLProcedureColumns(stmt_.get(), c.a(), c.len(), s.a(), s.len(), p.a(), p.len(), n.a(), n.len());
    check(rc, "SQLProcedureColumns failed");
    describeResult();
}

// The table is a reference because ODBC requires its name, and the name is taken literally:
// escaping it as a pattern would make the lookup miss. SQL_INDEX_ALL asks for unique and other
// indexes alike, and SQL_QUICK for row and page counts only where they are readily at hand.
void OdbcStatement::statistics(const std::u16string* catalog, const std::u16string* schema, const std::u16string& table)
{
    closeCursor();
    TextArg c(catalog, wide_), s(schema, wide_), t(&table, wide_);
    SQLRETURN rc = wide_ ? SQLStatisticsW(stmt_.get(), c.w(), c.len(), s.w(), s.len(), t.w(), t.len(), SQL_INDEX_ALL,
                                          SQL_QUICK)
                         : SQLStatistics(stmt_.get(), c.a(), c.len(), s.a(), s.len(), t.a(), t.len(), SQL_INDEX_ALL,
                                         SQL_QUICK);
    check(rc, "SQLStatistics failed");
    describeResult();
}

// As in statistics, the table name is required and is not a pattern.
void OdbcStatement::primaryKeys(const std::u16string* catalog, const std::u16string* schema, const std::u16string& table)
{
    closeCursor();
    TextArg c(catalog, wide_), s(schema, wide_), t(&table, wide_);
    SQLRETURN rc = wide_ ? SQLPrimaryKeysW(stmt_.get(), c.w(), c.len(), s.w(), s.len(), t.w(), t.len())
                         : SQLPrimaryKeys(stmt_.get(), c.a(), c.len(), s.a(), s.len(), t.a(), t.len());
    check(rc, "SQLPrimaryKeys failed");
    describeResult();
}

// Which side is given decides the answer. With only the primary key table it lists the foreign
// keys that refer to it, with only the foreign key table the keys which that table holds, and with
// both the keys that link the two. At least one of the two tables has to be named.
void OdbcStatement::foreignKeys(const std::u16string* pkCatalog, const std::u16string* pkSchema,
                                const std::u16string* pkTable, const std::u16string* fkCatalog,
                                const std::u16string* fkSchema, const std::u16string* fkTable)
{
    closeCursor();
    TextArg pc(pkCatalog, wide_), ps(pkSchema, wide_), pt(pkTable, wide_);
    TextArg fc(fkCatalog, wide_), fs(fkSchema, wide_), ft(fkTable, wide_);
    SQLRETURN rc = wide_ ? SQLForeignKeysW(stmt_.get(), pc.w(), pc.len(), ps.w(), ps.len(), pt.w(), pt.len(), fc.w(),
                                           fc.len(), fs.w(), fs.len(), ft.w(), ft.len())
                         : SQLForeignKeys(stmt_.get(), pc.a(), pc.len(), ps.a(), ps.len(), pt.a(), pt.len(), fc.a(),
                                          fc.len(), fs.a(), fs.len(), ft.a(), ft.len());
    check(rc, "SQLForeignKeys failed");
    describeResult();
}

}  // namespace msdasql
