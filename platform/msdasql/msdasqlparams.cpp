// Parameter binding: directions, the types outputs are read as, input
// values for the driver, output values, and procedure names for the call escape.
#include <algorithm>

#include "msdasql/msdasqlprovider.h"
#include "com/bstr.h"
#include "com/guid.h"
#include "com/oleauto.h"
#include "tamlib/strconv.h"

namespace msdasql::provider {

// Translates parameters between OLE DB and ODBC: directions, described types, values going in and
// values coming back. A command sets a marker's direction first, then calls SetKindForType if the
// marker has a description, then SetInput if it carries a value. After the driver has run,
// OutputValue reads the same OdbcParamValue, so the kind and SQL type left there decide how the
// result is read. The functions keep no state of their own.
SQLSMALLINT OdbcIoType(ParameterDirectionEnum d)
{
    switch (d) {
    case adParamOutput: return SQL_PARAM_OUTPUT;
    case adParamInputOutput: return SQL_PARAM_INPUT_OUTPUT;
    case adParamReturnValue: return SQL_PARAM_OUTPUT;
    default: return SQL_PARAM_INPUT;
    }
}

// Not a full inverse of OdbcIoType: a return value and an output both bind as SQL_PARAM_OUTPUT,
// and only the catalog's column type tells them apart.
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
    // Exact numbers travel as text, since a double would lose digits; SQL_NUMERIC is the mark by
    // which OutputValue turns the text back into a Decimal.
    case adNumeric: case adDecimal: case adCurrency: case adVarNumeric:
        p.kind = OdbcValueKind::Text;
        p.sqlType = SQL_NUMERIC;
        // A described size of 10 stays 10; only an unknown one, 0, becomes 38, so the caller has
        // to set columnSize first.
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
    // A null sets nothing but the flag, so kind, SQL type and size stay as SetKindForType left
    // them.
    case Value::Kind::Null: p.isNull = true; break;
    case Value::Kind::Int: p.kind = OdbcValueKind::Int64; p.sqlType = SQL_BIGINT; p.intValue = v.i; break;
    case Value::Kind::Double: p.kind = OdbcValueKind::Double; p.sqlType = SQL_DOUBLE; p.doubleValue = v.d; break;
    case Value::Kind::Bool: p.kind = OdbcValueKind::Bit; p.sqlType = SQL_BIT; p.intValue = v.i != 0; break;
    case Value::Kind::Date:
        p.kind = OdbcValueKind::Timestamp;
        p.sqlType = SQL_TYPE_TIMESTAMP;
        p.timestamp = FromOleDate(v.d);
        // "yyyy-mm-dd hh:mm:ss" is 19 characters, and the point with three digits makes 23.
        p.columnSize = 23;
        p.decimalDigits = 3;
        break;
    case Value::Kind::Currency: {
        DECIMAL dec{};
        CY cy;
        // A currency is an integer count of ten-thousandths: 12345 means 1.2345. Hence four
        // decimals, and 19 digits for the largest 64-bit integer.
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
        // StringFromGUID2 counts the terminator: 39 for the 38 characters of a braced GUID, so 38
        // remain. It returns 0 on failure, and max turns the resulting -1 into an empty text
        // instead of a huge size.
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
        // A time alone is a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75.
        if (p.kind == OdbcValueKind::Time) return Value::ofDate((t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0);
        DATE value;
        if (!ToOleDate(t.year, t.month, t.day, t.hour, t.minute, t.second, value, t.fraction))
            return Value::ofText(IsoText(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction));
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
    // The bound is inclusive so that an empty part after a last dot is still seen: "dbo." yields
    // "dbo" and "".
    while (start <= name.size()) {
        size_t dot = name.find(u'.', start);
        if (dot == std::u16string_view::npos) dot = name.size();
        std::u16string_view part = name.substr(start, dot - start);
        // A leading digit or an empty part is not plain; the empty test comes first, so part[0]
        // exists when it is read. With " as the quote character, dbo.my proc becomes dbo."my
        // proc".
        const bool plain = !part.empty() && std::all_of(part.begin(), part.end(), [](char16_t c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                   c == u'$' || c >= 0x80;
        }) && !(part[0] >= u'0' && part[0] <= u'9');
        if (!out.empty()) out += u'.';
        // Only a single quote character can be doubled inside a name.
        if (plain || quote.size() != 1) {
            // With no usable quote character, a part that is not plain cannot be written, so the
            // call fails here instead of reaching the server.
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

}  // namespace msdasql::provider
