// The floor of reading a report's records: what any host of the driver's
// interface pays on each path. A loop over the same library that steps the
// statement (sqlite3) or fetches row arrays of 256 into bound buffers (ODBC),
// reads each cell once, builds the VARIANT the driver hands out for it
// (VT_I4/VT_I8, VT_R8, VT_DATE, VT_NULL, or a BSTR made by SysAllocStringLen,
// after UTF-8 to UTF-16 conversion where the library gives UTF-8) and clears
// it. VariantHash folds the VARIANTs of a pass so that the floor's can be
// checked against the road's.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "benchdata.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "msdasql/odbcinc.h"
#include "tamlib/strconv.h"

namespace vxbench {

// Folds one VARIANT, its type and its value, into `hash`.
inline void VariantHash(uint64_t& hash, const VARIANT& v)
{
    auto mix = [&hash](uint64_t x) { hash = (hash ^ x) * 0x100000001b3ULL; };
    mix(v.vt);
    switch (v.vt) {
    case VT_I4: mix(static_cast<uint64_t>(static_cast<int64_t>(v.lVal))); break;
    case VT_I8: mix(static_cast<uint64_t>(v.llVal)); break;
    case VT_R8:
    case VT_DATE: {
        uint64_t bits;
        std::memcpy(&bits, &v.dblVal, sizeof bits);
        mix(bits);
        break;
    }
    case VT_BSTR: {
        const UINT n = SysStringLen(v.bstrVal);
        mix(n);
        for (UINT i = 0; i < n; ++i) mix(v.bstrVal[i]);
        break;
    }
    default: break;
    }
}

// What a timed pass does with each VARIANT: next to nothing.
struct SumTypes {
    int64_t sum = 0;
    void operator()(const VARIANT& v) { sum += v.vt; }
};

// What a checking pass does with each VARIANT.
struct HashValues {
    uint64_t hash = 0xcbf29ce484222325ULL;
    void operator()(const VARIANT& v) { VariantHash(hash, v); }
};

// The VT_DATE of a proleptic Gregorian day: days since 1899-12-30.
inline double DateSerial(int y, unsigned m, unsigned d)
{
    auto days = [](int y, unsigned m, unsigned d) {
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<int>(doe);
    };
    return days(y, m, d) - days(1899, 12, 30);
}

// The BSTR of UTF-8 text: ASCII widened straight into it, anything else
// converted by the platform's converter into a buffer kept from cell to cell.
inline BSTR Utf8Bstr(std::string_view text, std::u16string& buffer)
{
    const size_t n = text.size();
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    size_t i = 0;
    for (; i < n && static_cast<unsigned char>(text[i]) < 0x80; ++i) b[i] = static_cast<char16_t>(text[i]);
    if (i == n) return b;
    SysFreeString(b);
    buffer.clear();
    TamLib500::AppendFromUtf8(text, buffer);
    return SysAllocStringLen(buffer.data(), static_cast<UINT>(buffer.size()));
}

// The floor on the SQLite file: a text column declared DATE ('YYYY-MM-DD')
// becomes a VT_DATE, as the provider hands it out.
template <class Visit>
int64_t SqliteFloor(const std::string& path, Visit& visit, const char* query = QUERY)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, query, -1, &st, nullptr), db);
    const int columns = sqlite3_column_count(st);
    std::vector<bool> isDate(columns);
    for (int c = 0; c < columns; ++c) {
        const char* declared = sqlite3_column_decltype(st, c);
        isDate[c] = declared && sqlite3_stricmp(declared, "DATE") == 0;
    }
    std::u16string buffer;
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // One call into the statement per cell (each takes its lock).
            sqlite3_value* cell = sqlite3_column_value(st, c);
            VARIANT v;
            switch (sqlite3_value_type(cell)) {
            case SQLITE_INTEGER: v.vt = VT_I8, v.llVal = sqlite3_value_int64(cell); break;
            case SQLITE_FLOAT: v.vt = VT_R8, v.dblVal = sqlite3_value_double(cell); break;
            case SQLITE_TEXT: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
                const int n = sqlite3_value_bytes(cell);
                if (isDate[c] && n == 10 && p[4] == '-' && p[7] == '-') {
                    auto num = [p](int at, int len) {
                        int x = 0;
                        for (int i = at; i < at + len; ++i) x = x * 10 + (p[i] - '0');
                        return x;
                    };
                    v.vt = VT_DATE;
                    v.date = DateSerial(num(0, 4), static_cast<unsigned>(num(5, 2)), static_cast<unsigned>(num(8, 2)));
                } else {
                    v.vt = VT_BSTR;
                    v.bstrVal = Utf8Bstr({p, static_cast<size_t>(n)}, buffer);
                }
                break;
            }
            default: v.vt = VT_NULL; break;
            }
            visit(v);
            VariantClear(&v);
        }
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The floor over an ODBC driver: row arrays of 256 bound by column, in the C
// types the provider binds (`wide`: text as UTF-16, else UTF-8), each text
// buffer `textChars` characters long.
template <class Visit>
int64_t OdbcFloor(OdbcConnection& connection, bool wide, Visit& visit, const char* query = QUERY,
                  size_t textChars = 4096)
{
    SQLULEN fetched = 0;
    SQLHSTMT stmt = ExecuteForRowArrays(connection, query, fetched);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    enum class Kind { I4, I8, R8, Date, Stamp, Text };
    struct Column {
        Kind kind;
        size_t width;
        std::vector<char> data;
        std::vector<SQLLEN> ind;
    };
    std::vector<Column> bound(columns);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c + 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable);
        Column& col = bound[c];
        SQLSMALLINT ctype;
        switch (type) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER: col.kind = Kind::I4, ctype = SQL_C_SLONG, col.width = sizeof(SQLINTEGER); break;
        case SQL_BIGINT: col.kind = Kind::I8, ctype = SQL_C_SBIGINT, col.width = sizeof(SQLBIGINT); break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: col.kind = Kind::R8, ctype = SQL_C_DOUBLE, col.width = sizeof(double); break;
        case SQL_TYPE_DATE: col.kind = Kind::Date, ctype = SQL_C_TYPE_DATE, col.width = sizeof(SQL_DATE_STRUCT); break;
        case SQL_TYPE_TIMESTAMP:
            col.kind = Kind::Stamp, ctype = SQL_C_TYPE_TIMESTAMP, col.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        default:
            col.kind = Kind::Text;
            ctype = wide ? SQL_C_WCHAR : SQL_C_CHAR;
            // A long text's declared size is no bound on its values.
            if (type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || size == 0 || size > textChars)
                size = textChars;
            col.width = (size + 1) * (wide ? sizeof(char16_t) : 4);
            break;
        }
        col.data.resize(col.width * ROW_ARRAY);
        col.ind.resize(ROW_ARRAY);
        SQLBindCol(stmt, c + 1, ctype, col.data.data(), static_cast<SQLLEN>(col.width), col.ind.data());
    }
    std::u16string buffer;
    int64_t rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLULEN r = 0; r < fetched; ++r, ++rows) {
            for (Column& col : bound) {
                const char* p = col.data.data() + r * col.width;
                const SQLLEN n = col.ind[r];
                VARIANT v;
                if (n == SQL_NULL_DATA) {
                    v.vt = VT_NULL;
                } else {
                    switch (col.kind) {
                    case Kind::I4: v.vt = VT_I4, std::memcpy(&v.lVal, p, sizeof v.lVal); break;
                    case Kind::I8: v.vt = VT_I8, std::memcpy(&v.llVal, p, sizeof v.llVal); break;
                    case Kind::R8: v.vt = VT_R8, std::memcpy(&v.dblVal, p, sizeof v.dblVal); break;
                    case Kind::Date: {
                        SQL_DATE_STRUCT d;
                        std::memcpy(&d, p, sizeof d);
                        v.vt = VT_DATE, v.date = DateSerial(d.year, d.month, d.day);
                        break;
                    }
                    case Kind::Stamp: {
                        SQL_TIMESTAMP_STRUCT t;
                        std::memcpy(&t, p, sizeof t);
                        v.vt = VT_DATE;
                        v.date = DateSerial(t.year, t.month, t.day) +
                                 ((t.hour * 60.0 + t.minute) * 60.0 + t.second + t.fraction / 1e9) / 86400.0;
                        break;
                    }
                    case Kind::Text:
                        if (n < 0 || static_cast<size_t>(n) >= col.width)
                            throw std::runtime_error("a text longer than the floor's buffer");
                        v.vt = VT_BSTR;
                        if (wide)
                            v.bstrVal = SysAllocStringLen(reinterpret_cast<const char16_t*>(p),
                                                          static_cast<UINT>(n / sizeof(char16_t)));
                        else
                            v.bstrVal = Utf8Bstr({p, static_cast<size_t>(n)}, buffer);
                        break;
                    }
                }
                visit(v);
                VariantClear(&v);
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
}

}  // namespace vxbench
