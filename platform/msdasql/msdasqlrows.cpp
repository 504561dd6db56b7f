// The rows of an execution, with ODBC values read as OLE DB values (dates,
// decimals, GUIDs, column flags).
#include <algorithm>
#include <cstdio>

#include "msdasql/msdasqlprovider.h"
#include "com/bstr.h"
#include "com/guid.h"
#include "com/oleauto.h"
#include "tamlib/strconv.h"

namespace msdasql::provider {

bool IsLongType(SQLSMALLINT t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }
bool IsCharOrBinary(SQLSMALLINT t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
           t == SQL_WLONGVARCHAR || t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
// REAL, FLOAT, DOUBLE and BIT count here too; describe uses the answer to decide whether a column
// reports a precision.
bool IsExactNumeric(SQLSMALLINT t)
{
    return t == SQL_DECIMAL || t == SQL_NUMERIC || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER ||
           t == SQL_BIGINT || t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_BIT;
}
bool IsDateTime(SQLSMALLINT t)
{
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE || t == SQL_TIME ||
           t == SQL_TIMESTAMP;
}

// The DATE of an ODBC date and time; false outside DATE's range.
bool ToOleDate(int year, int month, int day, int hour, int minute, int second, DATE& out, SQLUINTEGER fraction)
{
    // Tested before the casts to WORD below, which would wrap a negative year into a large
    // positive one.
    if (year < 100 || year > 9999) return false;
    SYSTEMTIME st{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day),
                  static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    if (!SystemTimeToVariantTime(&st, &out)) return false;
    // The fraction as DATE holds it: about a microsecond near the present. A
    // day before 1899-12-30 counts down, its time of day still counts up.
    const double part = fraction / 1e9 / 86400.0;
    // 1899-12-29 06:00 is -1.25, so half a second later is -1.25 minus 0.5/86400. Adding the part
    // there would move the time back instead of forward.
    out = out < 0 ? out - part : out + part;
    return true;
}

SQL_TIMESTAMP_STRUCT FromOleDate(DATE value)
{
    SYSTEMTIME st{};
    // Throws rather than returning a flag as ToOleDate does, so a caller gets a usable timestamp
    // or none at all.
    if (!VariantTimeToSystemTime(value, &st))
        throw ProviderError(adErrDataConversion, u"The date is outside the range the provider takes.", SOURCE);
    // The last field is the fraction, set to 0: whole seconds are the finest part passed on.
    return SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(st.wYear), st.wMonth, st.wDay, st.wHour, st.wMinute,
                                st.wSecond, 0};
}

// A date that DATE cannot hold stays readable as its ISO text.
std::u16string IsoText(int year, int month, int day, int hour, int minute, int second, SQLUINTEGER fraction)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    // snprintf returns a negative number on failure and the untruncated length on overflow; the
    // clamp keeps n a valid index into the 64 characters either way.
    n = std::clamp(n, 0, 63);
    if (fraction > 0 && fraction <= 999999999) {
        int digits = std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%09u", static_cast<unsigned>(fraction));
        // Trailing zeros are dropped: a fraction of 120000000 is written as ".120000000" and ends
        // as ".12". It is above zero here, so some other digit stops the loop before it reaches
        // the point.
        n += std::clamp(digits, 0, 63 - n);
        while (text[n - 1] == '0') --n;
    }
    return TamLib500::FromUtf8(std::string_view(text, static_cast<size_t>(n)));
}

// A time of day as a fraction of a day, from "hh:mm", "hh:mm:ss" or
// "hh:mm:ss.f" with any digits of a fraction; false for any other text.
bool TimeOfDay(std::u16string_view text, double& out)
{
    size_t at = 0;
    // Moves the position on only when both digits are there.
    auto twoDigits = [&](int& v) {
        if (at + 2 > text.size() || text[at] < u'0' || text[at] > u'9' || text[at + 1] < u'0' || text[at + 1] > u'9')
            return false;
        v = (text[at] - u'0') * 10 + (text[at + 1] - u'0');
        at += 2;
        return true;
    };
    int hour = 0, minute = 0, second = 0;
    if (!twoDigits(hour) || at >= text.size() || text[at++] != u':' || !twoDigits(minute)) return false;
    // The comma steps over the colon before the seconds are read. Without a colon the seconds stay
    // 0; a colon without two digits after it rejects the whole text.
    if (at < text.size() && text[at] == u':' && (++at, !twoDigits(second))) return false;
    double fraction = 0;
    if (at < text.size() && text[at] == u'.') {
        double scale = 0.1;
        for (++at; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, scale /= 10)
            fraction += (text[at] - u'0') * scale;
    }
    // Characters left over mean the text is something else. Hour 24 passes, so "24:00:00" gives
    // 1.0, a whole day.
    if (at != text.size() || hour > 24 || minute > 59 || second > 59) return false;
    // "18:00" gives 64800 / 86400 = 0.75.
    out = (hour * 3600.0 + minute * 60.0 + second + fraction) / 86400.0;
    return true;
}

// A number's text as DECIMAL; false when it is no number or too large.
bool ToDecimal(std::u16string_view text, DECIMAL& out)
{
    char16_t buffer[96];
    // VarDecFromStr needs a terminating null, which a view does not promise, so the text is
    // copied. At most 95 characters fit beside the null; longer text counts as no decimal.
    if (text.size() >= std::size(buffer)) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return SUCCEEDED(VarDecFromStr(buffer, 0, 0, &out));
}

std::u16string DecimalText(const DECIMAL& value)
{
    BSTR text = nullptr;
    if (FAILED(VarBstrFromDec(&value, 0, 0, &text)))
        throw ProviderError(adErrDataConversion, u"The decimal value cannot be written as text.", SOURCE);
    // The BSTR belongs to this function, so its characters are copied out before it is freed.
    std::u16string out(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// A GUID written with or without braces.
bool ToGuid(std::u16string_view text, GUID& out)
{
    // Both forms are brought down to the 36 inner characters, and the buffer puts braces around
    // them again because CLSIDFromString expects them. The length picks the form; CLSIDFromString
    // judges the characters.
    if (text.size() == 38) text = text.substr(1, 36);
    if (text.size() != 36) return false;
    char16_t buffer[39] = u"{";
    std::copy(text.begin(), text.end(), buffer + 1);
    buffer[37] = u'}';
    buffer[38] = u'\0';
    return SUCCEEDED(CLSIDFromString(buffer, &out));
}

uint32_t ColumnFlags(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT nullable)
{
    uint32_t flags = 0;
    // A driver that answers "unknown" counts as nullable, so a consumer stays prepared for nulls.
    if (nullable != SQL_NO_NULLS) flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
    // Size 0 stands for a size the driver does not state, and is treated as long. A column is
    // never both long and fixed: CHAR(10) is fixed, CHAR(4001) is long, and VARCHAR(50) gets
    // neither flag.
    if (IsLongType(sqlType) || (IsCharOrBinary(sqlType) && (size == 0 || size > 4000))) flags |= DBCOLUMNFLAGS_ISLONG;
    else if (!IsCharOrBinary(sqlType) || sqlType == SQL_CHAR || sqlType == SQL_WCHAR || sqlType == SQL_BINARY)
        flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
    return flags;
}

namespace {

// Reads one execution forward, result by result. columns_ describes the current result and is
// rebuilt whenever nextResult moves on; cell reads from the row that next last fetched.
class OdbcRowStream final : public dbprov::RowStream {
public:
    // describe reads through execution_, so the pointer must not be null and the statement must
    // already have its result columns.
    explicit OdbcRowStream(std::shared_ptr<Execution> execution) : execution_(std::move(execution)) { describe(); }

    const std::vector<ColumnInfo>& columns() const override { return columns_; }

    bool waitsOnServer() const override { return true; }

    bool next() override
    {
        return Guarded([&] { return execution_->statement.fetch(); }, E_FAIL, &execution_->statement);
    }

    void cell(uint32_t col, Cell& out) override
    {
        const OdbcStatement& s = execution_->statement;
        // The bounds test comes first so that the statement is not asked about a column it lacks.
        // After the last result columns_ is empty, and every cell reads as null.
        if (col >= columns_.size() || s.isNull(col)) {
            out.setNull();
            return;
        }
        const OdbcColumn& c = s.columns()[col];
        switch (c.kind) {
        case OdbcValueKind::Int64:
        case OdbcValueKind::UInt64: out.setInt(s.int64Value(col)); break;
        case OdbcValueKind::Double:
        case OdbcValueKind::Float: out.setDouble(s.doubleValue(col)); break;
        case OdbcValueKind::Bit: out.setBool(s.bitValue(col)); break;
        case OdbcValueKind::Binary: {
            auto bytes = s.bytesValue(col);
            out.setBytes(bytes.data(), bytes.size());
            break;
        }
        case OdbcValueKind::Date: {
            const auto& d = s.dateValue(col);
            DATE value;
            // A date in year 50 does not fit a DATE, so the cell carries text such as "0050-03-01
            // 00:00:00". Consumers can therefore meet text in a date column.
            if (ToOleDate(d.year, d.month, d.day, 0, 0, 0, value)) out.setDate(value);
            else outOfRange(out, {d.year, d.month, d.day, 0, 0, 0, 0});
            break;
        }
        case OdbcValueKind::Time: {
            // A text that is no time of day stays the text it is.
            const std::u16string_view text = s.textValue(col);
            double value = 0;
            // A time becomes a DATE on day zero: "12:00:00" is 0.5.
            if (TimeOfDay(text, value)) {
                out.setDate(value);
            } else {
                scratch_.assign(text);
                out.setText16(scratch_.data(), scratch_.size());
            }
            break;
        }
        case OdbcValueKind::Timestamp: {
            const auto& t = s.timestampValue(col);
            DATE value;
            if (ToOleDate(t.year, t.month, t.day, t.hour, t.minute, t.second, value, t.fraction)) out.setDate(value);
            else outOfRange(out, t);
            break;
        }
        case OdbcValueKind::Text: {
            // Decimals, numerics and GUIDs arrive as text but are parsed below from UTF-16, so
            // they skip the UTF-8 shortcut even on a narrow connection.
            const bool plainText = c.sqlType != SQL_DECIMAL && c.sqlType != SQL_NUMERIC && c.sqlType != SQL_GUID;
            if (plainText && !execution_->connection->isWide()) {
                // Handed on as UTF-8: the consumer converts it once.
                auto utf8 = s.utf8Value(col);
                out.setText8(utf8.data(), utf8.size());
                break;
            }
            auto text = s.textValue(col);
            if (c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC) {
                DECIMAL dec;
                // Text that does not parse falls through to setText16 below: a 35-digit NUMERIC
                // exceeds DECIMAL's 96 bits and is handed on as its digits, not lost. GUIDs are
                // treated the same way.
                if (ToDecimal(text, dec)) {
                    out.kind = Cell::Kind::Decimal;
                    out.dec = dec;
                    break;
                }
            } else if (c.sqlType == SQL_GUID) {
                GUID guid;
                if (ToGuid(text, guid)) {
                    out.kind = Cell::Kind::Guid;
                    out.guid = guid;
                    break;
                }
            }
            out.setText16(text.data(), text.size());
            break;
        }
        }
    }

    bool nextResult() override
    {
        return Guarded(
            [&] {
                if (!execution_->statement.moreResults()) {
                    // Marks the end for cell and columns. rowsAffected_ is left alone, so the
                    // count of a last result without columns can still be read.
                    columns_.clear();
                    return false;
                }
                describe();
                return true;
            },
            dbprov::DB_E_ERRORSINCOMMAND, &execution_->statement);
    }

    // A result with columns reports -1, since a count applies to statements that return no rows.
    int64_t rowsAffected() const override { return columns_.empty() ? rowsAffected_ : -1; }
    void cancel() override { execution_->statement.cancel(); }

private:
    void outOfRange(Cell& out, const SQL_TIMESTAMP_STRUCT& t)
    {
        // Held in the member because a local string would be gone when this returns. The next
        // value that needs scratch_ overwrites it.
        scratch_ = IsoText(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction);
        out.setText16(scratch_.data(), scratch_.size());
    }

    // Must run again after each successful moreResults; otherwise the column count and types would
    // be those of the previous result.
    void describe()
    {
        columns_.clear();
        for (const auto& c : execution_->statement.columns()) {
            ColumnInfo info;
            info.name = c.name;
            info.type = static_cast<DataTypeEnum>(DbTypeFromSqlType(c.sqlType, c.isUnsigned));
            // -1 marks a long column whose length the driver does not state; a long column with a
            // known size keeps that size.
            info.definedSize = c.isLong && c.columnSize == 0 ? -1 : static_cast<int64_t>(c.columnSize);
            // Capped at 255 because the field has one byte; DECIMAL(18,2) gives precision 18 and
            // scale 2. Other types keep the default precision.
            if (IsExactNumeric(c.sqlType)) info.precision = static_cast<uint8_t>(std::min<SQLULEN>(c.columnSize, 255));
            info.scale = static_cast<int8_t>(std::clamp<SQLSMALLINT>(c.decimalDigits, -128, 127));
            info.flags = ColumnFlags(c.sqlType, c.columnSize, c.nullable);
            columns_.push_back(std::move(info));
        }
        // The row count is asked for only when the result has no columns.
        rowsAffected_ = columns_.empty() ? execution_->statement.rowCount() : -1;
    }

    // Shared ownership keeps the execution alive for as long as the stream reads from it.
    std::shared_ptr<Execution> execution_;
    std::vector<ColumnInfo> columns_;
    int64_t rowsAffected_ = -1;
    std::u16string scratch_;
};

}  // namespace

std::unique_ptr<dbprov::RowStream> OpenRowStream(std::shared_ptr<Execution> execution)
{
    return std::make_unique<OdbcRowStream>(std::move(execution));
}

}  // namespace msdasql::provider
