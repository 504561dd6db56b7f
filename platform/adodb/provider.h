// The provider interface: what a data provider (the SQLite engine, the ODBC
// bridge, a test double) implements for the ADO object model and its client
// cursor engine.
//
// Contract
// - A provider registers a ProviderInfo (name such as "SQLite", program id such
//   as "SQLite.1", description, factory) with RegisterProvider, usually from a
//   static ProviderRegistrar in its own .cpp. FindProvider matches the name or
//   the program id, ignoring case. Tests may register further providers under
//   other names; a later registration of a name replaces the earlier one.
// - The factory makes a closed DataSource. Before open, initProperties(keys)
//   lists the initialisation properties a closed ADO Connection shows, with
//   values taken from the parsed connection-string keys. open(keys) connects;
//   the keys are the connection string's (Provider already set apart), with
//   "User ID"/"Password" of Connection.Open and init properties the caller set
//   merged in by name, and Connection.Mode as "Mode" ("Read", "Write",
//   "ReadWrite") unless the string names one. After open, dataSourceProperties() and literalInfo()
//   answer; createCommand() and openSchema() work until close(). The layer
//   builds DBINFOLITERALS from literalInfo() itself; openSchema() is never
//   asked for it.
// - A Command runs text or a stored procedure. For adCmdTable the ADO layer
//   builds quoted SQL itself, so providers only ever see CommandKind::Text and
//   CommandKind::StoredProc. describeParameters() reports what the engine knows
//   of the markers (may be empty); execute() binds the caller's values (one per
//   marker, by position, Value::Kind::Empty meaning "default"/unbound output).
// - A RowStream is one forward-only reader over the results of one execution
//   or schema rowset. columns() describes the current result (empty: the
//   result returns no rows; rowsAffected() then tells how many it changed).
//   next() steps to the next row (false at the end). cell(i, out) views the
//   current row's column i in any order and as often as asked; what the view
//   points at stays valid until the next call of next(), nextResult() or the
//   destructor. nextResult() skips what is left and steps to the next result
//   of a batch (false when none is left). A cell carries its own kind (engines
//   may be dynamically typed); providers give the kind matching the column's
//   type wherever the engine allows it.
// - cancel() on DataSource, Command and RowStream may be called from any thread
//   while another thread is inside open/execute/next; the interrupted call
//   throws ProviderError. Every other member is called by one thread at a time.
// - Failures throw ProviderError: an HRESULT plus one ErrorRecord per engine
//   diagnostic. No record may carry a connection string or a password.
// - Records and chapters: a stream whose provider exposes rows as records
//   answers rowRecord() for the current row; a column of type adChapter is
//   opened with openChapter(i) for the current row.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adodb/adoenums.h"
#include "com/comtypes.h"

namespace dbprov {

// ---- errors -----------------------------------------------------------------

// OLE DB failures that providers and the layer report.
constexpr HRESULT DB_E_ERRORSINCOMMAND = MakeHResult(0x80040E14);
constexpr HRESULT DB_E_ABORTLIMITREACHED = MakeHResult(0x80040E31);  // a time-out
constexpr HRESULT DB_E_NOTABLE = MakeHResult(0x80040E37);
constexpr HRESULT DB_E_CANCELED = MakeHResult(0x80040E4E);
constexpr HRESULT DB_SEC_E_AUTH_FAILED = MakeHResult(0x80040E4D);
constexpr HRESULT DB_SEC_E_PERMISSIONDENIED = MakeHResult(0x80040E09);
constexpr HRESULT DB_E_PARAMNOTOPTIONAL = MakeHResult(0x80040E10);  // a parameter without a value
constexpr HRESULT DB_E_INTEGRITYVIOLATION = MakeHResult(0x80040E2F);

struct ErrorRecord {
    HRESULT hr = E_FAIL;
    std::u16string description;
    std::u16string source;    // the provider's name, e.g. u"SQLite"
    std::u16string sqlState;  // five characters, or empty
    int32_t nativeError = 0;
};

class ProviderError : public std::exception {
public:
    ProviderError(HRESULT hr, std::vector<ErrorRecord> records)
        : hr_(hr), records_(std::move(records)) {}
    // One record with the given description, source and optional SQLState.
    ProviderError(HRESULT hr, std::u16string description, std::u16string source,
                  std::u16string sqlState = {}, int32_t nativeError = 0);
    HRESULT hr() const noexcept { return hr_; }
    const std::vector<ErrorRecord>& records() const noexcept { return records_; }
    const char* what() const noexcept override { return "provider error"; }

private:
    HRESULT hr_;
    std::vector<ErrorRecord> records_;
};

// ---- values -----------------------------------------------------------------

// A non-owning view of one cell of the current row.
struct Cell {
    enum class Kind : uint8_t {
        Null,
        Int,       // i (signed; an unsigned 64-bit column keeps its bit pattern)
        Double,    // d
        Bool,      // i: 0 false, anything else true
        Date,      // d: days since 30 Dec 1899, time as the fraction
        Currency,  // i: the value times 10000
        Decimal,   // dec
        Guid,      // guid
        Text8,     // p/n: UTF-8 bytes, n bytes, not necessarily terminated
        Text16,    // p/n: UTF-16, n code units, not necessarily terminated
        Bytes,     // p/n: n bytes
        Chapter,   // i: the provider's chapter id; open it with openChapter
    };
    Kind kind = Kind::Null;
    union {
        int64_t i;
        double d;
        DECIMAL dec;
        GUID guid;
        struct {
            const void* p;
            size_t n;
        } s;
    };
    Cell() : i(0) {}
    void setNull() { kind = Kind::Null; }
    void setInt(int64_t v) { kind = Kind::Int; i = v; }
    void setDouble(double v) { kind = Kind::Double; d = v; }
    void setBool(bool v) { kind = Kind::Bool; i = v ? 1 : 0; }
    void setDate(double v) { kind = Kind::Date; d = v; }
    void setText8(const char* p, size_t n) { kind = Kind::Text8; s = {p, n}; }
    void setText16(const char16_t* p, size_t n) { kind = Kind::Text16; s = {p, n}; }
    void setBytes(const void* p, size_t n) { kind = Kind::Bytes; s = {p, n}; }
};

// An owning value: parameter values, restrictions, property values and rows of
// in-memory rowsets. Kind::Empty means "no value given" (VT_EMPTY).
struct Value {
    enum class Kind : uint8_t { Empty, Null, Int, Double, Bool, Date, Currency, Decimal, Guid, Text, Bytes };
    Kind kind = Kind::Empty;
    int64_t i = 0;
    double d = 0;
    DECIMAL dec{};
    GUID guid{};
    std::u16string text;
    std::vector<uint8_t> bytes;

    static Value null() { Value v; v.kind = Kind::Null; return v; }
    static Value ofInt(int64_t x) { Value v; v.kind = Kind::Int; v.i = x; return v; }
    static Value ofDouble(double x) { Value v; v.kind = Kind::Double; v.d = x; return v; }
    static Value ofBool(bool x) { Value v; v.kind = Kind::Bool; v.i = x ? 1 : 0; return v; }
    static Value ofDate(double x) { Value v; v.kind = Kind::Date; v.d = x; return v; }
    static Value ofText(std::u16string x) { Value v; v.kind = Kind::Text; v.text = std::move(x); return v; }
    bool isEmpty() const { return kind == Kind::Empty; }
    // The view of this value as a cell (texts as Text16), valid while it lives.
    Cell asCell() const;
};

// ---- metadata ---------------------------------------------------------------

struct ColumnInfo {
    std::u16string name;
    DataTypeEnum type = adEmpty;
    int64_t definedSize = 0;  // characters for texts, bytes otherwise; ~0 unknown long
    uint8_t precision = 0;
    int8_t scale = 0;
    uint32_t flags = 0;  // DBCOLUMNFLAGS_*: ISNULLABLE 0x20, MAYBENULL 0x40, ISLONG 0x80, ...
};

struct Property {
    std::u16string name;   // e.g. u"DBMS Name", u"Data Source"
    Value value;           // Kind::Empty when not set
    int32_t attributes = 0;
};

struct ParameterInfo {
    std::u16string name;  // may be empty
    DataTypeEnum type = adEmpty;
    ParameterDirectionEnum direction = adParamInput;
    int64_t size = 0;
    uint8_t precision = 0;
    int8_t scale = 0;
    int32_t attributes = 0;  // ParameterAttributesEnum
};

// One row of DBINFOLITERALS.
struct LiteralInfo {
    std::u16string name;  // "QUOTE", "QUOTE_SUFFIX", "CATALOG_SEPARATOR", ...
    std::u16string value;
    std::u16string invalidChars;
    std::u16string invalidStartingChars;
    int32_t literal = 0;  // the DBLITERAL number
    bool supported = true;
    uint32_t maxLen = 0;
};

// A connection string split into keys, in the order given (a later duplicate
// wins on lookup). Keys compare without case; values are unquoted.
struct ConnectionKeys {
    std::vector<std::pair<std::u16string, std::u16string>> items;
    const std::u16string* find(std::u16string_view key) const;
    void set(std::u16string_view key, std::u16string value);
    void erase(std::u16string_view key);
};

// ---- streams ----------------------------------------------------------------

class RowStream;

// A row exposed as a record (RecordType, its own fields, its children). The
// static cursor keeps it with its row, so fields() and children() may be asked
// again; each call gives a new stream.
class RowRecord {
public:
    virtual ~RowRecord() = default;
    virtual RecordTypeEnum recordType() = 0;
    // The record's fields as a stream positioned before its single row.
    virtual std::unique_ptr<RowStream> fields() = 0;
    // The children of a collection record (nullptr for a simple record).
    virtual std::unique_ptr<RowStream> children() = 0;
};

class RowStream {
public:
    virtual ~RowStream() = default;
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    virtual bool next() = 0;
    virtual void cell(uint32_t col, Cell& out) = 0;
    virtual bool nextResult() { return false; }
    virtual int64_t rowsAffected() const { return -1; }
    virtual void cancel() {}
    // True when a fetch may wait on a server (which may stop answering).
    virtual bool waitsOnServer() const { return false; }
    // Records and chapters, for providers that have them.
    virtual std::unique_ptr<RowRecord> rowRecord() { return nullptr; }
    virtual std::unique_ptr<RowStream> openChapter(uint32_t col);
};

// A stream over rows held in memory; providers build schema rowsets with it.
class MemoryRowStream : public RowStream {
public:
    explicit MemoryRowStream(std::vector<ColumnInfo> columns) : columns_(std::move(columns)) {}
    // Appends a row; missing trailing values are null, extra ones are an error.
    void addRow(std::vector<Value> row);
    // Puts the rows in the order of `less`, rows it holds equal keeping theirs.
    void sortRows(const std::function<bool(const std::vector<Value>&, const std::vector<Value>&)>& less);
    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool next() override;
    void cell(uint32_t col, Cell& out) override;

private:
    std::vector<ColumnInfo> columns_;
    std::vector<std::vector<Value>> rows_;
    size_t pos_ = 0;  // 1-based current row, 0 before the first
};

// The full OLE DB column order and types of a schema rowset; an empty list for
// a schema the layer does not know.
const std::vector<ColumnInfo>& SchemaColumns(SchemaEnum schema);
// An empty stream shaped as the schema rowset, to be filled with addRow.
std::unique_ptr<MemoryRowStream> MakeSchemaStream(SchemaEnum schema);

// ---- commands and data sources ----------------------------------------------

enum class CommandKind : uint8_t { Text, StoredProc };

class Command {
public:
    virtual ~Command() = default;
    virtual void setText(CommandKind kind, std::u16string text) = 0;
    virtual void setTimeout(int32_t seconds) = 0;  // 0: none
    virtual std::vector<ParameterInfo> describeParameters() = 0;
    // Runs the command with one value per parameter. Never returns nullptr.
    virtual std::unique_ptr<RowStream> execute(std::span<const Value> params) = 0;
    // Output and return values of the last execution, by parameter position
    // (Kind::Empty for inputs); available once its streams are consumed.
    virtual std::vector<Value> outputValues() { return {}; }
    virtual void cancel() = 0;
};

class DataSource {
public:
    virtual ~DataSource() = default;
    virtual std::vector<Property> initProperties(const ConnectionKeys& keys) = 0;
    virtual void open(const ConnectionKeys& keys) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual std::vector<Property> dataSourceProperties() = 0;
    virtual std::vector<LiteralInfo> literalInfo() = 0;
    virtual std::unique_ptr<Command> createCommand() = 0;
    // Restrictions in the order of the rowset's first columns, Kind::Empty for
    // none; fewer than the rowset has means none for the rest.
    virtual std::unique_ptr<RowStream> openSchema(SchemaEnum schema, std::span<const Value> restrictions) = 0;
    virtual void cancel() = 0;
    // False for a provider that refuses asynchronous executions; the layer
    // then fails them with adErrFeatureNotAvailable.
    virtual bool supportsAsyncExecution() const { return true; }
    // True when its calls may wait on a server (which may stop answering).
    virtual bool waitsOnServer() const { return false; }
};

// ---- registry ---------------------------------------------------------------

struct ProviderInfo {
    std::u16string name;         // u"SQLite"
    std::u16string progId;       // u"SQLite.1"
    std::u16string description;  // shown by the sources rowset
    std::function<std::unique_ptr<DataSource>()> create;
};

void RegisterProvider(ProviderInfo info);
// Removes the provider of that name or program id; true when one was removed.
bool UnregisterProvider(std::u16string_view nameOrProgId);
// A copy of the registration of that name or program id; nullptr when none.
std::shared_ptr<const ProviderInfo> FindProvider(std::u16string_view nameOrProgId);
std::vector<std::shared_ptr<const ProviderInfo>> RegisteredProviders();

struct ProviderRegistrar {
    explicit ProviderRegistrar(ProviderInfo info) { RegisterProvider(std::move(info)); }
};

}  // namespace dbprov
