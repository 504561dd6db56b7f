// What the parts of the MSDASQL provider share: failures as provider errors,
// ODBC values as OLE DB values, the readers of catalog results, one
// execution's statement, parameter binding and the data source object.
// Internal to platform/msdasql.
#pragma once

#include <optional>
#include <span>

#include "adodb/provider.h"
#include "msdasql/odbcconnectstring.h"
#include "msdasql/odbcstatement.h"
#include "tamlib/strconv.h"

namespace msdasql::provider {

using dbprov::Cell;
using dbprov::ColumnInfo;
using dbprov::ErrorRecord;
using dbprov::ProviderError;
using dbprov::Value;
using TamLib500::EqualsNoCase;

constexpr const char16_t* SOURCE = u"MSDASQL";

// A provider error with hr and one record per ODBC diagnostic of failure.
ProviderError ToProviderError(const OdbcFailure& failure, HRESULT hr);

// What a failed statement call means: a cancel, a time-out, or `otherwise`.
// Servers that enforce the time-out themselves report it as a cancelled query
// (57014).
HRESULT StatementFailure(const OdbcFailure& failure, const OdbcStatement& statement, HRESULT otherwise);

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

bool IsLongType(SQLSMALLINT t);
bool IsCharOrBinary(SQLSMALLINT t);
bool IsExactNumeric(SQLSMALLINT t);
bool IsDateTime(SQLSMALLINT t);

// The DATE of an ODBC date and time, `fraction` in nanoseconds; false outside
// DATE's range.
bool ToOleDate(int year, int month, int day, int hour, int minute, int second, DATE& out, SQLUINTEGER fraction = 0);

// DATE as an ODBC timestamp; throws ProviderError outside the provider's range.
SQL_TIMESTAMP_STRUCT FromOleDate(DATE value);

// A date that DATE cannot hold stays readable as its ISO text, with every
// digit of the fraction (nanoseconds) that is not a trailing zero.
std::u16string IsoText(int year, int month, int day, int hour, int minute, int second, SQLUINTEGER fraction = 0);

// A number's text as DECIMAL; false when it is no number or too large.
bool ToDecimal(std::u16string_view text, DECIMAL& out);

// DECIMAL as text; throws ProviderError when it cannot be written.
std::u16string DecimalText(const DECIMAL& value);

// A GUID written with or without braces.
bool ToGuid(std::u16string_view text, GUID& out);

// DBCOLUMNFLAGS_* of a column of ODBC type sqlType.
uint32_t ColumnFlags(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT nullable);

// A catalog result's column (1-based) as text or number; none when null or
// of another kind.
std::optional<std::u16string> CatText(const OdbcStatement& s, size_t ordinal);
std::optional<int64_t> CatInt(const OdbcStatement& s, size_t ordinal);

// Providers may read restrictions loosely (patterns, case folding): keep only
// rows that match every given restriction, ignoring case.
bool Matches(const std::u16string* wanted, const std::optional<std::u16string>& actual);

struct TableName {
    std::optional<std::u16string> catalog, schema, name;
};

// Drivers list the columns of every overload of a routine one after the
// other, under one name. Fed the rows of SQLProcedureColumns for one name in
// order, says whether a row still belongs to the overload listed first: a
// second return value, a parameter whose ordinal does not pass the one before
// it, or a parameter after a result column begins the next overload.
class FirstOverload {
public:
    bool takes(int64_t columnType, int64_t ordinal);

private:
    bool ended_ = false, returned_ = false, results_ = false;
    int64_t lastParameter_ = -1, lastResult_ = 0;
};

// One execution: the statement and the parameter values bound to it.
struct Execution {
    std::shared_ptr<OdbcConnection> connection;
    OdbcStatement statement;
    std::vector<OdbcParamValue> params;
    explicit Execution(std::shared_ptr<OdbcConnection> c) : connection(std::move(c)), statement(*connection) {}
};

// The rows of an execution's current result.
std::unique_ptr<dbprov::RowStream> OpenRowStream(std::shared_ptr<Execution> execution);

// SQL_PARAM_* for a parameter direction, and back from a procedure column's type.
SQLSMALLINT OdbcIoType(ParameterDirectionEnum d);
ParameterDirectionEnum DirectionFromColumnType(int64_t columnType);

// The value kind and SQL type an output of OLE DB type `type` is read as.
void SetKindForType(OdbcParamValue& p, DataTypeEnum type, bool wide);

// One input value for the driver; its SQL type follows the value.
void SetInput(OdbcParamValue& p, const Value& v, bool wide);

// The value an output parameter came back with.
Value OutputValue(const OdbcParamValue& p);

// A stored procedure's name for the call escape: plain parts as they are,
// every other part quoted, so that the name can never change the statement.
std::u16string ProcedureNameForCall(std::u16string_view name, std::u16string_view quote);

// The data source over one ODBC connection; its schema rowsets live in
// msdasqlcatalog.cpp.
class OdbcDataSource final : public dbprov::DataSource {
public:
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys& keys) override;

    void open(const dbprov::ConnectionKeys& keys) override;

    void close() override;
    bool isOpen() const override;
    bool waitsOnServer() const override { return true; }

    std::vector<dbprov::Property> dataSourceProperties() override;

    std::vector<dbprov::LiteralInfo> literalInfo() override;

    std::unique_ptr<dbprov::Command> createCommand() override;

    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum schema, std::span<const Value> restrictions) override;

    // A connection attempt is bounded by its login timeout; there is nothing
    // running on this object to interrupt.
    void cancel() override;

private:
    const std::shared_ptr<OdbcConnection>& requireOpenPtr() const;
    const OdbcConnection& requireOpen() const;

    // ODBC's SQL_CU_* bits as OLE DB's DBPROPVAL_CU_* bits.
    static int64_t UsageBits(uint32_t odbc);

    // DBPROPVAL_SQL_* from the driver's ODBC and SQL-92 conformance.
    static int64_t SqlSupport(const OdbcConnection& c);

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
    std::u16string pattern(const std::u16string* name) const;
    bool hasSchemas() const;
    // The catalog of the connection, for rows a driver leaves without one;
    // none on a source without catalogs.
    std::optional<std::u16string> currentCatalog() const;

    std::shared_ptr<OdbcConnection> connection_;
    std::u16string dataSourceKey_;
};

}  // namespace msdasql::provider
