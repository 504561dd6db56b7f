// The MSDASQL provider: OLE DB's bridge to ODBC data sources, over the
// statement and connection layer of this folder.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>

#include "adodb/provider.h"
#include "adodb/schemaorder.h"
#include "msdasql/odbcconnectstring.h"
#include "msdasql/odbcstatement.h"
#include "com/bstr.h"
#include "com/guid.h"
#include "com/oleauto.h"
#include "tamlib/strconv.h"

namespace msdasql {

namespace {

using dbprov::Cell;
using dbprov::ColumnInfo;
using dbprov::ErrorRecord;
using dbprov::ProviderError;
using dbprov::Value;
using TamLib500::EqualsNoCase;

constexpr const char16_t* SOURCE = u"MSDASQL";

// OLE DB keys the provider itself consumes; every other key of the connection
// string goes on to the ODBC driver.
constexpr const char16_t* OLEDB_KEYS[] = {
    u"Provider", u"Data Source", u"User ID", u"Password", u"Initial Catalog", u"Extended Properties",
    u"Persist Security Info", u"Prompt", u"Mode", u"Connect Timeout", u"Location", u"Window Handle",
    u"Locale Identifier", u"General Timeout",
};

ProviderError ToProviderError(const OdbcFailure& failure, HRESULT hr)
{
    std::vector<ErrorRecord> records;
    for (const auto& r : failure.records()) {
        std::u16string text = r.message.empty() ? TamLib500::FromUtf8(failure.what()) : r.message;
        records.push_back({hr, std::move(text), SOURCE, r.sqlState, r.nativeError});
    }
    if (records.empty()) records.push_back({hr, TamLib500::FromUtf8(failure.what()), SOURCE, {}, 0});
    return ProviderError(hr, std::move(records));
}

// What a failed statement call means: a cancel, a time-out, or `otherwise`.
// Servers that enforce the time-out themselves report it as a cancelled query
// (57014).
HRESULT StatementFailure(const OdbcFailure& failure, const OdbcStatement& statement, HRESULT otherwise)
{
    if (statement.cancelRequested()) return dbprov::DB_E_CANCELED;
    const std::u16string state = failure.sqlState();
    if (state == u"HYT00" || state == u"HYT01" || (statement.queryTimeout() > 0 && state == u"57014"))
        return dbprov::DB_E_ABORTLIMITREACHED;
    return otherwise;
}

// Runs `body`, turning ODBC failures into provider errors; failures of
// `statement` are told apart as StatementFailure says.
template <typename F>
auto Guarded(F&& body, HRESULT otherwise = E_FAIL, const OdbcStatement* statement = nullptr) -> decltype(body())
{
    try {
        return body();
    } catch (const OdbcFailure& failure) {
        throw ToProviderError(failure, statement ? StatementFailure(failure, *statement, otherwise) : otherwise);
    }
}

bool IsLongType(SQLSMALLINT t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }
bool IsCharOrBinary(SQLSMALLINT t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
           t == SQL_WLONGVARCHAR || t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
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
bool ToOleDate(int year, int month, int day, int hour, int minute, int second, DATE& out)
{
    if (year < 100 || year > 9999) return false;
    SYSTEMTIME st{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day),
                  static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    return SystemTimeToVariantTime(&st, &out) != FALSE;
}

SQL_TIMESTAMP_STRUCT FromOleDate(DATE value)
{
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(value, &st))
        throw ProviderError(adErrDataConversion, u"The date is outside the range the provider takes.", SOURCE);
    return SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(st.wYear), st.wMonth, st.wDay, st.wHour, st.wMinute,
                                st.wSecond, 0};
}

// A date that DATE cannot hold stays readable as its ISO text.
std::u16string IsoText(int year, int month, int day, int hour, int minute, int second)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return TamLib500::FromUtf8(std::string_view(text, static_cast<size_t>(std::clamp(n, 0, 63))));
}

// A number's text as DECIMAL; false when it is no number or too large.
bool ToDecimal(std::u16string_view text, DECIMAL& out)
{
    char16_t buffer[96];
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
    std::u16string out(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// A GUID written with or without braces.
bool ToGuid(std::u16string_view text, GUID& out)
{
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
    if (nullable != SQL_NO_NULLS) flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
    if (IsLongType(sqlType) || (IsCharOrBinary(sqlType) && (size == 0 || size > 4000))) flags |= DBCOLUMNFLAGS_ISLONG;
    else if (!IsCharOrBinary(sqlType) || sqlType == SQL_CHAR || sqlType == SQL_WCHAR || sqlType == SQL_BINARY)
        flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
    return flags;
}

// ---- reading catalog results by ordinal --------------------------------------

std::optional<std::u16string> CatText(const OdbcStatement& s, size_t ordinal)
{
    const size_t c = ordinal - 1;
    if (c >= s.columns().size() || s.isNull(c)) return std::nullopt;
    switch (s.columns()[c].kind) {
    case OdbcValueKind::Int64: return TamLib500::FromUtf8(std::to_string(s.int64Value(c)));
    case OdbcValueKind::UInt64: return TamLib500::FromUtf8(std::to_string(s.uint64Value(c)));
    case OdbcValueKind::Double:
    case OdbcValueKind::Float: return TamLib500::FromUtf8(std::to_string(s.doubleValue(c)));
    case OdbcValueKind::Bit: return std::u16string(s.bitValue(c) ? u"1" : u"0");
    case OdbcValueKind::Text: return std::u16string(s.textValue(c));
    default: return std::nullopt;
    }
}

std::optional<int64_t> CatInt(const OdbcStatement& s, size_t ordinal)
{
    const size_t c = ordinal - 1;
    if (c >= s.columns().size() || s.isNull(c)) return std::nullopt;
    switch (s.columns()[c].kind) {
    case OdbcValueKind::Int64:
    case OdbcValueKind::UInt64: return s.int64Value(c);
    case OdbcValueKind::Double:
    case OdbcValueKind::Float: return static_cast<int64_t>(s.doubleValue(c));
    case OdbcValueKind::Bit: return s.bitValue(c) ? 1 : 0;
    case OdbcValueKind::Text: {
        std::string digits = TamLib500::ToUtf8(s.textValue(c));
        try {
            size_t used = 0;
            int64_t v = std::stoll(digits, &used);
            return used ? std::optional<int64_t>(v) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    default: return std::nullopt;
    }
}

Value TextOrNull(const std::optional<std::u16string>& v) { return v ? Value::ofText(*v) : Value::null(); }
Value TextOrNull(std::optional<std::u16string>&& v) { return v ? Value::ofText(std::move(*v)) : Value::null(); }

// A row of values moved in; an initializer list would copy each one.
template <class... Values>
std::vector<Value> MovedRow(Values&&... values)
{
    std::vector<Value> row;
    row.reserve(sizeof...(values));
    (row.push_back(std::forward<Values>(values)), ...);
    return row;
}
Value IntOrNull(const std::optional<int64_t>& v) { return v ? Value::ofInt(*v) : Value::null(); }

// A restriction as an exact name; null when none is given.
const std::u16string* Restriction(std::span<const Value> restrictions, size_t index)
{
    if (index >= restrictions.size()) return nullptr;
    const Value& v = restrictions[index];
    if (v.kind == Value::Kind::Empty || v.kind == Value::Kind::Null) return nullptr;
    if (v.kind != Value::Kind::Text)
        throw ProviderError(E_INVALIDARG, u"A restriction on a name must be a text.", SOURCE);
    return &v.text;
}

// Providers may read restrictions loosely (patterns, case folding): keep only
// rows that match every given restriction, ignoring case.
bool Matches(const std::u16string* wanted, const std::optional<std::u16string>& actual)
{
    return !wanted || (actual && EqualsNoCase(*wanted, *actual));
}

struct TableName {
    std::optional<std::u16string> catalog, schema, name;
};

// Drivers name materialised views in words of their own; OLE DB lists them
// among the views.
bool IsMaterializedView(std::u16string_view type)
{
    return EqualsNoCase(type, u"MATVIEW") || EqualsNoCase(type, u"MATERIALIZED VIEW");
}

std::optional<std::u16string> RestrictionText(std::span<const Value> restrictions, size_t index)
{
    const std::u16string* text = Restriction(restrictions, index);
    return text ? std::optional<std::u16string>(*text) : std::nullopt;
}

// The TABLES rowset read from a running SQLTables as the caller steps through
// it: rows a restriction rules out are skipped, texts are handed out in place
// (valid until the next row), nothing is held in between.
class TablesStream final : public dbprov::RowStream {
public:
    TablesStream(std::shared_ptr<OdbcConnection> connection, std::unique_ptr<OdbcStatement> statement,
                 std::span<const Value> restrictions)
        : connection_(std::move(connection)), statement_(std::move(statement))
    {
        for (size_t i = 0; i < 4; ++i) restrictions_[i] = RestrictionText(restrictions, i);
    }
    const std::vector<dbprov::ColumnInfo>& columns() const override { return dbprov::SchemaColumns(adSchemaTables); }
    bool next() override
    {
        while (statement_->fetch()) {
            bool matches = true;
            for (size_t i = 0; i < 4 && matches; ++i) {
                values_[i] = text(i + 1);
                if (i == 3 && values_[i] && IsMaterializedView(*values_[i])) values_[i] = u"VIEW";
                matches = !restrictions_[i] || (values_[i] && EqualsNoCase(*restrictions_[i], *values_[i]));
            }
            if (!matches) continue;
            values_[4] = text(5);
            return true;
        }
        return false;
    }
    void cell(uint32_t col, dbprov::Cell& out) override
    {
        // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, then DESCRIPTION
        // from the remarks; the rest is null.
        const size_t value = col < 4 ? col : col == 5 ? 4 : 5;
        if (value < 5 && values_[value]) out.setText16(values_[value]->data(), values_[value]->size());
        else out.setNull();
    }

private:
    std::optional<std::u16string_view> text(size_t ordinal) const
    {
        const size_t c = ordinal - 1;
        const OdbcStatement& s = *statement_;
        if (c >= s.columns().size() || s.isNull(c) || s.columns()[c].kind != OdbcValueKind::Text) return std::nullopt;
        return s.textValue(c);
    }

    std::shared_ptr<OdbcConnection> connection_;  // outlives the statement
    std::unique_ptr<OdbcStatement> statement_;
    std::optional<std::u16string> restrictions_[4];
    std::optional<std::u16string_view> values_[5];
};

// ---- row streams -------------------------------------------------------------

// One execution: the statement and the parameter values bound to it.
struct Execution {
    std::shared_ptr<OdbcConnection> connection;
    OdbcStatement statement;
    std::vector<OdbcParamValue> params;
    explicit Execution(std::shared_ptr<OdbcConnection> c) : connection(std::move(c)), statement(*connection) {}
};

class OdbcRowStream final : public dbprov::RowStream {
public:
    explicit OdbcRowStream(std::shared_ptr<Execution> execution) : execution_(std::move(execution)) { describe(); }

    const std::vector<ColumnInfo>& columns() const override { return columns_; }

    bool next() override
    {
        return Guarded([&] { return execution_->statement.fetch(); }, E_FAIL, &execution_->statement);
    }

    void cell(uint32_t col, Cell& out) override
    {
        const OdbcStatement& s = execution_->statement;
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
            if (ToOleDate(d.year, d.month, d.day, 0, 0, 0, value)) out.setDate(value);
            else outOfRange(out, d.year, d.month, d.day, 0, 0, 0);
            break;
        }
        case OdbcValueKind::Time: {
            const auto& t = s.timeValue(col);
            out.setDate((t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0);
            break;
        }
        case OdbcValueKind::Timestamp: {
            const auto& t = s.timestampValue(col);
            DATE value;
            if (ToOleDate(t.year, t.month, t.day, t.hour, t.minute, t.second, value)) out.setDate(value);
            else outOfRange(out, t.year, t.month, t.day, t.hour, t.minute, t.second);
            break;
        }
        case OdbcValueKind::Text: {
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
                    columns_.clear();
                    return false;
                }
                describe();
                return true;
            },
            dbprov::DB_E_ERRORSINCOMMAND, &execution_->statement);
    }

    int64_t rowsAffected() const override { return columns_.empty() ? rowsAffected_ : -1; }
    void cancel() override { execution_->statement.cancel(); }

private:
    void outOfRange(Cell& out, int year, int month, int day, int hour, int minute, int second)
    {
        scratch_ = IsoText(year, month, day, hour, minute, second);
        out.setText16(scratch_.data(), scratch_.size());
    }

    void describe()
    {
        columns_.clear();
        for (const auto& c : execution_->statement.columns()) {
            ColumnInfo info;
            info.name = c.name;
            info.type = static_cast<DataTypeEnum>(DbTypeFromSqlType(c.sqlType, c.isUnsigned));
            info.definedSize = c.isLong && c.columnSize == 0 ? -1 : static_cast<int64_t>(c.columnSize);
            if (IsExactNumeric(c.sqlType)) info.precision = static_cast<uint8_t>(std::min<SQLULEN>(c.columnSize, 255));
            info.scale = static_cast<int8_t>(std::clamp<SQLSMALLINT>(c.decimalDigits, -128, 127));
            info.flags = ColumnFlags(c.sqlType, c.columnSize, c.nullable);
            columns_.push_back(std::move(info));
        }
        rowsAffected_ = columns_.empty() ? execution_->statement.rowCount() : -1;
    }

    std::shared_ptr<Execution> execution_;
    std::vector<ColumnInfo> columns_;
    int64_t rowsAffected_ = -1;
    std::u16string scratch_;
};

// ---- parameters ----------------------------------------------------------------

SQLSMALLINT OdbcIoType(ParameterDirectionEnum d)
{
    switch (d) {
    case adParamOutput: return SQL_PARAM_OUTPUT;
    case adParamInputOutput: return SQL_PARAM_INPUT_OUTPUT;
    case adParamReturnValue: return SQL_PARAM_OUTPUT;
    default: return SQL_PARAM_INPUT;
    }
}

ParameterDirectionEnum DirectionFromColumnType(int64_t columnType)
{
    switch (columnType) {
    case SQL_PARAM_INPUT_OUTPUT: return adParamInputOutput;
    case SQL_PARAM_OUTPUT: return adParamOutput;
    case SQL_RETURN_VALUE: return adParamReturnValue;
    default: return adParamInput;
    }
}

// The value kind and SQL type an output of OLE DB type `type` is read as.
void SetKindForType(OdbcParamValue& p, DataTypeEnum type, bool wide)
{
    switch (type) {
    case adTinyInt: case adSmallInt: case adInteger: case adBigInt:
    case adUnsignedTinyInt: case adUnsignedSmallInt: case adUnsignedInt:
        p.kind = OdbcValueKind::Int64;
        p.sqlType = type == adBigInt ? SQL_BIGINT : SQL_INTEGER;
        break;
    case adUnsignedBigInt: p.kind = OdbcValueKind::UInt64; p.sqlType = SQL_BIGINT; break;
    case adSingle: case adDouble: p.kind = OdbcValueKind::Double; p.sqlType = SQL_DOUBLE; break;
    case adBoolean: p.kind = OdbcValueKind::Bit; p.sqlType = SQL_BIT; break;
    case adDBDate: p.kind = OdbcValueKind::Date; p.sqlType = SQL_TYPE_DATE; break;
    case adDBTime: p.kind = OdbcValueKind::Time; p.sqlType = SQL_TYPE_TIME; break;
    case adDate: case adDBTimeStamp: p.kind = OdbcValueKind::Timestamp; p.sqlType = SQL_TYPE_TIMESTAMP; break;
    case adBinary: case adVarBinary: case adLongVarBinary: p.kind = OdbcValueKind::Binary; p.sqlType = SQL_VARBINARY; break;
    case adNumeric: case adDecimal: case adCurrency: case adVarNumeric:
        p.kind = OdbcValueKind::Text;
        p.sqlType = SQL_NUMERIC;
        if (p.columnSize == 0) p.columnSize = 38;
        break;
    default: p.kind = OdbcValueKind::Text; p.sqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR; break;
    }
}

// One input value for the driver; its SQL type follows the value.
void SetInput(OdbcParamValue& p, const Value& v, bool wide)
{
    p.isNull = false;
    switch (v.kind) {
    case Value::Kind::Empty:
    case Value::Kind::Null: p.isNull = true; break;
    case Value::Kind::Int: p.kind = OdbcValueKind::Int64; p.sqlType = SQL_BIGINT; p.intValue = v.i; break;
    case Value::Kind::Double: p.kind = OdbcValueKind::Double; p.sqlType = SQL_DOUBLE; p.doubleValue = v.d; break;
    case Value::Kind::Bool: p.kind = OdbcValueKind::Bit; p.sqlType = SQL_BIT; p.intValue = v.i != 0; break;
    case Value::Kind::Date:
        p.kind = OdbcValueKind::Timestamp;
        p.sqlType = SQL_TYPE_TIMESTAMP;
        p.timestamp = FromOleDate(v.d);
        p.columnSize = 23;
        p.decimalDigits = 3;
        break;
    case Value::Kind::Currency: {
        DECIMAL dec{};
        CY cy;
        cy.int64 = v.i;
        VarDecFromCy(cy, &dec);
        p.kind = OdbcValueKind::Text;
        p.sqlType = SQL_NUMERIC;
        p.text = DecimalText(dec);
        p.columnSize = 19;
        p.decimalDigits = 4;
        break;
    }
    case Value::Kind::Decimal:
        p.kind = OdbcValueKind::Text;
        p.sqlType = SQL_NUMERIC;
        p.text = DecimalText(v.dec);
        p.columnSize = 38;
        p.decimalDigits = v.dec.scale;
        break;
    case Value::Kind::Guid:
        p.kind = OdbcValueKind::Text;
        p.sqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR;
        p.text.assign(39, u'\0');
        p.text.resize(static_cast<size_t>(std::max(StringFromGUID2(v.guid, p.text.data(), 39) - 1, 0)));
        break;
    case Value::Kind::Text:
        p.kind = OdbcValueKind::Text;
        p.sqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR;
        p.text = v.text;
        break;
    case Value::Kind::Bytes:
        p.kind = OdbcValueKind::Binary;
        p.sqlType = SQL_VARBINARY;
        p.bytes = v.bytes;
        break;
    }
}

Value OutputValue(const OdbcParamValue& p)
{
    if (p.isNull) return Value::null();
    switch (p.kind) {
    case OdbcValueKind::Int64:
    case OdbcValueKind::UInt64: return Value::ofInt(p.intValue);
    case OdbcValueKind::Double:
    case OdbcValueKind::Float: return Value::ofDouble(p.doubleValue);
    case OdbcValueKind::Bit: return Value::ofBool(p.intValue != 0);
    case OdbcValueKind::Date:
    case OdbcValueKind::Time:
    case OdbcValueKind::Timestamp: {
        const auto& t = p.timestamp;
        if (p.kind == OdbcValueKind::Time) return Value::ofDate((t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0);
        DATE value;
        if (!ToOleDate(t.year, t.month, t.day, t.hour, t.minute, t.second, value))
            return Value::ofText(IsoText(t.year, t.month, t.day, t.hour, t.minute, t.second));
        return Value::ofDate(value);
    }
    case OdbcValueKind::Binary: {
        Value v;
        v.kind = Value::Kind::Bytes;
        v.bytes = p.bytes;
        return v;
    }
    case OdbcValueKind::Text:
        if (p.sqlType == SQL_NUMERIC || p.sqlType == SQL_DECIMAL) {
            Value v;
            if (ToDecimal(p.text, v.dec)) {
                v.kind = Value::Kind::Decimal;
                return v;
            }
        }
        return Value::ofText(p.text);
    }
    return Value::null();
}

// A stored procedure's name for the call escape: plain parts as they are,
// every other part quoted, so that the name can never change the statement.
std::u16string ProcedureNameForCall(std::u16string_view name, std::u16string_view quote)
{
    std::u16string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find(u'.', start);
        if (dot == std::u16string_view::npos) dot = name.size();
        std::u16string_view part = name.substr(start, dot - start);
        const bool plain = !part.empty() && std::all_of(part.begin(), part.end(), [](char16_t c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                   c == u'$' || c >= 0x80;
        }) && !(part[0] >= u'0' && part[0] <= u'9');
        if (!out.empty()) out += u'.';
        // Only a single quote character can be doubled inside a name.
        if (plain || quote.size() != 1) {
            if (!plain)
                throw ProviderError(adErrInvalidArgument, u"The procedure name is not a valid identifier.", SOURCE);
            out += part;
        } else {
            out += TamLib500::QuoteDoubling(part, quote[0], quote[0]);
        }
        start = dot + 1;
    }
    return out;
}

class OdbcDataSource final : public dbprov::DataSource {
public:
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys& keys) override
    {
        std::vector<dbprov::Property> props;
        for (const char16_t* name : {u"Data Source", u"User ID", u"Password", u"Initial Catalog",
                                     u"Extended Properties", u"Prompt", u"Connect Timeout"}) {
            dbprov::Property p;
            p.name = name;
            // The password can be set but is never read back.
            const auto* v = keys.find(name);
            if (v && !EqualsNoCase(name, u"Password")) p.value = Value::ofText(*v);
            props.push_back(std::move(p));
        }
        return props;
    }

    void open(const dbprov::ConnectionKeys& keys) override
    {
        OdbcLogon logon;
        auto take = [&](std::u16string& field, std::initializer_list<const char16_t*> names) {
            for (const char16_t* n : names)
                if (const auto* v = keys.find(n)) {
                    field = *v;
                    return;
                }
        };
        take(logon.dataSource, {u"Data Source"});
        take(logon.userId, {u"User ID"});
        take(logon.password, {u"Password"});
        take(logon.initialCatalog, {u"Initial Catalog"});
        take(logon.extendedProperties, {u"Extended Properties"});
        // ODBC keys written straight into the connection string go on as they are.
        for (const auto& [key, value] : keys.items) {
            const bool oledb = std::any_of(std::begin(OLEDB_KEYS), std::end(OLEDB_KEYS),
                                           [&name = key](const char16_t* k) { return EqualsNoCase(k, name); });
            if (!oledb && keys.find(key) == &value) {
                if (!logon.extendedProperties.empty() && logon.extendedProperties.back() != u';')
                    logon.extendedProperties += u';';
                AppendOdbcAttribute(logon.extendedProperties, key, value);
            }
        }
        int32_t timeout = -1;
        if (const auto* t = keys.find(u"Connect Timeout")) {
            try {
                timeout = std::max(0, std::stoi(TamLib500::ToUtf8(*t)));
            } catch (const std::exception&) {
                throw ProviderError(adErrInvalidArgument, u"Connect Timeout is not a number of seconds.", SOURCE);
            }
        }
        auto connection = std::make_shared<OdbcConnection>();
        Guarded([&] { connection->open(BuildOdbcConnectString(logon), {logon.password}, timeout); });
        dataSourceKey_ = logon.dataSource;
        connection_ = std::move(connection);
    }

    void close() override { connection_.reset(); }
    bool isOpen() const override { return connection_ != nullptr; }

    std::vector<dbprov::Property> dataSourceProperties() override
    {
        const OdbcConnection& c = requireOpen();
        std::vector<dbprov::Property> props;
        auto text = [&](const char16_t* name, SQLUSMALLINT info) {
            props.push_back({name, Value::ofText(c.infoText(info)), 0});
        };
        auto number = [&](const char16_t* name, int64_t value) { props.push_back({name, Value::ofInt(value), 0}); };
        text(u"DBMS Name", SQL_DBMS_NAME);
        text(u"DBMS Version", SQL_DBMS_VER);
        text(u"Data Source Name", SQL_DATA_SOURCE_NAME);
        text(u"Server Name", SQL_SERVER_NAME);
        text(u"Driver Name", SQL_DRIVER_NAME);
        props.push_back({u"Data Source", Value::ofText(dataSourceKey_), 0});
        number(u"Catalog Location", c.infoU16(SQL_CATALOG_LOCATION).value_or(SQL_CL_START) == SQL_CL_END ? 2 : 1);
        number(u"Catalog Usage", UsageBits(c.infoU32(SQL_CATALOG_USAGE).value_or(0)));
        number(u"Schema Usage", UsageBits(c.infoU32(SQL_SCHEMA_USAGE).value_or(0)));
        number(u"SQL Support", SqlSupport(c));
        const std::u16string quote = c.infoText(SQL_IDENTIFIER_QUOTE_CHAR);
        props.push_back({u"Quoted Catalog Names", Value::ofBool(!quote.empty() && quote != u" "), 0});
        return props;
    }

    std::vector<dbprov::LiteralInfo> literalInfo() override
    {
        const OdbcConnection& c = requireOpen();
        std::vector<dbprov::LiteralInfo> out;
        auto add = [&](const char16_t* name, int32_t literal, std::u16string value, bool supported, uint32_t maxLen) {
            dbprov::LiteralInfo l;
            l.name = name;
            l.literal = literal;
            l.value = std::move(value);
            l.supported = supported;
            l.maxLen = maxLen;
            out.push_back(std::move(l));
        };
        std::u16string quote = c.infoText(SQL_IDENTIFIER_QUOTE_CHAR);
        if (quote == u" ") quote.clear();
        const std::u16string catalogSeparator = c.infoText(SQL_CATALOG_NAME_SEPARATOR);
        const std::u16string escape = c.infoText(SQL_SEARCH_PATTERN_ESCAPE);
        const bool catalogs = c.infoU32(SQL_CATALOG_USAGE).value_or(0) != 0;
        const bool schemas = c.infoU32(SQL_SCHEMA_USAGE).value_or(0) != 0;
        auto maxLen = [&](SQLUSMALLINT info) { return static_cast<uint32_t>(c.infoU16(info).value_or(0)); };
        // DBLITERAL numbers.
        add(u"CATALOG_NAME", 2, {}, catalogs, maxLen(SQL_MAX_CATALOG_NAME_LEN));
        add(u"CATALOG_SEPARATOR", 3, catalogSeparator, catalogs && !catalogSeparator.empty(), 1);
        add(u"COLUMN_NAME", 6, {}, true, maxLen(SQL_MAX_COLUMN_NAME_LEN));
        add(u"ESCAPE_PERCENT", 9, escape, !escape.empty(), 1);
        add(u"ESCAPE_UNDERSCORE", 10, escape, !escape.empty(), 1);
        add(u"LIKE_PERCENT", 12, u"%", true, 1);
        add(u"LIKE_UNDERSCORE", 13, u"_", true, 1);
        add(u"PROCEDURE_NAME", 14, {}, true, maxLen(SQL_MAX_PROCEDURE_NAME_LEN));
        add(u"QUOTE", 15, quote, !quote.empty(), 1);
        add(u"SCHEMA_NAME", 16, {}, schemas, maxLen(SQL_MAX_SCHEMA_NAME_LEN));
        add(u"TABLE_NAME", 17, {}, true, maxLen(SQL_MAX_TABLE_NAME_LEN));
        add(u"SCHEMA_SEPARATOR", 27, u".", schemas, 1);
        add(u"QUOTE_SUFFIX", 28, quote, !quote.empty(), 1);
        return out;
    }

    std::unique_ptr<dbprov::Command> createCommand() override;

    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum schema, std::span<const Value> restrictions) override;

    // A connection attempt is bounded by its login timeout; there is nothing
    // running on this object to interrupt.
    void cancel() override {}

private:
    const std::shared_ptr<OdbcConnection>& requireOpenPtr() const
    {
        if (!connection_) throw ProviderError(adErrObjectClosed, u"The data source is not open.", SOURCE);
        return connection_;
    }
    const OdbcConnection& requireOpen() const { return *requireOpenPtr(); }

    // ODBC's SQL_CU_* bits as OLE DB's DBPROPVAL_CU_* bits.
    static int64_t UsageBits(uint32_t odbc)
    {
        int64_t bits = 0;
        if (odbc & SQL_CU_DML_STATEMENTS) bits |= 0x1;
        if (odbc & SQL_CU_TABLE_DEFINITION) bits |= 0x2;
        if (odbc & SQL_CU_INDEX_DEFINITION) bits |= 0x4;
        if (odbc & SQL_CU_PRIVILEGE_DEFINITION) bits |= 0x8;
        return bits;
    }

    // DBPROPVAL_SQL_* from the driver's ODBC and SQL-92 conformance.
    static int64_t SqlSupport(const OdbcConnection& c)
    {
        int64_t bits = 0x100;  // ODBC drivers take escape clauses
        switch (c.infoU16(SQL_ODBC_SQL_CONFORMANCE).value_or(SQL_OSC_MINIMUM)) {
        case SQL_OSC_EXTENDED: bits |= 0x4; [[fallthrough]];
        case SQL_OSC_CORE: bits |= 0x2; [[fallthrough]];
        default: bits |= 0x1;
        }
        switch (c.infoU32(SQL_SQL_CONFORMANCE).value_or(0)) {
        case SQL_SC_SQL92_FULL: bits |= 0x80; [[fallthrough]];
        case SQL_SC_SQL92_INTERMEDIATE: bits |= 0x40; [[fallthrough]];
        case SQL_SC_FIPS127_2_TRANSITIONAL: bits |= 0x20; [[fallthrough]];
        case SQL_SC_SQL92_ENTRY: bits |= 0x10; break;
        default: break;
        }
        return bits;
    }

    std::unique_ptr<dbprov::RowStream> catalogs(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> schemata(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> tablesRowset(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> columnsRowset(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> proceduresRowset(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> procedureColumnsRowset(SchemaEnum schema, std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> indexesRowset(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> primaryKeysRowset(std::span<const Value> r);
    std::unique_ptr<dbprov::RowStream> foreignKeysRowset(std::span<const Value> r);

    // Base tables matching exact catalog, schema and name restrictions.
    std::vector<TableName> listTables(const std::u16string* catalog, const std::u16string* schema,
                                      const std::u16string* table);
    // A pattern argument for an exact name: escaped, or "%" for any.
    std::u16string pattern(const std::u16string* name) const
    {
        return name ? EscapeSearchPattern(*name, connection_->infoText(SQL_SEARCH_PATTERN_ESCAPE)) : u"%";
    }
    bool hasSchemas() const { return connection_->infoU32(SQL_SCHEMA_USAGE).value_or(0) != 0; }
    // The catalog of the connection, for rows a driver leaves without one;
    // none on a source without catalogs.
    std::optional<std::u16string> currentCatalog() const
    {
        if (connection_->infoU32(SQL_CATALOG_USAGE).value_or(0) == 0) return std::nullopt;
        std::u16string name = connection_->infoText(SQL_DATABASE_NAME);
        return name.empty() ? std::nullopt : std::optional<std::u16string>(std::move(name));
    }

    std::shared_ptr<OdbcConnection> connection_;
    std::u16string dataSourceKey_;
};

class OdbcCommand final : public dbprov::Command {
public:
    explicit OdbcCommand(std::shared_ptr<OdbcConnection> connection) : connection_(std::move(connection)) {}

    void setText(dbprov::CommandKind kind, std::u16string text) override
    {
        kind_ = kind;
        text_ = std::move(text);
        described_.reset();
    }

    void setTimeout(int32_t seconds) override { timeout_ = std::max(0, seconds); }

    std::vector<dbprov::ParameterInfo> describeParameters() override
    {
        if (!described_) described_ = Guarded([&] { return kind_ == dbprov::CommandKind::StoredProc ? describeProcedure() : describeText(); });
        return *described_;
    }

    std::unique_ptr<dbprov::RowStream> execute(std::span<const Value> params) override
    {
        return Guarded([&]() -> std::unique_ptr<dbprov::RowStream> {
            std::vector<dbprov::ParameterInfo> infos;
            // Markers of a text command are inputs typed by their values; only a
            // procedure call needs the engine's description (directions).
            if (kind_ == dbprov::CommandKind::StoredProc) infos = describeParameters();
            auto execution = std::make_shared<Execution>(connection_);
            {
                std::lock_guard guard(lock_);
                current_ = execution;
            }
            OdbcStatement& s = execution->statement;
            try {
                run(*execution, infos, params);
            } catch (const OdbcFailure& failure) {
                throw ToProviderError(failure, StatementFailure(failure, s, dbprov::DB_E_ERRORSINCOMMAND));
            }
            last_ = execution;
            return std::make_unique<OdbcRowStream>(execution);
        });
    }

    std::vector<Value> outputValues() override
    {
        std::vector<Value> out;
        if (!last_) return out;
        for (const auto& p : last_->params)
            out.push_back(p.ioType == SQL_PARAM_INPUT ? Value{} : OutputValue(p));
        return out;
    }

    void cancel() override
    {
        std::shared_ptr<Execution> running;
        {
            std::lock_guard guard(lock_);
            running = current_.lock();
        }
        if (running) running->statement.cancel();
    }

private:
    void run(Execution& execution, const std::vector<dbprov::ParameterInfo>& infos, std::span<const Value> params)
    {
        OdbcStatement& s = execution.statement;
        if (timeout_ > 0) s.setQueryTimeout(static_cast<uint32_t>(timeout_));
        const std::u16string sql = kind_ == dbprov::CommandKind::StoredProc ? callText(infos) : text_;
        if (params.size() > 0 || !infos.empty()) {
            s.prepare(sql);
            const size_t markers = static_cast<size_t>(s.paramCount());
            if (params.size() > markers)
                throw ProviderError(adErrInvalidArgument, u"More parameter values than the command has markers.", SOURCE);
            execution.params.resize(markers);
            for (size_t i = 0; i < markers; ++i) {
                OdbcParamValue& p = execution.params[i];
                const dbprov::ParameterInfo* info = i < infos.size() ? &infos[i] : nullptr;
                const ParameterDirectionEnum dir = info ? info->direction : adParamInput;
                p.ioType = OdbcIoType(dir);
                const Value& v = i < params.size() ? params[i] : Value{};
                if (info) {
                    p.columnSize = static_cast<SQLULEN>(std::max<int64_t>(info->size, 0));
                    p.decimalDigits = info->scale;
                    SetKindForType(p, info->type, connection_->isWide());
                }
                if (dir == adParamOutput || dir == adParamReturnValue) {
                    p.isNull = true;
                } else {
                    const SQLSMALLINT described = p.sqlType;
                    SetInput(p, v, connection_->isWide());
                    if (p.isNull && info) p.sqlType = described;
                }
            }
            s.bindParameters(execution.params);
            s.execute();
        } else {
            s.execDirect(sql);
        }
    }

    std::vector<dbprov::ParameterInfo> describeText()
    {
        OdbcStatement s(*connection_);
        s.prepare(text_);
        std::vector<dbprov::ParameterInfo> out;
        const SQLSMALLINT n = s.paramCount();
        for (SQLSMALLINT i = 1; i <= n; ++i) {
            dbprov::ParameterInfo info;
            info.direction = adParamInput;
            if (auto d = s.describeParam(static_cast<SQLUSMALLINT>(i))) {
                info.type = static_cast<DataTypeEnum>(DbTypeFromSqlType(d->sqlType, false));
                info.size = static_cast<int64_t>(d->columnSize);
                info.scale = static_cast<int8_t>(d->decimalDigits);
                if (IsExactNumeric(d->sqlType)) info.precision = static_cast<uint8_t>(std::min<SQLULEN>(d->columnSize, 255));
                if (d->nullable != SQL_NO_NULLS) info.attributes |= adParamNullable;
            } else {
                info.type = adVarWChar;  // the driver cannot tell; text converts to any type
            }
            out.push_back(std::move(info));
        }
        return out;
    }

    std::vector<dbprov::ParameterInfo> describeProcedure()
    {
        auto [catalog, schema, name] = SplitName(text_);
        OdbcStatement s(*connection_);
        const std::u16string escape = connection_->infoText(SQL_SEARCH_PATTERN_ESCAPE);
        const std::u16string procPattern = EscapeSearchPattern(name, escape);
        const std::u16string schemaPattern = schema ? EscapeSearchPattern(*schema, escape) : u"%";
        s.procedureColumns(catalog ? &*catalog : nullptr, &schemaPattern, &procPattern, nullptr);
        std::vector<dbprov::ParameterInfo> out;
        while (s.fetch()) {
            const int64_t columnType = CatInt(s, 5).value_or(SQL_PARAM_TYPE_UNKNOWN);
            if (columnType == SQL_RESULT_COL || columnType == SQL_PARAM_TYPE_UNKNOWN) continue;
            if (!Matches(&name, CatText(s, 3))) continue;
            dbprov::ParameterInfo info;
            info.name = CatText(s, 4).value_or(u"");
            const auto sqlType = static_cast<SQLSMALLINT>(CatInt(s, 6).value_or(SQL_VARCHAR));
            info.type = static_cast<DataTypeEnum>(DbTypeFromSqlType(sqlType, false));
            info.direction = DirectionFromColumnType(columnType);
            info.size = CatInt(s, 8).value_or(0);
            info.scale = static_cast<int8_t>(CatInt(s, 10).value_or(0));
            if (IsExactNumeric(sqlType)) info.precision = static_cast<uint8_t>(std::clamp<int64_t>(info.size, 0, 255));
            if (CatInt(s, 12).value_or(SQL_NULLABLE) != SQL_NO_NULLS) info.attributes |= adParamNullable;
            if (info.direction == adParamReturnValue) out.insert(out.begin(), std::move(info));
            else out.push_back(std::move(info));
        }
        return out;
    }

    // "{? = call name(?, ?)}" with one marker per parameter.
    std::u16string callText(const std::vector<dbprov::ParameterInfo>& infos) const
    {
        std::u16string quote = connection_->infoText(SQL_IDENTIFIER_QUOTE_CHAR);
        if (quote == u" ") quote.clear();
        const bool hasReturn = !infos.empty() && infos.front().direction == adParamReturnValue;
        std::u16string sql = hasReturn ? u"{? = call " : u"{call ";
        sql += ProcedureNameForCall(text_, quote);
        const size_t args = infos.size() - (hasReturn ? 1 : 0);
        sql += u'(';
        for (size_t i = 0; i < args; ++i) sql += i ? u", ?" : u"?";
        sql += u")}";
        return sql;
    }

    // "catalog.schema.name", "schema.name" or "name" (quotes are not expected here).
    std::tuple<std::optional<std::u16string>, std::optional<std::u16string>, std::u16string> SplitName(
        const std::u16string& text) const
    {
        std::vector<std::u16string> parts;
        size_t start = 0;
        for (size_t dot; (dot = text.find(u'.', start)) != std::u16string::npos; start = dot + 1)
            parts.push_back(text.substr(start, dot - start));
        parts.push_back(text.substr(start));
        if (parts.size() >= 3) return {parts[parts.size() - 3], parts[parts.size() - 2], parts.back()};
        if (parts.size() == 2) return {std::nullopt, parts[0], parts[1]};
        return {std::nullopt, std::nullopt, parts[0]};
    }

    std::shared_ptr<OdbcConnection> connection_;
    dbprov::CommandKind kind_ = dbprov::CommandKind::Text;
    std::u16string text_;
    int32_t timeout_ = 0;
    std::optional<std::vector<dbprov::ParameterInfo>> described_;
    std::mutex lock_;
    std::weak_ptr<Execution> current_;
    std::shared_ptr<Execution> last_;
};

std::unique_ptr<dbprov::Command> OdbcDataSource::createCommand()
{
    return std::make_unique<OdbcCommand>(requireOpenPtr());
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::openSchema(SchemaEnum schema, std::span<const Value> given)
{
    requireOpen();
    return Guarded([&]() -> std::unique_ptr<dbprov::RowStream> {
        // A restriction on catalogs or schemas that the source does not have
        // restricts nothing; the caller compares the rows back.
        std::vector<Value> applicable(given.begin(), given.end());
        const bool hasCatalogs = connection_->infoU32(SQL_CATALOG_USAGE).value_or(0) != 0;
        for (size_t slot : schema == adSchemaForeignKeys ? std::vector<size_t>{0, 1, 3, 4} : std::vector<size_t>{0, 1}) {
            const bool catalogSlot = slot % 3 == 0;
            if (slot < applicable.size() && !(catalogSlot ? hasCatalogs : hasSchemas())) applicable[slot] = Value();
        }
        const std::span<const Value> restrictions(applicable);
        switch (schema) {
        case adSchemaCatalogs: return catalogs(restrictions);
        case adSchemaSchemata: return schemata(restrictions);
        case adSchemaTables: return tablesRowset(restrictions);
        case adSchemaColumns: return columnsRowset(restrictions);
        case adSchemaProcedures: return proceduresRowset(restrictions);
        case adSchemaProcedureParameters:
        case adSchemaProcedureColumns: return procedureColumnsRowset(schema, restrictions);
        case adSchemaIndexes: return indexesRowset(restrictions);
        case adSchemaPrimaryKeys: return primaryKeysRowset(restrictions);
        case adSchemaForeignKeys: return foreignKeysRowset(restrictions);
        default:
            throw ProviderError(adErrFeatureNotAvailable, u"The provider does not support this schema rowset.", SOURCE);
        }
    });
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::catalogs(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaCatalogs);
    if (connection_->infoU32(SQL_CATALOG_USAGE).value_or(0) == 0) return out;
    OdbcStatement s(*connection_);
    const std::u16string all = u"%", none;
    s.tables(&all, &none, &none, nullptr);
    std::set<std::u16string> seen;
    while (s.fetch()) {
        auto name = CatText(s, 1);
        if (!name || name->empty() || !Matches(Restriction(r, 0), name) || !seen.insert(*name).second) continue;
        out->addRow({Value::ofText(*name)});
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::schemata(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaSchemata);
    if (!hasSchemas()) return out;
    OdbcStatement s(*connection_);
    const std::u16string all = u"%", none;
    s.tables(&none, &all, &none, nullptr);
    // An ODBC schema list leaves the catalog null: its schemas are those of
    // the current catalog.
    const std::optional<std::u16string> current = currentCatalog();
    std::set<std::pair<std::u16string, std::u16string>> seen;
    while (s.fetch()) {
        auto catalog = CatText(s, 1);
        auto schema = CatText(s, 2);
        if (!schema || schema->empty()) continue;
        if (!catalog || catalog->empty()) catalog = current;
        if (!Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), schema)) continue;
        if (!seen.insert({catalog.value_or(u""), *schema}).second) continue;
        out->addRow({TextOrNull(catalog), Value::ofText(*schema)});
    }
    return out;
}

std::vector<TableName> OdbcDataSource::listTables(const std::u16string* catalog, const std::u16string* schema,
                                                  const std::u16string* table)
{
    OdbcStatement s(*connection_);
    const std::u16string schemaPattern = pattern(schema), tablePattern = pattern(table);
    const std::u16string types = u"TABLE";
    s.tables(catalog, hasSchemas() ? &schemaPattern : nullptr, &tablePattern, &types);
    std::vector<TableName> out;
    while (s.fetch()) {
        TableName t{CatText(s, 1), CatText(s, 2), CatText(s, 3)};
        if (!t.name || !Matches(catalog, t.catalog) || !Matches(schema, t.schema) || !Matches(table, t.name)) continue;
        out.push_back(std::move(t));
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::tablesRowset(std::span<const Value> r)
{
    auto s = std::make_unique<OdbcStatement>(*connection_);
    const std::u16string schemaPattern = pattern(Restriction(r, 1)), tablePattern = pattern(Restriction(r, 2));
    const std::u16string* typeAsked = Restriction(r, 3);
    const std::u16string views = u"VIEW,MATVIEW";
    const bool viewsAsked = typeAsked && EqualsNoCase(*typeAsked, u"VIEW");
    s->tables(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &tablePattern,
              viewsAsked ? &views : typeAsked);
    return std::make_unique<TablesStream>(connection_, std::move(s), r);
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::columnsRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaColumns);
    OdbcStatement s(*connection_);
    const std::u16string schemaPattern = pattern(Restriction(r, 1)), tablePattern = pattern(Restriction(r, 2)),
                         columnPattern = pattern(Restriction(r, 3));
    s.columnsOf(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &tablePattern, &columnPattern);
    while (s.fetch()) {
        auto catalog = CatText(s, 1), schema = CatText(s, 2), table = CatText(s, 3), column = CatText(s, 4);
        if (!Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), schema) ||
            !Matches(Restriction(r, 2), table) || !Matches(Restriction(r, 3), column))
            continue;
        const auto sqlType = static_cast<SQLSMALLINT>(CatInt(s, 5).value_or(SQL_VARCHAR));
        const auto typeName = CatText(s, 6).value_or(u"");
        const bool isUnsigned = typeName.find(u"unsigned") != std::u16string::npos ||
                                typeName.find(u"UNSIGNED") != std::u16string::npos;
        const auto size = CatInt(s, 7);
        const auto digits = CatInt(s, 9);
        const auto nullable = CatInt(s, 11).value_or(SQL_NULLABLE_UNKNOWN);
        const auto defaultText = CatText(s, 13);
        const auto octets = CatInt(s, 16);
        std::vector<Value> row(28, Value::null());
        row[0] = TextOrNull(catalog);
        row[1] = TextOrNull(schema);
        row[2] = TextOrNull(table);
        row[3] = TextOrNull(column);
        row[6] = IntOrNull(CatInt(s, 17));
        row[7] = Value::ofBool(defaultText.has_value());
        row[8] = TextOrNull(defaultText);
        row[9] = Value::ofInt(ColumnFlags(sqlType, static_cast<SQLULEN>(std::max<int64_t>(size.value_or(0), 0)),
                                          static_cast<SQLSMALLINT>(nullable)));
        row[10] = Value::ofBool(nullable != SQL_NO_NULLS);
        row[11] = Value::ofInt(DbTypeFromSqlType(sqlType, isUnsigned));
        if (IsCharOrBinary(sqlType)) {
            row[13] = IntOrNull(size);
            row[14] = octets ? IntOrNull(octets) : IntOrNull(CatInt(s, 8));
        } else if (IsExactNumeric(sqlType)) {
            row[15] = IntOrNull(size);
            if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) row[16] = IntOrNull(digits);
        } else if (IsDateTime(sqlType)) {
            row[17] = IntOrNull(digits);
        }
        row[27] = TextOrNull(CatText(s, 12));
        out->addRow(std::move(row));
    }
    dbprov::PutInSchemaOrder(adSchemaColumns, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::proceduresRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaProcedures);
    OdbcStatement s(*connection_);
    const std::u16string schemaPattern = pattern(Restriction(r, 1)), procPattern = pattern(Restriction(r, 2));
    s.procedures(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &procPattern);
    // Some drivers name the catalog of their tables but not of their procedures.
    const std::optional<std::u16string> current = currentCatalog();
    while (s.fetch()) {
        auto catalog = CatText(s, 1), schema = CatText(s, 2), name = CatText(s, 3);
        if (!catalog || catalog->empty()) catalog = current;
        if (!Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), schema) ||
            !Matches(Restriction(r, 2), name))
            continue;
        const int64_t type = CatInt(s, 8).value_or(SQL_PT_UNKNOWN) + 1;  // DB_PT_* numbering
        if (r.size() > 3 && r[3].kind == Value::Kind::Int && r[3].i != type) continue;
        out->addRow(MovedRow(TextOrNull(std::move(catalog)), TextOrNull(std::move(schema)),
                             TextOrNull(std::move(name)), Value::ofInt(type), Value::null(),
                             TextOrNull(CatText(s, 7))));
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::procedureColumnsRowset(SchemaEnum schema, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(schema);
    const bool parameters = schema == adSchemaProcedureParameters;
    // Some drivers answer only for one exact procedure at a time.
    std::vector<TableName> procs;
    {
        OdbcStatement s(*connection_);
        const std::u16string schemaPattern = pattern(Restriction(r, 1)), procPattern = pattern(Restriction(r, 2));
        s.procedures(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &procPattern);
        std::set<std::tuple<std::u16string, std::u16string, std::u16string>> seen;
        // Some drivers name the catalog of their tables but not of their procedures.
        const std::optional<std::u16string> current = currentCatalog();
        while (s.fetch()) {
            TableName t{CatText(s, 1), CatText(s, 2), CatText(s, 3)};
            const std::optional<std::u16string> catalog = t.catalog && !t.catalog->empty() ? t.catalog : current;
            if (!t.name || !Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), t.schema) ||
                !Matches(Restriction(r, 2), t.name))
                continue;
            if (seen.insert({t.catalog.value_or(u""), t.schema.value_or(u""), *t.name}).second) procs.push_back(t);
        }
    }
    const std::u16string escape = connection_->infoText(SQL_SEARCH_PATTERN_ESCAPE);
    for (const auto& proc : procs) {
        OdbcStatement s(*connection_);
        const std::u16string procPattern = EscapeSearchPattern(*proc.name, escape);
        std::u16string schemaPattern;
        if (proc.schema) schemaPattern = EscapeSearchPattern(*proc.schema, escape);
        s.procedureColumns(proc.catalog ? &*proc.catalog : nullptr, proc.schema ? &schemaPattern : nullptr,
                           &procPattern, nullptr);
        int64_t resultOrdinal = 0;
        while (s.fetch()) {
            auto catalog = CatText(s, 1), schemaName = CatText(s, 2), name = CatText(s, 3), column = CatText(s, 4);
            if (!Matches(&*proc.name, name) || !Matches(Restriction(r, 3), column)) continue;
            const int64_t columnType = CatInt(s, 5).value_or(SQL_PARAM_TYPE_UNKNOWN);
            if (parameters == (columnType == SQL_RESULT_COL) || columnType == SQL_PARAM_TYPE_UNKNOWN) continue;
            const auto sqlType = static_cast<SQLSMALLINT>(CatInt(s, 6).value_or(SQL_VARCHAR));
            const auto size = CatInt(s, 8);
            const auto digits = CatInt(s, 10);
            const auto nullable = CatInt(s, 12).value_or(SQL_NULLABLE_UNKNOWN);
            const auto octets = CatInt(s, 17);
            const auto ordinal = CatInt(s, 18);
            std::vector<Value> row(out->columns().size(), Value::null());
            row[0] = TextOrNull(catalog);
            row[1] = TextOrNull(schemaName);
            row[2] = TextOrNull(name);
            row[3] = TextOrNull(column);
            const Value length = IsCharOrBinary(sqlType) ? IntOrNull(size) : Value::null();
            const Value octetLength = IsCharOrBinary(sqlType) ? (octets ? IntOrNull(octets) : IntOrNull(CatInt(s, 9))) : Value::null();
            const Value precision = IsExactNumeric(sqlType) ? IntOrNull(size) : Value::null();
            const Value scale = sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC ? IntOrNull(digits) : Value::null();
            if (parameters) {
                static constexpr int64_t TYPES[] = {0, 1, 2, 0, 3, 4};  // by COLUMN_TYPE
                const auto defaultText = CatText(s, 14);
                row[4] = Value::ofInt(columnType == SQL_RETURN_VALUE ? 0 : ordinal.value_or(0));
                row[5] = Value::ofInt(TYPES[std::clamp<int64_t>(columnType, 0, 5)]);
                row[6] = Value::ofBool(defaultText.has_value());
                row[7] = TextOrNull(defaultText);
                row[8] = Value::ofBool(nullable != SQL_NO_NULLS);
                row[9] = Value::ofInt(DbTypeFromSqlType(sqlType, false));
                row[10] = length;
                row[11] = octetLength;
                row[12] = precision;
                row[13] = scale;
                row[14] = TextOrNull(CatText(s, 13));
                row[15] = TextOrNull(CatText(s, 7));
                row[16] = TextOrNull(CatText(s, 7));
            } else {
                // Drivers count the parameters too; a result column's ordinal is its place in the rowset.
                row[6] = Value::ofInt(1);
                row[7] = Value::ofInt(++resultOrdinal);
                row[8] = Value::ofBool(nullable != SQL_NO_NULLS);
                row[9] = Value::ofInt(DbTypeFromSqlType(sqlType, false));
                row[11] = length;
                row[12] = octetLength;
                row[13] = precision;
                row[14] = scale;
                row[15] = TextOrNull(CatText(s, 13));
            }
            out->addRow(std::move(row));
        }
    }
    dbprov::PutInSchemaOrder(schema, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::indexesRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaIndexes);
    // Restrictions: catalog, schema, index name, type, table name. The rows
    // of one table; how many were added.
    const auto addIndexesOf = [&](const TableName& t) -> size_t {
        const std::u16string* catalog = t.catalog ? &*t.catalog : nullptr;
        const std::u16string* schema = t.schema ? &*t.schema : nullptr;
        OdbcStatement s(*connection_);
        s.statistics(catalog, schema, *t.name);
        struct Row {
            std::vector<Value> values;
            std::u16string index, column;
        };
        std::vector<Row> rows;
        while (s.fetch()) {
            const int64_t type = CatInt(s, 7).value_or(SQL_TABLE_STAT);
            if (type == SQL_TABLE_STAT) continue;
            auto indexName = CatText(s, 6);
            if (!Matches(Restriction(r, 2), indexName)) continue;
            const int64_t oledbType = type == SQL_INDEX_HASHED ? 2 : type == SQL_INDEX_OTHER ? 4 : 1;
            if (r.size() > 3 && r[3].kind == Value::Kind::Int && r[3].i != oledbType) continue;
            const auto order = CatText(s, 10);
            std::vector<Value> row(out->columns().size(), Value::null());
            // The table as the driver names it, else as asked.
            row[0] = TextOrNull(CatText(s, 1) ? CatText(s, 1) : t.catalog);
            row[1] = TextOrNull(CatText(s, 2) ? CatText(s, 2) : t.schema);
            row[2] = TextOrNull(CatText(s, 3) ? CatText(s, 3) : t.name);
            row[3] = row[0];
            row[4] = TextOrNull(CatText(s, 5) ? CatText(s, 5) : t.schema);
            row[5] = TextOrNull(indexName);
            row[7] = Value::ofBool(CatInt(s, 4).value_or(1) == 0);
            row[8] = Value::ofBool(type == SQL_INDEX_CLUSTERED);
            row[9] = Value::ofInt(oledbType);
            row[16] = IntOrNull(CatInt(s, 8));
            row[17] = TextOrNull(CatText(s, 9));
            row[20] = order ? Value::ofInt(*order == u"D" ? 2 : 1) : Value::null();
            row[21] = IntOrNull(CatInt(s, 11));
            row[22] = IntOrNull(CatInt(s, 12));
            row[23] = TextOrNull(CatText(s, 13));
            rows.push_back({std::move(row), indexName.value_or(u""), CatText(s, 9).value_or(u"")});
        }
        // The primary key's index: named as the key, or else the unique index
        // over exactly the key's columns. Only a unique index can be it.
        std::optional<std::u16string> pkName;
        std::vector<std::u16string> pkColumns;
        if (std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.values[7].i != 0; })) {
            OdbcStatement pk(*connection_);
            pk.primaryKeys(catalog, schema, *t.name);
            while (pk.fetch()) {
                if (auto n = CatText(pk, 6)) pkName = n;
                if (auto c = CatText(pk, 4)) pkColumns.push_back(*c);
            }
        }
        auto isPrimary = [&](const std::u16string& index) {
            if (pkName && !pkName->empty()) return *pkName == index;
            if (pkColumns.empty()) return false;
            std::vector<std::u16string> cols;
            bool unique = true;
            for (const auto& row : rows)
                if (row.index == index) {
                    cols.push_back(row.column);
                    unique = unique && row.values[7].i != 0;
                }
            auto sortedKey = pkColumns;
            std::sort(cols.begin(), cols.end());
            std::sort(sortedKey.begin(), sortedKey.end());
            return unique && cols == sortedKey;
        };
        // Every flag first: isPrimary reads the rows that are then moved out.
        std::vector<bool> primary;
        for (const auto& row : rows) primary.push_back(isPrimary(row.index));
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].values[6] = Value::ofBool(primary[i]);
            out->addRow(std::move(rows[i].values));
        }
        return rows.size();
    };
    // A table named in full is asked for at once; the listing, which finds
    // names the driver spells otherwise, only when that finds nothing.
    const std::u16string* table = Restriction(r, 4);
    if (table && (Restriction(r, 1) || !hasSchemas()) &&
        addIndexesOf({RestrictionText(r, 0), RestrictionText(r, 1), *table}) != 0) {
        dbprov::PutInSchemaOrder(adSchemaIndexes, *out);
        return out;
    }
    for (const auto& t : listTables(Restriction(r, 0), Restriction(r, 1), table)) addIndexesOf(t);
    dbprov::PutInSchemaOrder(adSchemaIndexes, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::primaryKeysRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaPrimaryKeys);
    for (const auto& t : listTables(Restriction(r, 0), Restriction(r, 1), Restriction(r, 2))) {
        OdbcStatement s(*connection_);
        s.primaryKeys(t.catalog ? &*t.catalog : nullptr, t.schema ? &*t.schema : nullptr, *t.name);
        while (s.fetch()) {
            out->addRow({TextOrNull(t.catalog), TextOrNull(t.schema), TextOrNull(t.name), TextOrNull(CatText(s, 4)),
                         Value::null(), Value::null(), IntOrNull(CatInt(s, 5)), TextOrNull(CatText(s, 6))});
        }
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::foreignKeysRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaForeignKeys);
    auto ruleText = [](std::optional<int64_t> rule) -> Value {
        if (!rule) return Value::null();
        switch (*rule) {
        case SQL_CASCADE: return Value::ofText(u"CASCADE");
        case SQL_SET_NULL: return Value::ofText(u"SET NULL");
        case SQL_SET_DEFAULT: return Value::ofText(u"SET DEFAULT");
        default: return Value::ofText(u"NO ACTION");  // restrict and no action
        }
    };
    auto deferrability = [](std::optional<int64_t> d) -> Value {
        if (!d) return Value::null();
        switch (*d) {
        case SQL_INITIALLY_DEFERRED: return Value::ofInt(1);
        case SQL_INITIALLY_IMMEDIATE: return Value::ofInt(2);
        default: return Value::ofInt(3);
        }
    };
    // Drivers need one named table: walk the primary-key side when it is
    // restricted, else every table of the foreign-key side.
    const bool byPrimary = Restriction(r, 2) != nullptr;
    const auto tables = byPrimary ? listTables(Restriction(r, 0), Restriction(r, 1), Restriction(r, 2))
                                  : listTables(Restriction(r, 3), Restriction(r, 4), Restriction(r, 5));
    for (const auto& t : tables) {
        OdbcStatement s(*connection_);
        const std::u16string* catalog = t.catalog ? &*t.catalog : nullptr;
        const std::u16string* schema = t.schema ? &*t.schema : nullptr;
        if (byPrimary) s.foreignKeys(catalog, schema, &*t.name, nullptr, nullptr, nullptr);
        else s.foreignKeys(nullptr, nullptr, nullptr, catalog, schema, &*t.name);
        while (s.fetch()) {
            auto pkCatalog = CatText(s, 1), pkSchema = CatText(s, 2), pkTable = CatText(s, 3);
            auto fkCatalog = CatText(s, 5), fkSchema = CatText(s, 6), fkTable = CatText(s, 7);
            if (!Matches(Restriction(r, 0), pkCatalog) || !Matches(Restriction(r, 1), pkSchema) ||
                !Matches(Restriction(r, 2), pkTable) || !Matches(Restriction(r, 3), fkCatalog) ||
                !Matches(Restriction(r, 4), fkSchema) || !Matches(Restriction(r, 5), fkTable))
                continue;
            out->addRow({TextOrNull(pkCatalog), TextOrNull(pkSchema), TextOrNull(pkTable), TextOrNull(CatText(s, 4)),
                         Value::null(), Value::null(), TextOrNull(fkCatalog), TextOrNull(fkSchema), TextOrNull(fkTable),
                         TextOrNull(CatText(s, 8)), Value::null(), Value::null(), IntOrNull(CatInt(s, 9)),
                         ruleText(CatInt(s, 10)), ruleText(CatInt(s, 11)), TextOrNull(CatText(s, 13)),
                         TextOrNull(CatText(s, 12)), deferrability(CatInt(s, 14))});
        }
    }
    dbprov::PutInSchemaOrder(adSchemaForeignKeys, *out);
    return out;
}

const dbprov::ProviderRegistrar g_registrar({u"MSDASQL", u"MSDASQL.1", u"OLE DB provider for ODBC data sources",
                                             [] { return std::make_unique<OdbcDataSource>(); }});

}  // namespace

}  // namespace msdasql
