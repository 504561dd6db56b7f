// The pieces the ADO objects of this folder share: raising errors, collection
// indexes, value arrays, the guard that turns failures into Errors, and the
// connection and recordset cores with the objects that reach across families.
// Internal to platform/adodb.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "adodb/ado.h"
#include "adodb/adovalue.h"
#include "adodb/cursor.h"
#include "adodb/provider.h"
#include "adodb/worker.h"

namespace adocore::objects {

using dbprov::ErrorRecord;
using dbprov::ProviderError;
using dbprov::Value;

constexpr HRESULT adErrProviderNotFound = MakeHResult(0x800A0E7A);

const char16_t* const SRC_CONNECTION = u"ADODB.Connection";
const char16_t* const SRC_RECORDSET = u"ADODB.Recordset";
const char16_t* const SRC_COMMAND = u"ADODB.Command";
const char16_t* const SRC_RECORD = u"ADODB.Record";
const char16_t* const SRC_FIELDS = u"ADODB.Fields";
const char16_t* const SRC_PROPERTIES = u"ADODB.Properties";
const char16_t* const SRC_PARAMETERS = u"ADODB.Parameters";

const char16_t* const MSG_CLOSED = u"Operation is not allowed when the object is closed.";
const char16_t* const MSG_OPEN = u"Operation is not allowed when the object is open.";
const char16_t* const MSG_EXECUTING = u"Operation is not allowed while the object is executing asynchronously.";
const char16_t* const MSG_CONNECTION =
    u"The connection cannot be used to perform this operation. It is either closed or invalid in this context.";

// Raises hr as a _com_error whose IErrorInfo carries description and source.
[[noreturn]] void Raise(HRESULT hr, const std::u16string& description, const std::u16string& source);

// The text of b; empty for a null BSTR.
std::u16string Text(const _bstr_t& b);

// The string or the ordinal a collection's Item is asked for.
struct Index {
    bool byName = false;
    std::u16string name;
    int64_t ordinal = 0;
};

// The name (VT_BSTR) or ordinal a VARIANT, by reference or not, asks for.
Index ReadIndex(const _variant_t& v);

// The values of a VT_ARRAY|VT_VARIANT argument (restrictions, parameters).
std::vector<Value> ReadValueArray(const VARIANT& v);

// Stores count as VT_I4 in out; a null out is ignored.
void SetRecordsAffected(VARIANT* out, int64_t count);

// Raises adErrItemNotFound for a collection of source.
[[noreturn]] void NotFound(const char16_t* source);

struct ErrorList {
    std::mutex lock;
    std::vector<ErrorRecord> records;
    void set(std::vector<ErrorRecord> r)
    {
        std::lock_guard g(lock);
        records = std::move(r);
    }
};

// An Errors collection over list (shared with the connection).
ErrorsPtr MakeErrors(std::shared_ptr<ErrorList> list);

struct PropEntry {
    std::u16string name;
    _variant_t value;
    DataTypeEnum type = adVariant;
    int32_t attributes = 0;
};

struct PropertyBag {
    std::vector<PropEntry> entries;
    std::function<void(const PropEntry&)> onPut;  // may be empty
};

// Adds props to bag; a name already there takes the new value.
void AddProperties(PropertyBag& bag, const std::vector<dbprov::Property>& props);

// A Properties collection over bag; a Value put goes to bag.onPut.
PropertiesPtr MakeProperties(std::shared_ptr<PropertyBag> bag);

struct RecordsetCore;

// What a Connection holds; the recordsets and commands that use it share it.
struct ConnectionCore {
    std::u16string providerText;
    dbprov::ConnectionKeys keys;       // the connection string without Provider
    dbprov::ConnectionKeys overrides;  // initialisation properties set by the caller
    std::vector<std::u16string> secrets;
    std::shared_ptr<const dbprov::ProviderInfo> provider;
    // Shared with the provider calls given up on, which run on alone.
    std::shared_ptr<dbprov::DataSource> ds;
    std::vector<dbprov::LiteralInfo> literals;
    std::shared_ptr<ErrorList> errors = std::make_shared<ErrorList>();
    std::atomic<int32_t> state{adStateClosed};
    ConnectModeEnum mode = adModeUnknown;
    int32_t commandTimeout = 30;
    int32_t connectionTimeout = 15;
    Worker worker;
    Canceller canceller;
    std::exception_ptr pending;  // the failure of an asynchronous open, raised by the next call
    // Recordsets that hold provider statements; Close closes them first.
    std::vector<std::weak_ptr<RecordsetCore>> recordsets;

    ~ConnectionCore();

    // text with every secret of the last Open written as "****".
    std::u16string scrub(std::u16string text) const;

    // Makes the failure in flight the connection's Errors and raises it.
    [[noreturn]] void fail(std::exception_ptr e, const char16_t* source);

    // Takes the result of a finished asynchronous open.
    void settle();

    // Lets go of the data source; closes it unless a call given up on still
    // uses it, which then closes it as it lets go.
    void releaseDataSource();

    // Finishes a successful open: literals read, passwords dropped unless
    // "Persist Security Info" is True.
    void opened();

    // Raises a stored asynchronous failure once; refuses work while connecting.
    void ready(const char16_t* source);

    // ready, and raises adErrInvalidConnection unless the connection is open.
    void requireOpen(const char16_t* source);

    // The supported literal of that name; empty otherwise.
    std::u16string literal(const char16_t* name) const;

    // The registered provider named by Provider (MSDASQL when none is set).
    std::shared_ptr<const dbprov::ProviderInfo> findProvider() const;

    // The keys an Open hands the provider: the string, the overrides, the mode.
    dbprov::ConnectionKeys openKeys() const;
};

// Raises a failure that no connection records.
[[noreturn]] void RaiseFrom(std::exception_ptr e, const char16_t* source);

// Runs call, a provider call on ds that owns or shares all it uses (ds
// included): when ds waits on a server, on a helper thread under the time
// limit and give-up path of RunDetachable; otherwise on the caller's thread
// under RunWithTimeout, since an engine in the process ends at its cancel.
// `stop` is what a cancel from another thread reaches.
void RunProviderCall(const dbprov::DataSource& ds, int32_t seconds, Canceller& stop,
                     std::function<void(Canceller&)> call);

// Runs f; a failure becomes conn's Errors (when there is a connection) and
// is raised as _com_error from source.
template <class F>
auto Guard(ConnectionCore* conn, const char16_t* source, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (...) {
        if (conn)
            conn->fail(std::current_exception(), source);
        RaiseFrom(std::current_exception(), source);
    }
}

// The Connection object behind p (null when p is none of ours) and its core.
class ConnectionImpl;
ConnectionImpl* AsConnection(IUnknown* p);
std::shared_ptr<ConnectionCore> CoreOf(ConnectionImpl* c);

// What a recordset runs: the statement, its parameters and the cursor wanted.
struct ExecSpec {
    std::u16string sql;
    dbprov::CommandKind kind = dbprov::CommandKind::Text;
    std::vector<Value> params;
    int32_t timeout = 0;
    bool isStatic = false;
    int64_t maxRecords = 0;
};

// What a Recordset holds; its Fields, clones and records share it.
struct RecordsetCore {
    _ConnectionPtr connection;
    std::shared_ptr<ConnectionCore> conn;
    IDispatchPtr activeCommand;
    std::u16string source;
    CursorTypeEnum cursorType = adOpenForwardOnly;
    LockTypeEnum lockType = adLockReadOnly;
    CursorLocationEnum location = adUseServer;
    int64_t maxRecords = 0;
    std::shared_ptr<PropertyBag> props = std::make_shared<PropertyBag>();

    std::atomic<int32_t> state{adStateClosed};
    std::unique_ptr<dbprov::Command> command;  // outlives its stream
    std::unique_ptr<dbprov::RowStream> stream;
    std::unique_ptr<Cursor> cursor;
    std::vector<ColumnInfo> columns;
    ExecSpec spec;
    std::u16string filter, sort;
    std::shared_ptr<Canceller> canceller = std::make_shared<Canceller>();
    Worker worker;
    // Cancel is the one call a host makes from another thread: joining,
    // stopping and settling the worker, and what they reset, go under this.
    std::recursive_mutex gate;
    std::exception_ptr pending;
    // Takes the output and return values of a Command's execution.
    std::function<void(std::vector<Value>)> outputSink;

    // A chapter's child follows its parent's current row.
    std::weak_ptr<RecordsetCore> parent;
    uint32_t parentColumn = 0;
    uint64_t parentRow = UINT64_MAX;

    RecordsetCore();
    ~RecordsetCore();

    // Closes the result and lets go of the provider's statement.
    void detach();

    // Ends a run in progress; what it left is closed with it (Cancel).
    void stop();

    ConnectionCore* connCore() const;

    // The provider has the output values only once the results are consumed:
    // at once for a statement without rows, else when its last result has
    // been passed, or when the recordset closes (endStatement).
    void takeOutputs();

    // Lets go of the provider's statement, and of a forward cursor, which
    // reads it; with `outputs`, as a close does, first skips the results left
    // and takes the output values. Ending a statement may wait on the server
    // (a cursor kept there is closed), so it runs as a provider call under
    // the statement's time limit (the connection's, or ADO's default, when it
    // has none); one given up on keeps the statement until the driver returns.
    // With `outputs`, raises what skipping raised or the time-out; the
    // statement is let go of either way.
    void endStatement(bool outputs = false);

    // Runs the statement and builds the cursor (on the worker when asynchronous).
    void run();

    // Takes the provider's result: a cursor when it has columns, else closed;
    // a static cursor over rows when they were read already.
    void build(std::unique_ptr<dbprov::Command> cmd, std::unique_ptr<dbprov::RowStream> s,
               std::shared_ptr<RowSet> rows = nullptr);

    // Runs the statement again for a forward cursor that is moved back to its start.
    void reopen();

    // A forward cursor's stream from a server is read on helper threads, so
    // that a cancel or the time limit ends a fetch the server leaves waiting.
    void detachReads();

    // Takes the result of a finished asynchronous run.
    void settle();

    // Records e in the connection's Errors, if any, and raises it.
    [[noreturn]] void fail(std::exception_ptr e, const char16_t* src);

    // Ready for work on an open result. Every field read asks: with no
    // execution to settle, nothing failed and rows of its own, the answer
    // needs no lock and no call. Only the owner starts a worker, and a cancel
    // from another thread changes nothing without one.
    Cursor& open(const char16_t* src = SRC_RECORDSET)
    {
        if (!worker.active() && !pending && cursor && parent.expired())
            return *cursor;
        return openSettled(src);
    }

    // A chapter's rows follow the parent's current row.
    void syncWithParent();

private:
    // open() past its quick answer: settles the execution, raises what failed.
    Cursor& openSettled(const char16_t* src);
};

// A recordset over rows already in hand (schema rowsets, record fields,
// children, chapters).
std::shared_ptr<RecordsetCore> CoreOverRows(std::shared_ptr<RowSet> rows, _ConnectionPtr connection,
                                            std::shared_ptr<ConnectionCore> conn);

// A Recordset object over core, and the Fields of core's current row.
_RecordsetPtr WrapRecordset(std::shared_ptr<RecordsetCore> core);
FieldsPtr MakeFields(std::shared_ptr<RecordsetCore> core);

// The statement that text of command type `type` runs on conn; throws
// EngineError for an unknown type or an empty text.
void PrepareSpec(ConnectionCore& conn, const std::u16string& text, int32_t type, ExecSpec& spec);

struct ParamList {
    std::vector<_ParameterPtr> items;
    bool filled = false;    // described by the provider, or appended to
    bool appended = false;  // the caller appended parameters of its own
};

class CommandImpl : public ComObject<_Command> {
public:
    _ConnectionPtr GetActiveConnection() override;
    void PutRefActiveConnection(_Connection* c) override;
    void PutActiveConnection(const _variant_t& v) override;
    _bstr_t GetCommandText() override;
    void PutCommandText(const _bstr_t& t) override;
    CommandTypeEnum GetCommandType() override;
    void PutCommandType(CommandTypeEnum t) override;
    int32_t GetCommandTimeout() override;
    void PutCommandTimeout(int32_t s) override;
    _bstr_t GetName() override;
    void PutName(const _bstr_t& n) override;
    ParametersPtr GetParameters() override;
    PropertiesPtr GetProperties() override;
    int32_t GetState() override;
    _ParameterPtr CreateParameter(const _bstr_t& name, DataTypeEnum type, ParameterDirectionEnum direction,
                                  ADO_LONGPTR size, const _variant_t& value) override;
    _RecordsetPtr Execute(VARIANT* recordsAffected, VARIANT* parameters, int32_t options) override;
    void Cancel() override;

    // Fills spec from this command.
    std::shared_ptr<ConnectionCore> prepare(ExecSpec& spec, VARIANT* parameters);
    void track(const std::shared_ptr<RecordsetCore>& r);

private:
    std::shared_ptr<ConnectionCore> connectionCore();

    void describe();

    _ConnectionPtr connection_;
    std::u16string text_;
    CommandTypeEnum type_ = adCmdUnknown;
    int32_t timeout_ = 30;
    std::u16string name_;
    std::shared_ptr<ParamList> params_ = std::make_shared<ParamList>();
    std::shared_ptr<PropertyBag> props_ = std::make_shared<PropertyBag>();
    std::weak_ptr<RecordsetCore> running_;
};

class RecordsetImpl : public ComObject<_Recordset> {
public:
    RecordsetImpl() = default;
    explicit RecordsetImpl(std::shared_ptr<RecordsetCore> core);
    ~RecordsetImpl() override;

    void Open(const _variant_t& source, const _variant_t& activeConnection, CursorTypeEnum cursorType,
              LockTypeEnum lockType, int32_t options) override;
    void Close() override;
    void Cancel() override;
    int32_t GetState() override;
    FieldsPtr GetFields() override;
    PropertiesPtr GetProperties() override;
    VARIANT_BOOL GetBOF() override;
    VARIANT_BOOL GetEOF() override;
    void MoveFirst() override;
    void MoveNext() override;
    void MovePrevious() override;
    void MoveLast() override;
    _variant_t GetBookmark() override;
    void PutBookmark(const _variant_t& b) override;
    ADO_LONGPTR GetRecordCount() override;
    ADO_LONGPTR GetMaxRecords() override;
    void PutMaxRecords(ADO_LONGPTR n) override;
    CursorTypeEnum GetCursorType() override;
    void PutCursorType(CursorTypeEnum t) override;
    LockTypeEnum GetLockType() override;
    void PutLockType(LockTypeEnum t) override;
    CursorLocationEnum GetCursorLocation() override;
    void PutCursorLocation(CursorLocationEnum l) override;
    _variant_t GetFilter() override;
    void PutFilter(const _variant_t& criteria) override;
    _bstr_t GetSort() override;
    void PutSort(const _bstr_t& sort) override;
    _RecordsetPtr Clone(LockTypeEnum) override;
    _RecordsetPtr NextRecordset(VARIANT* recordsAffected) override;
    _variant_t GetActiveConnection() override;
    void PutRefActiveConnection(IDispatch* c) override;
    void PutActiveConnection(const _variant_t& v) override;
    IDispatchPtr GetActiveCommand() override;
    _variant_t GetSource() override;

    // Runs spec on the connection: synchronously, or on the worker. A
    // synchronous run stores the count of rows affected in recordsAffected
    // (when given); an asynchronous one leaves it, as the run is not over.
    void start(std::shared_ptr<ConnectionCore> conn, ExecSpec spec, bool async, VARIANT* recordsAffected = nullptr);
    const std::shared_ptr<RecordsetCore>& core() const;

    static _ConnectionPtr ConnectionFrom(const _variant_t& v);

private:
    template <class F>
    auto guard(F&& f) -> decltype(f())
    {
        return Guard(core_->connCore(), SRC_RECORDSET, std::forward<F>(f));
    }
    void closedOnly();
    void reset();

    std::shared_ptr<RecordsetCore> core_ = std::make_shared<RecordsetCore>();
    FieldsPtr fields_;
};

}  // namespace adocore::objects
