// One ODBC statement: execution, parameters, and a forward-only cursor over
// its results that fetches blocks of rows into bound column arrays.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "msdasql/odbcconnection.h"

namespace msdasql {

// How a column's values are fetched and read back.
enum class OdbcValueKind : uint8_t {
    Int64,
    UInt64,
    Double,
    Float,
    Bit,
    Text,  // characters, and numbers or ids read as their text
    Binary,
    Date,
    Time,  // read as its text (textValue), which keeps the fraction
    Timestamp,
};

struct OdbcColumn {
    std::u16string name;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    bool isUnsigned = false;
    bool isLong = false;  // read piecewise with SQLGetData
    OdbcValueKind kind = OdbcValueKind::Text;
};

// The OLE DB type code (the same numbers as ADO's DataTypeEnum) of an ODBC SQL type.
uint16_t DbTypeFromSqlType(SQLSMALLINT sqlType, bool isUnsigned);

struct OdbcParamInfo {
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

// One parameter value to bind; outputs come back in the same record.
struct OdbcParamValue {
    SQLSMALLINT ioType = SQL_PARAM_INPUT;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    OdbcValueKind kind = OdbcValueKind::Text;
    bool isNull = true;
    int64_t intValue = 0;  // Int64, UInt64 and Bit
    double doubleValue = 0;  // Double and Float
    std::u16string text;
    std::vector<uint8_t> bytes;
    SQL_TIMESTAMP_STRUCT timestamp{};  // Date, Time and Timestamp use its fields
};

class OdbcStatement {
public:
    explicit OdbcStatement(const OdbcConnection& connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    // Seconds; 0 is no limit. Drivers may ignore it.
    void setQueryTimeout(uint32_t seconds);
    uint32_t queryTimeout() const { return queryTimeout_; }

    void prepare(std::u16string_view sql);
    SQLSMALLINT paramCount();
    std::optional<OdbcParamInfo> describeParam(SQLUSMALLINT number);
    // Binds the values (kept by the caller until the statement is done with them).
    void bindParameters(std::vector<OdbcParamValue>& params);
    // Runs the prepared statement, or `sql` directly.
    void execute();
    void execDirect(std::u16string_view sql);
    // Safe to call from another thread while the statement runs.
    void cancel();
    bool cancelRequested() const { return cancelRequested_; }

    // The current result: columns (none for a statement without rows).
    const std::vector<OdbcColumn>& columns() const { return columns_; }
    bool hasRows() const { return !columns_.empty(); }
    // Rows affected by the current result, -1 when unknown.
    SQLLEN rowCount();
    // Steps to the next result; false when there is none. Output parameters
    // are complete once this has returned false.
    bool moreResults();
    void closeCursor();

    // Moves to the next row of the current result; false at the end.
    bool fetch();
    bool isNull(size_t column) const;
    int64_t int64Value(size_t column) const;
    uint64_t uint64Value(size_t column) const;
    double doubleValue(size_t column) const;
    bool bitValue(size_t column) const;
    std::u16string_view textValue(size_t column) const;
    // The text of a column of a narrow connection as the driver gave it (UTF-8).
    std::string_view utf8Value(size_t column) const;
    std::span<const uint8_t> bytesValue(size_t column) const;
    const SQL_DATE_STRUCT& dateValue(size_t column) const;
    const SQL_TIMESTAMP_STRUCT& timestampValue(size_t column) const;

    // Catalog functions: each makes its result the current one. A null
    // argument is passed as NULL; `pattern` arguments are searched as given.
    void tables(const std::u16string* catalog, const std::u16string* schema, const std::u16string* table,
                const std::u16string* types);
    void columnsOf(const std::u16string* catalog, const std::u16string* schema, const std::u16string* table,
                   const std::u16string* column);
    void procedures(const std::u16string* catalog, const std::u16string* schema, const std::u16string* procedure);
    void procedureColumns(const std::u16string* catalog, const std::u16string* schema,
                          const std::u16string* procedure, const std::u16string* column);
    void statistics(const std::u16string* catalog, const std::u16string* schema, const std::u16string& table);
    void primaryKeys(const std::u16string* catalog, const std::u16string* schema, const std::u16string& table);
    void foreignKeys(const std::u16string* pkCatalog, const std::u16string* pkSchema, const std::u16string* pkTable,
                     const std::u16string* fkCatalog, const std::u16string* fkSchema, const std::u16string* fkTable);

private:
    struct Buffer {
        SQLSMALLINT cType = 0;
        SQLLEN width = 0;  // bytes per row
        bool bound = false;
        std::vector<uint8_t> data;
        std::vector<SQLLEN> indicators;
        // The current value read with SQLGetData: unbound columns, and long
        // values that did not fit their bound buffer.
        bool spilled = false;
        std::vector<uint8_t> spill;
        SQLLEN spillLength = 0;
        mutable std::u16string converted;  // narrow text as UTF-16, reused
    };
    struct ParamBuffer {
        std::vector<uint8_t> data;
        SQLLEN indicator = 0;
    };

    [[noreturn]] void fail(const char* what) const;
    void check(SQLRETURN rc, const char* what) const;
    void describeResult();
    void readSpills();
    void readPiecewise(size_t column);
    // Moves the driver's cursor to the current row of the block, for
    // SQLGetData; false where the driver cannot.
    bool positionInBlock();
    // Whether the column is read as characters or bytes of any length.
    bool readsAsText(size_t column) const;
    const uint8_t* cell(size_t column) const;
    SQLLEN cellLength(size_t column) const;
    void storeParamOutputs();

    const OdbcConnection& connection_;
    OdbcHandle stmt_;
    bool wide_;
    std::vector<OdbcColumn> columns_;
    std::vector<Buffer> buffers_;
    SQLULEN blockRows_ = 1;
    SQLULEN fetched_ = 0;
    SQLULEN position_ = 0;
    bool atEnd_ = true;
    bool overflowed_ = false;  // the current block may hold values cut short
    std::vector<OdbcParamValue>* params_ = nullptr;
    uint32_t queryTimeout_ = 0;
    std::atomic<bool> cancelRequested_{false};
    std::vector<ParamBuffer> paramBuffers_;
};

// A search pattern for an exact name for catalog functions that take
// patterns: "_" and "%" escaped, the escape character itself matched as any
// one character, so the rows must be compared back with the name.
std::u16string EscapeSearchPattern(std::u16string_view name, std::u16string_view escape);

}  // namespace msdasql
