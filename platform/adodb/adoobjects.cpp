// The ADO objects over the provider interface and the client cursor engine.
#include <mutex>

#include "adodb/ado.h"
#include "adodb/adovalue.h"
#include "adodb/connstr.h"
#include "adodb/cursor.h"
#include "adodb/provider.h"
#include "adodb/worker.h"
#include "oledb/datalink.h"
#include "tamlib/strconv.h"

namespace adocore {

namespace {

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

[[noreturn]] void Raise(HRESULT hr, const std::u16string& description, const std::u16string& source)
{
    ICreateErrorInfo* create = nullptr;
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
        create->SetSource(source.c_str());
        create->SetDescription(description.c_str());
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        create->Release();
    }
    throw _com_error(hr, info);
}

std::u16string Text(const _bstr_t& b)
{
    const WCHAR* p = b;
    return p ? std::u16string(p, b.length()) : std::u16string();
}

// The string or the ordinal a collection's Item is asked for.
struct Index {
    bool byName = false;
    std::u16string name;
    int64_t ordinal = 0;
};

Index ReadIndex(const _variant_t& v)
{
    const VARIANT* p = &v;
    while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal)
        p = p->pvarVal;
    Index ix;
    if (p->vt == VT_BSTR) {
        ix.byName = true;
        ix.name = p->bstrVal ? std::u16string(p->bstrVal, SysStringLen(p->bstrVal)) : u"";
        return ix;
    }
    ix.ordinal = static_cast<int64_t>(_variant_t(*p));
    return ix;
}

// The values of a VT_ARRAY|VT_VARIANT argument (restrictions, parameters).
std::vector<Value> ReadValueArray(const VARIANT& v)
{
    std::vector<Value> values;
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray)
        return values;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        _variant_t item;
        if (FAILED(SafeArrayGetElement(v.parray, &i, &item)))
            throw EngineError(adErrInvalidArgument, u"The array of values could not be read.");
        values.push_back(VariantToValue(item));
    }
    return values;
}

void SetRecordsAffected(VARIANT* out, int64_t count)
{
    if (!out)
        return;
    VariantClear(out);
    out->vt = VT_I4;
    out->lVal = static_cast<int32_t>(count);
}

// ---- Errors ---------------------------------------------------------------------

struct ErrorList {
    std::mutex lock;
    std::vector<ErrorRecord> records;
    void set(std::vector<ErrorRecord> r)
    {
        std::lock_guard g(lock);
        records = std::move(r);
    }
};

class ErrorImpl : public ComObject<Error> {
public:
    explicit ErrorImpl(ErrorRecord r) : r_(std::move(r)) {}
    int32_t GetNumber() override { return r_.hr; }
    _bstr_t GetSource() override { return _bstr_t(r_.source.c_str()); }
    _bstr_t GetDescription() override { return _bstr_t(r_.description.c_str()); }
    _bstr_t GetSQLState() override { return _bstr_t(r_.sqlState.c_str()); }
    int32_t GetNativeError() override { return r_.nativeError; }

private:
    ErrorRecord r_;
};

class ErrorsImpl : public ComObject<Errors> {
public:
    explicit ErrorsImpl(std::shared_ptr<ErrorList> list) : list_(std::move(list)) {}
    int32_t GetCount() override
    {
        std::lock_guard g(list_->lock);
        return static_cast<int32_t>(list_->records.size());
    }
    ErrorPtr GetItem(const _variant_t& index) override
    {
        Index ix = ReadIndex(index);
        std::lock_guard g(list_->lock);
        if (ix.byName || ix.ordinal < 0 || ix.ordinal >= static_cast<int64_t>(list_->records.size()))
            Raise(adErrItemNotFound, u"Item cannot be found in the collection corresponding to the requested name or "
                                     u"ordinal.", u"ADODB.Errors");
        ErrorPtr e(new ErrorImpl(list_->records[ix.ordinal]), false);
        return e;
    }
    void Clear() override { list_->set({}); }

private:
    std::shared_ptr<ErrorList> list_;
};

// ---- Properties -----------------------------------------------------------------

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

DataTypeEnum TypeOfValue(const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Int: return adInteger;
    case Value::Kind::Bool: return adBoolean;
    case Value::Kind::Double: return adDouble;
    case Value::Kind::Text: return adBSTR;
    case Value::Kind::Date: return adDate;
    default: return adVariant;
    }
}

void AddProperties(PropertyBag& bag, const std::vector<dbprov::Property>& props)
{
    for (const auto& p : props) {
        bool replaced = false;
        for (auto& e : bag.entries)
            if (TamLib500::EqualsNoCase(e.name, p.name)) {
                e.value = ValueToVariant(p.value);
                replaced = true;
            }
        if (!replaced)
            bag.entries.push_back({p.name, ValueToVariant(p.value), TypeOfValue(p.value), p.attributes});
    }
}

class PropertyImpl : public ComObject<Property> {
public:
    PropertyImpl(std::shared_ptr<PropertyBag> bag, size_t i) : bag_(std::move(bag)), i_(i) {}
    _bstr_t GetName() override { return _bstr_t(bag_->entries[i_].name.c_str()); }
    _variant_t GetValue() override { return bag_->entries[i_].value; }
    void PutValue(const _variant_t& value) override
    {
        bag_->entries[i_].value = value;
        if (bag_->onPut)
            bag_->onPut(bag_->entries[i_]);
    }
    DataTypeEnum GetType() override { return bag_->entries[i_].type; }
    int32_t GetAttributes() override { return bag_->entries[i_].attributes; }

private:
    std::shared_ptr<PropertyBag> bag_;
    size_t i_;
};

[[noreturn]] void NotFound(const char16_t* source)
{
    Raise(adErrItemNotFound,
          u"Item cannot be found in the collection corresponding to the requested name or ordinal.", source);
}

class PropertiesImpl : public ComObject<Properties> {
public:
    explicit PropertiesImpl(std::shared_ptr<PropertyBag> bag) : bag_(std::move(bag)) {}
    int32_t GetCount() override { return static_cast<int32_t>(bag_->entries.size()); }
    PropertyPtr GetItem(const _variant_t& index) override
    {
        Index ix = ReadIndex(index);
        size_t n = bag_->entries.size();
        if (ix.byName) {
            for (size_t i = 0; i < n; ++i)
                if (TamLib500::EqualsNoCase(bag_->entries[i].name, ix.name))
                    return PropertyPtr(new PropertyImpl(bag_, i), false);
        } else if (ix.ordinal >= 0 && ix.ordinal < static_cast<int64_t>(n)) {
            return PropertyPtr(new PropertyImpl(bag_, static_cast<size_t>(ix.ordinal)), false);
        }
        NotFound(SRC_PROPERTIES);
    }
    void Refresh() override {}

private:
    std::shared_ptr<PropertyBag> bag_;
};

PropertiesPtr MakeProperties(std::shared_ptr<PropertyBag> bag)
{
    return PropertiesPtr(new PropertiesImpl(std::move(bag)), false);
}

// ---- Connection core ------------------------------------------------------------

struct RecordsetCore;

struct ConnectionCore {
    std::u16string providerText;
    dbprov::ConnectionKeys keys;       // the connection string without Provider
    dbprov::ConnectionKeys overrides;  // initialisation properties set by the caller
    std::vector<std::u16string> secrets;
    std::shared_ptr<const dbprov::ProviderInfo> provider;
    std::unique_ptr<dbprov::DataSource> ds;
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

    ~ConnectionCore()
    {
        if (worker.active()) {
            worker.stop(canceller);
        }
        if (ds && ds->isOpen()) {
            try {
                ds->close();
            } catch (...) {
            }
        }
    }

    std::u16string scrub(std::u16string text) const
    {
        for (const auto& s : secrets) {
            if (s.empty())
                continue;
            for (size_t at = text.find(s); at != std::u16string::npos; at = text.find(s, at + 4))
                text.replace(at, s.size(), u"****");
        }
        return text;
    }

    // Makes the failure in flight the connection's Errors and raises it.
    [[noreturn]] void fail(std::exception_ptr e, const char16_t* source)
    {
        try {
            std::rethrow_exception(e);
        } catch (const ProviderError& pe) {
            std::vector<ErrorRecord> records = pe.records();
            if (records.empty())
                records.push_back({pe.hr(), u"Unspecified error", source, {}, 0});
            for (auto& r : records) {
                r.description = scrub(r.description);
                r.source = scrub(r.source);
            }
            errors->set(records);
            Raise(pe.hr(), records.front().description, records.front().source);
        } catch (const EngineError& ee) {
            errors->set({{ee.hr(), ee.description(), source, {}, 0}});
            Raise(ee.hr(), ee.description(), source);
        } catch (const _com_error& ce) {
            std::u16string d = Text(ce.Description());
            errors->set({{ce.Error(), d, source, {}, 0}});
            throw;
        } catch (const std::bad_alloc&) {
            errors->set({{E_OUTOFMEMORY, u"Out of memory.", source, {}, 0}});
            Raise(E_OUTOFMEMORY, u"Out of memory.", source);
        } catch (const std::exception&) {
            errors->set({{E_FAIL, u"Unspecified error.", source, {}, 0}});
            Raise(E_FAIL, u"Unspecified error.", source);
        }
    }

    // Takes the result of a finished asynchronous open.
    void settle()
    {
        if (!worker.active() || worker.running())
            return;
        std::exception_ptr e = worker.join();
        canceller.trackDataSource(nullptr);
        if (e) {
            state = adStateClosed;
            ds.reset();
            pending = e;
        } else {
            opened();
        }
    }

    void opened()
    {
        literals = ds->literalInfo();
        const std::u16string* persist = keys.find(u"Persist Security Info");
        if (!persist || !TamLib500::EqualsNoCase(*persist, u"True")) {
            std::erase_if(keys.items, [](const auto& kv) { return IsPasswordKey(kv.first); });
            std::erase_if(overrides.items, [](const auto& kv) { return IsPasswordKey(kv.first); });
            // The driver's own string may carry one too.
            for (auto* list : {&keys.items, &overrides.items})
                for (auto& [key, value] : *list)
                    if (TamLib500::EqualsNoCase(key, u"Extended Properties"))
                        value = WithoutPasswordAttributes(value);
        }
        state = adStateOpen;
    }

    // Raises a stored asynchronous failure once; refuses work while connecting.
    void ready(const char16_t* source)
    {
        settle();
        if (pending)
            fail(std::exchange(pending, nullptr), source);
        if (worker.running())
            Raise(adErrStillExecuting, MSG_EXECUTING, source);
    }

    void requireOpen(const char16_t* source)
    {
        ready(source);
        if (state != adStateOpen || !ds)
            Raise(adErrInvalidConnection, MSG_CONNECTION, source);
    }

    std::u16string literal(const char16_t* name) const
    {
        for (const auto& l : literals)
            if (l.name == name && l.supported)
                return l.value;
        return {};
    }

    std::shared_ptr<const dbprov::ProviderInfo> findProvider() const
    {
        return dbprov::FindProvider(providerText.empty() ? u"MSDASQL" : providerText);
    }

    dbprov::ConnectionKeys openKeys() const
    {
        dbprov::ConnectionKeys k = keys;
        for (const auto& [name, value] : overrides.items)
            k.set(name, value);
        if (mode != adModeUnknown && !k.find(u"Mode"))
            k.set(u"Mode", mode == adModeRead ? u"Read" : mode == adModeWrite ? u"Write" : u"ReadWrite");
        return k;
    }
};

// Raises a failure that no connection records.
[[noreturn]] void RaiseFrom(std::exception_ptr e, const char16_t* source)
{
    try {
        std::rethrow_exception(e);
    } catch (const ProviderError& pe) {
        Raise(pe.hr(), pe.records().empty() ? u"Unspecified error." : pe.records().front().description, source);
    } catch (const EngineError& ee) {
        Raise(ee.hr(), ee.description(), source);
    } catch (const std::bad_alloc&) {
        Raise(E_OUTOFMEMORY, u"Out of memory.", source);
    } catch (const _com_error&) {
        throw;
    } catch (const std::exception&) {
        Raise(E_FAIL, u"Unspecified error.", source);
    }
}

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

class ConnectionImpl;
ConnectionImpl* AsConnection(IUnknown* p);
std::shared_ptr<ConnectionCore> CoreOf(ConnectionImpl* c);

// ---- Recordset core -------------------------------------------------------------

struct ExecSpec {
    std::u16string sql;
    dbprov::CommandKind kind = dbprov::CommandKind::Text;
    std::vector<Value> params;
    int32_t timeout = 0;
    bool isStatic = false;
    int64_t maxRecords = 0;
};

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

    RecordsetCore() { props->entries.push_back({u"Use Bookmarks", _variant_t(false), adBoolean, 0}); }
    ~RecordsetCore() { stop(); }

    // Closes the result and lets go of the provider's statement.
    void detach()
    {
        std::lock_guard hold(gate);
        stop();
        cursor.reset();
        stream.reset();
        command.reset();
        columns.clear();
        pending = nullptr;
        outputSink = nullptr;
        state = adStateClosed;
    }

    // Ends a run in progress; what it left is closed with it (Cancel).
    void stop()
    {
        std::lock_guard hold(gate);
        if (worker.active()) {
            worker.stop(*canceller);
            cursor.reset();
            stream.reset();
            command.reset();
            state = adStateClosed;
        }
    }

    ConnectionCore* connCore() const { return conn.get(); }

    // The provider has the output values only once the results are consumed:
    // at once for a statement without rows, else when the recordset closes
    // (which skips what is left) or its last result has been passed.
    void takeOutputs(bool skipRest = false)
    {
        if (!outputSink || !command)
            return;
        if (skipRest && stream)
            while (stream->nextResult()) {
            }
        auto sink = std::exchange(outputSink, nullptr);
        sink(command->outputValues());
    }

    // Runs the statement and builds the cursor (on the worker when asynchronous).
    void run()
    {
        canceller->reset();
        RunWithTimeout(spec.timeout, *canceller, [&] {
            std::unique_ptr<dbprov::Command> cmd;
            std::unique_ptr<dbprov::RowStream> s;
            struct Untrack {  // before cmd and s go, so that Cancel never reaches a dead one
                Canceller& c;
                ~Untrack() { c.track(nullptr, nullptr); }
            } untrack{*canceller};
            cmd = conn->ds->createCommand();
            canceller->track(cmd.get(), nullptr);
            cmd->setTimeout(spec.timeout);
            cmd->setText(spec.kind, spec.sql);
            s = cmd->execute(spec.params);
            canceller->track(cmd.get(), s.get());
            if (canceller->cancelled())
                throw EngineError(adErrOperationCancelled, u"Operation has been cancelled by the user.");
            build(std::move(cmd), std::move(s));
        });
    }

    void build(std::unique_ptr<dbprov::Command> cmd, std::unique_ptr<dbprov::RowStream> s)
    {
        cursor.reset();
        stream = std::move(s);
        command = std::move(cmd);
        columns = stream->columns();
        // An asynchronous run stays executing until settle() has joined it.
        const bool async = state == adStateExecuting;
        if (columns.empty()) {
            if (!async) {
                state = adStateClosed;  // a statement without rows
                takeOutputs();
            }
            return;
        }
        if (spec.isStatic) {
            cursor = std::make_unique<StaticCursor>(RowSet::Fill(*stream, spec.maxRecords, &canceller->flag()));
        } else {
            auto* self = this;
            cursor = std::make_unique<ForwardCursor>(*stream, spec.maxRecords, [self] { self->reopen(); });
        }
        if (!async)
            state = adStateOpen;
    }

    void reopen()
    {
        auto cmd = conn->ds->createCommand();
        cmd->setTimeout(spec.timeout);
        cmd->setText(spec.kind, spec.sql);
        auto s = cmd->execute(spec.params);
        auto* fwd = static_cast<ForwardCursor*>(cursor.get());
        fwd->restart(*s);
        stream = std::move(s);
        command = std::move(cmd);
    }

    void settle()
    {
        std::lock_guard hold(gate);
        if (!worker.active() || worker.running())
            return;
        std::exception_ptr e = worker.join();
        if (e) {
            state = adStateClosed;
            cursor.reset();
            stream.reset();
            command.reset();
            pending = e;
        } else if (state == adStateExecuting) {
            state = cursor ? adStateOpen : adStateClosed;
            if (!cursor)
                takeOutputs();
        }
    }

    [[noreturn]] void fail(std::exception_ptr e, const char16_t* src)
    {
        if (conn)
            conn->fail(e, src);
        RaiseFrom(e, src);
    }

    // Ready for work on an open result.
    Cursor& open(const char16_t* src = SRC_RECORDSET)
    {
        std::unique_lock hold(gate);
        settle();
        if (pending) {
            auto e = std::exchange(pending, nullptr);
            hold.unlock();
            fail(e, src);
        }
        if (worker.running())
            Raise(adErrStillExecuting, MSG_EXECUTING, src);
        hold.unlock();
        syncWithParent();
        if (!cursor)
            Raise(adErrObjectClosed, MSG_CLOSED, src);
        return *cursor;
    }

    void syncWithParent()
    {
        auto p = parent.lock();
        if (!p || !p->cursor)
            return;
        uint64_t row = p->cursor->rowIdentity();
        if (row == parentRow && cursor)
            return;
        parentRow = row;
        std::shared_ptr<RowSet> rows;
        if (p->cursor->hasCurrent())
            rows = p->cursor->chapter(parentColumn);
        if (!rows)
            rows = std::make_shared<RowSet>(columns);
        columns = rows->columns();
        cursor = std::make_unique<StaticCursor>(rows);
        state = adStateOpen;
    }
};

// A recordset over rows already in hand (schema rowsets, record fields,
// children, chapters).
std::shared_ptr<RecordsetCore> CoreOverRows(std::shared_ptr<RowSet> rows, _ConnectionPtr connection,
                                            std::shared_ptr<ConnectionCore> conn)
{
    auto core = std::make_shared<RecordsetCore>();
    core->connection = std::move(connection);
    core->conn = std::move(conn);
    core->columns = rows->columns();
    core->cursor = std::make_unique<StaticCursor>(std::move(rows));
    core->cursorType = adOpenStatic;
    core->location = adUseClient;
    core->state = adStateOpen;
    return core;
}

// ---- Fields ---------------------------------------------------------------------

class FieldImpl : public ComObject<Field> {
public:
    FieldImpl(std::shared_ptr<RecordsetCore> core, uint32_t col) : core_(std::move(core)), col_(col) {}
    _bstr_t GetName() override { return _bstr_t(info().name.c_str()); }
    DataTypeEnum GetType() override { return info().type; }
    ADO_LONGPTR GetDefinedSize() override { return info().definedSize; }
    ADO_LONGPTR GetActualSize() override
    {
        return Guard(core_->connCore(), SRC_FIELDS, [&]() -> ADO_LONGPTR {
            Cell c;
            core_->open().cell(col_, c);
            switch (c.kind) {
            case Cell::Kind::Null: return 0;
            case Cell::Kind::Text16: return static_cast<ADO_LONGPTR>(c.s.n);
            case Cell::Kind::Text8: return static_cast<ADO_LONGPTR>(TamLib500::FromUtf8({static_cast<const char*>(c.s.p), c.s.n}).size());
            case Cell::Kind::Bytes: return static_cast<ADO_LONGPTR>(c.s.n);
            default: return info().definedSize;
            }
        });
    }
    uint8_t GetPrecision() override { return info().precision; }
    uint8_t GetNumericScale() override { return static_cast<uint8_t>(info().scale); }
    int32_t GetAttributes() override { return static_cast<int32_t>(info().flags); }
    _variant_t GetValue() override;
    PropertiesPtr GetProperties() override { return MakeProperties(std::make_shared<PropertyBag>()); }

private:
    const ColumnInfo& info()
    {
        const auto& cols = core_->columns;
        if (col_ >= cols.size())
            NotFound(SRC_FIELDS);
        return cols[col_];
    }

    std::shared_ptr<RecordsetCore> core_;
    uint32_t col_;
};

class RecordsetImpl;
_RecordsetPtr WrapRecordset(std::shared_ptr<RecordsetCore> core);

_variant_t FieldImpl::GetValue()
{
    return Guard(core_->connCore(), SRC_FIELDS, [&]() -> _variant_t {
        Cursor& cur = core_->open();
        const ColumnInfo& ci = info();
        _variant_t v;
        if (ci.type == adChapter) {
            Cell current;
            cur.cell(col_, current);  // raises without a current record
            auto child = std::make_shared<RecordsetCore>();
            child->connection = core_->connection;
            child->conn = core_->conn;
            child->parent = core_;
            child->parentColumn = col_;
            child->cursorType = adOpenStatic;
            child->location = adUseClient;
            child->syncWithParent();
            _RecordsetPtr rs = WrapRecordset(child);
            v = _variant_t(static_cast<IDispatch*>(rs.GetInterfacePtr()));
            return v;
        }
        Cell c;
        cur.cell(col_, c);
        CellToVariant(c, ci.type, &v);
        return v;
    });
}

class FieldsImpl : public ComObject<Fields> {
public:
    explicit FieldsImpl(std::shared_ptr<RecordsetCore> core) : core_(std::move(core)) {}
    int32_t GetCount() override { return static_cast<int32_t>(core_->columns.size()); }
    FieldPtr GetItem(const _variant_t& index) override
    {
        const auto& cols = core_->columns;
        if (cache_.size() != cols.size())
            cache_.assign(cols.size(), nullptr);
        int64_t i = -1;
        if (index.vt == VT_I4 || index.vt == VT_I2 || index.vt == VT_I8) {
            i = index.vt == VT_I4 ? index.lVal : index.vt == VT_I2 ? index.iVal : index.llVal;
        } else {
            Index ix = ReadIndex(index);
            i = ix.byName ? FindColumn(cols, ix.name) : ix.ordinal;
        }
        if (i < 0 || i >= static_cast<int64_t>(cols.size()))
            NotFound(SRC_FIELDS);
        if (!cache_[i])
            cache_[i] = FieldPtr(new FieldImpl(core_, static_cast<uint32_t>(i)), false);
        return cache_[i];
    }
    void Refresh() override {}

private:
    std::shared_ptr<RecordsetCore> core_;
    std::vector<FieldPtr> cache_;
};

// ---- Parameters -----------------------------------------------------------------

class ParameterImpl : public ComObject<_Parameter> {
public:
    _bstr_t GetName() override { return _bstr_t(name_.c_str()); }
    void PutName(const _bstr_t& name) override { name_ = Text(name); }
    DataTypeEnum GetType() override { return type_; }
    void PutType(DataTypeEnum type) override { type_ = type; }
    ParameterDirectionEnum GetDirection() override { return direction_; }
    void PutDirection(ParameterDirectionEnum d) override
    {
        if (d < adParamUnknown || d > adParamReturnValue)
            Raise(adErrInvalidArgument, u"The parameter direction is not valid.", SRC_PARAMETERS);
        direction_ = d;
    }
    ADO_LONGPTR GetSize() override { return size_; }
    void PutSize(ADO_LONGPTR size) override
    {
        if (size < 0)
            Raise(adErrInvalidArgument, u"The parameter size cannot be negative.", SRC_PARAMETERS);
        size_ = size;
    }
    int32_t GetAttributes() override { return attributes_; }
    void PutAttributes(int32_t a) override { attributes_ = a; }
    uint8_t GetPrecision() override { return precision_; }
    void PutPrecision(uint8_t p) override { precision_ = p; }
    uint8_t GetNumericScale() override { return scale_; }
    void PutNumericScale(uint8_t s) override { scale_ = s; }
    _variant_t GetValue() override { return value_; }
    void PutValue(const _variant_t& v) override { value_ = v; }

    std::u16string name_;
    DataTypeEnum type_ = adEmpty;
    ParameterDirectionEnum direction_ = adParamInput;
    ADO_LONGPTR size_ = 0;
    int32_t attributes_ = 0;
    uint8_t precision_ = 0;
    uint8_t scale_ = 0;
    _variant_t value_;
};

struct ParamList {
    std::vector<_ParameterPtr> items;
    bool filled = false;    // described by the provider, or appended to
    bool appended = false;  // the caller appended parameters of its own
};

class ParametersImpl : public ComObject<Parameters> {
public:
    // ensure fills the list from the provider when nothing filled it yet.
    ParametersImpl(std::shared_ptr<ParamList> list, std::function<void(bool)> ensure)
        : list_(std::move(list)), ensure_(std::move(ensure)) {}
    int32_t GetCount() override
    {
        ensure_(false);
        return static_cast<int32_t>(list_->items.size());
    }
    _ParameterPtr GetItem(const _variant_t& index) override { return list_->items[find(index)]; }
    void Append(IDispatch* parameter) override
    {
        _ParameterPtr p;
        if (!parameter || FAILED(parameter->QueryInterface(_Parameter::interfaceId, reinterpret_cast<void**>(&p))))
            Raise(adErrInvalidArgument, u"Only Parameter objects can be appended.", SRC_PARAMETERS);
        list_->items.push_back(p);
        list_->filled = list_->appended = true;
    }
    void Delete(const _variant_t& index) override { list_->items.erase(list_->items.begin() + find(index)); }
    void Refresh() override { ensure_(true); }

private:
    size_t find(const _variant_t& index)
    {
        ensure_(false);
        Index ix = ReadIndex(index);
        for (size_t i = 0; i < list_->items.size(); ++i)
            if (ix.byName ? TamLib500::EqualsNoCase(Text(list_->items[i]->GetName()), ix.name)
                          : static_cast<int64_t>(i) == ix.ordinal)
                return i;
        NotFound(SRC_PARAMETERS);
    }
    std::shared_ptr<ParamList> list_;
    std::function<void(bool)> ensure_;
};

std::vector<Value> ParameterValues(const ParamList& list)
{
    std::vector<Value> values;
    for (const auto& p : list.items) {
        ParameterDirectionEnum d = p->GetDirection();
        values.push_back(d == adParamOutput || d == adParamReturnValue ? Value() : VariantToValue(p->GetValue()));
    }
    return values;
}

// ---- Statement text -------------------------------------------------------------

void PrepareSpec(ConnectionCore& conn, const std::u16string& text, int32_t type, ExecSpec& spec)
{
    switch (type) {
    case adCmdTable:
    case adCmdTableDirect:
        spec.kind = dbprov::CommandKind::Text;
        spec.sql = u"SELECT * FROM " + QuoteTableName(text, conn.literal(u"QUOTE"), conn.literal(u"QUOTE_SUFFIX"),
                                                      conn.literal(u"CATALOG_SEPARATOR"));
        break;
    case adCmdStoredProc:
        spec.kind = dbprov::CommandKind::StoredProc;
        spec.sql = text;
        break;
    case adCmdText:
    case adCmdUnknown:
    case adCmdUnspecified:
        spec.kind = dbprov::CommandKind::Text;
        spec.sql = text;
        break;
    default: throw EngineError(adErrInvalidArgument, u"The command type is not valid.");
    }
    if (spec.sql.empty())
        throw EngineError(adErrInvalidArgument, u"The command text is empty.");
}

// ---- Command --------------------------------------------------------------------

class CommandImpl : public ComObject<_Command> {
public:
    _ConnectionPtr GetActiveConnection() override { return connection_; }
    void PutRefActiveConnection(_Connection* c) override { connection_ = c; }
    void PutActiveConnection(const _variant_t& v) override;
    _bstr_t GetCommandText() override { return _bstr_t(text_.c_str()); }
    void PutCommandText(const _bstr_t& t) override
    {
        text_ = Text(t);
        if (!params_->appended) {
            params_->filled = false;
            params_->items.clear();
        }
    }
    CommandTypeEnum GetCommandType() override { return type_; }
    void PutCommandType(CommandTypeEnum t) override { type_ = t; }
    int32_t GetCommandTimeout() override { return timeout_; }
    void PutCommandTimeout(int32_t s) override
    {
        if (s < 0)
            Raise(adErrInvalidArgument, u"The command time-out cannot be negative.", SRC_COMMAND);
        timeout_ = s;
    }
    _bstr_t GetName() override { return _bstr_t(name_.c_str()); }
    void PutName(const _bstr_t& n) override { name_ = Text(n); }
    ParametersPtr GetParameters() override
    {
        _CommandPtr self(this);
        return ParametersPtr(new ParametersImpl(params_, [self](bool again) {
            auto* cmd = static_cast<CommandImpl*>(self.GetInterfacePtr());
            if (again) {
                cmd->params_->filled = false;
                cmd->params_->appended = false;
                cmd->params_->items.clear();
            }
            cmd->describe();
        }), false);
    }
    PropertiesPtr GetProperties() override { return MakeProperties(props_); }
    int32_t GetState() override;
    _ParameterPtr CreateParameter(const _bstr_t& name, DataTypeEnum type, ParameterDirectionEnum direction,
                                  ADO_LONGPTR size, const _variant_t& value) override
    {
        _ParameterPtr p(new ParameterImpl, false);
        p->PutName(name);
        p->PutType(type);
        p->PutDirection(direction);
        p->PutSize(size);
        VariantToValue(value);  // raises for a value with no value form
        if (!(value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND))
            p->PutValue(value);
        return p;
    }
    _RecordsetPtr Execute(VARIANT* recordsAffected, VARIANT* parameters, int32_t options) override;
    void Cancel() override
    {
        if (auto r = running_.lock())
            r->stop();
    }

    // Fills spec from this command.
    std::shared_ptr<ConnectionCore> prepare(ExecSpec& spec, VARIANT* parameters)
    {
        auto conn = connectionCore();
        Guard(conn.get(), SRC_COMMAND, [&] {
            conn->requireOpen(SRC_COMMAND);
            PrepareSpec(*conn, text_, type_, spec);
            spec.timeout = timeout_;
            describe();
            spec.params = ParameterValues(*params_);
            if (parameters) {
                std::vector<Value> given = ReadValueArray(*parameters);
                if (given.size() > spec.params.size())
                    spec.params.resize(given.size());
                for (size_t i = 0; i < given.size(); ++i)
                    spec.params[i] = std::move(given[i]);
            }
        });
        return conn;
    }
    void track(const std::shared_ptr<RecordsetCore>& r)
    {
        running_ = r;
        r->outputSink = [items = params_->items](std::vector<Value> values) {
            for (size_t i = 0; i < values.size() && i < items.size(); ++i) {
                ParameterDirectionEnum d = items[i]->GetDirection();
                if (d != adParamInput && !values[i].isEmpty())
                    items[i]->PutValue(ValueToVariant(values[i]));
            }
        };
    }

private:
    std::shared_ptr<ConnectionCore> connectionCore()
    {
        ConnectionImpl* c = AsConnection(connection_.GetInterfacePtr());
        if (!c)
            Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_COMMAND);
        return CoreOf(c);
    }

    void describe()
    {
        if (params_->filled || text_.empty() || !connection_)
            return;
        auto conn = connectionCore();
        if (conn->state != adStateOpen || !conn->ds)
            return;
        Guard(conn.get(), SRC_COMMAND, [&] {
            ExecSpec spec;
            PrepareSpec(*conn, text_, type_, spec);
            auto cmd = conn->ds->createCommand();
            cmd->setText(spec.kind, spec.sql);
            for (const auto& info : cmd->describeParameters()) {
                auto* p = new ParameterImpl;
                p->name_ = info.name;
                p->type_ = info.type;
                p->direction_ = info.direction;
                p->size_ = info.size;
                p->precision_ = info.precision;
                p->scale_ = static_cast<uint8_t>(info.scale);
                p->attributes_ = info.attributes;
                params_->items.push_back(_ParameterPtr(p, false));
            }
        });
        params_->filled = true;
    }

    _ConnectionPtr connection_;
    std::u16string text_;
    CommandTypeEnum type_ = adCmdUnknown;
    int32_t timeout_ = 30;
    std::u16string name_;
    std::shared_ptr<ParamList> params_ = std::make_shared<ParamList>();
    std::shared_ptr<PropertyBag> props_ = std::make_shared<PropertyBag>();
    std::weak_ptr<RecordsetCore> running_;
};

// ---- Recordset ------------------------------------------------------------------

class RecordsetImpl : public ComObject<_Recordset> {
public:
    RecordsetImpl() = default;
    explicit RecordsetImpl(std::shared_ptr<RecordsetCore> core) : core_(std::move(core)) {}
    ~RecordsetImpl() override
    {
        core_->stop();
        // Releasing an open recordset closes it: the Command's output values
        // are delivered as by Close; a failure has no caller to reach.
        try {
            core_->takeOutputs(true);
        } catch (...) {
        }
    }

    void Open(const _variant_t& source, const _variant_t& activeConnection, CursorTypeEnum cursorType,
              LockTypeEnum lockType, int32_t options) override;
    void Close() override
    {
        std::exception_ptr failed;
        {
            std::lock_guard hold(core_->gate);
            core_->settle();
            if (core_->state == adStateClosed && !core_->worker.active() && !core_->cursor)
                Raise(adErrObjectClosed, MSG_CLOSED, SRC_RECORDSET);
            core_->stop();
            try {
                core_->takeOutputs(true);
            } catch (...) {
                failed = std::current_exception();
            }
            reset();
        }
        if (failed)
            core_->fail(failed, SRC_RECORDSET);
    }
    void Cancel() override
    {
        std::lock_guard hold(core_->gate);
        if (core_->worker.active()) {
            core_->stop();
            reset();
        }
    }
    int32_t GetState() override
    {
        std::lock_guard hold(core_->gate);
        core_->settle();
        return core_->state;
    }
    FieldsPtr GetFields() override
    {
        guard([&] { core_->open(); });
        if (!fields_)
            fields_ = FieldsPtr(new FieldsImpl(core_), false);
        return fields_;
    }
    PropertiesPtr GetProperties() override { return MakeProperties(core_->props); }
    VARIANT_BOOL GetBOF() override
    {
        return guard([&] { return core_->open().isBOF() ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    VARIANT_BOOL GetEOF() override
    {
        return guard([&] { return core_->open().isEOF() ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    void MoveFirst() override { guard([&] { core_->open().moveFirst(); }); }
    void MoveNext() override { guard([&] { core_->open().moveNext(); }); }
    void MovePrevious() override { guard([&] { core_->open().movePrevious(); }); }
    void MoveLast() override { guard([&] { core_->open().moveLast(); }); }
    _variant_t GetBookmark() override
    {
        return guard([&] { return _variant_t(core_->open().bookmark()); });
    }
    void PutBookmark(const _variant_t& b) override
    {
        guard([&] {
            Cursor& c = core_->open();
            double d;
            try {
                d = static_cast<double>(b);
            } catch (const _com_error&) {
                throw EngineError(adErrInvalidArgument, u"The bookmark is not valid for this recordset.");
            }
            c.setBookmark(d);
        });
    }
    ADO_LONGPTR GetRecordCount() override
    {
        return guard([&] { return static_cast<ADO_LONGPTR>(core_->open().recordCount()); });
    }
    ADO_LONGPTR GetMaxRecords() override { return core_->maxRecords; }
    void PutMaxRecords(ADO_LONGPTR n) override
    {
        closedOnly();
        if (n < 0)
            Raise(adErrInvalidArgument, u"MaxRecords cannot be negative.", SRC_RECORDSET);
        core_->maxRecords = n;
    }
    CursorTypeEnum GetCursorType() override { return core_->cursorType; }
    void PutCursorType(CursorTypeEnum t) override
    {
        closedOnly();
        core_->cursorType = t;
    }
    LockTypeEnum GetLockType() override { return core_->lockType; }
    void PutLockType(LockTypeEnum t) override
    {
        closedOnly();
        core_->lockType = t;
    }
    CursorLocationEnum GetCursorLocation() override { return core_->location; }
    void PutCursorLocation(CursorLocationEnum l) override
    {
        closedOnly();
        core_->location = l;
    }
    _variant_t GetFilter() override
    {
        if (core_->filter.empty())
            return _variant_t(static_cast<int32_t>(adFilterNone));
        return _variant_t(core_->filter.c_str());
    }
    void PutFilter(const _variant_t& criteria) override
    {
        guard([&] {
            Cursor& c = core_->open();
            std::u16string text;
            if (criteria.vt == VT_BSTR) {
                text = criteria.bstrVal ? std::u16string(criteria.bstrVal, SysStringLen(criteria.bstrVal)) : u"";
            } else {
                Value v = VariantToValue(criteria);
                if (!(v.kind == Value::Kind::Int && v.i == adFilterNone) && !v.isEmpty())
                    throw EngineError(adErrInvalidArgument, u"Only criteria texts and adFilterNone are supported as "
                                                            u"a Filter.");
            }
            c.setFilter(text);
            core_->filter = text;
        });
    }
    _bstr_t GetSort() override { return _bstr_t(core_->sort.c_str()); }
    void PutSort(const _bstr_t& sort) override
    {
        guard([&] {
            std::u16string text = Text(sort);
            core_->open().setSort(text);
            core_->sort = text;
        });
    }
    _RecordsetPtr Clone(LockTypeEnum) override
    {
        return guard([&] {
            Cursor& c = core_->open();
            auto copy = std::make_shared<RecordsetCore>();
            copy->connection = core_->connection;
            copy->conn = core_->conn;
            copy->source = core_->source;
            copy->cursorType = core_->cursorType;
            copy->location = core_->location;
            copy->columns = core_->columns;
            copy->cursor = c.clone();
            copy->state = adStateOpen;
            return WrapRecordset(copy);
        });
    }
    _RecordsetPtr NextRecordset(VARIANT* recordsAffected) override
    {
        return guard([&]() -> _RecordsetPtr {
            core_->settle();
            if (core_->worker.running())
                throw EngineError(adErrStillExecuting, MSG_EXECUTING);
            if (!core_->stream)
                throw EngineError(adErrObjectClosed, MSG_CLOSED);
            auto next = std::make_shared<RecordsetCore>();
            next->connection = core_->connection;
            next->conn = core_->conn;
            next->activeCommand = core_->activeCommand;
            next->source = core_->source;
            next->cursorType = core_->cursorType;
            next->location = core_->location;
            next->spec = core_->spec;
            next->maxRecords = core_->maxRecords;
            bool more = core_->stream->nextResult();
            if (more)
                next->outputSink = std::move(core_->outputSink);
            else
                core_->takeOutputs();
            auto stream = std::move(core_->stream);
            auto command = std::move(core_->command);
            reset();
            if (!more)
                return nullptr;
            int64_t affected = stream->rowsAffected();
            next->build(std::move(command), std::move(stream));
            next->conn->recordsets.push_back(next);
            SetRecordsAffected(recordsAffected, affected);
            return WrapRecordset(next);
        });
    }
    _variant_t GetActiveConnection() override
    {
        if (!core_->connection)
            return _variant_t();
        return _variant_t(static_cast<IDispatch*>(core_->connection.GetInterfacePtr()));
    }
    void PutRefActiveConnection(IDispatch* c) override
    {
        closedOnly();
        _ConnectionPtr p;
        if (c && FAILED(c->QueryInterface(_Connection::interfaceId, reinterpret_cast<void**>(&p))))
            Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
        core_->connection = p;
    }
    void PutActiveConnection(const _variant_t& v) override
    {
        closedOnly();
        core_->connection = ConnectionFrom(v);
    }
    IDispatchPtr GetActiveCommand() override { return core_->activeCommand; }
    _variant_t GetSource() override { return _variant_t(core_->source.c_str()); }

    // Runs spec on the connection: synchronously, or on the worker.
    void start(std::shared_ptr<ConnectionCore> conn, ExecSpec spec, bool async)
    {
        if (async && conn->ds && !conn->ds->supportsAsyncExecution())
            Guard(conn.get(), SRC_RECORDSET, [] {
                throw EngineError(adErrFeatureNotAvailable, u"The provider does not support asynchronous execution.");
            });
        core_->conn = std::move(conn);
        core_->spec = std::move(spec);
        std::erase_if(core_->conn->recordsets, [](const auto& w) { return w.expired(); });
        core_->conn->recordsets.push_back(core_);
        if (async) {
            std::lock_guard hold(core_->gate);
            core_->state = adStateExecuting;
            auto* core = core_.get();  // the core joins the worker before it goes
            core_->worker.start([core] { core->run(); });
            return;
        }
        guard([&] {
            try {
                core_->run();
            } catch (...) {
                reset();
                throw;
            }
        });
    }
    const std::shared_ptr<RecordsetCore>& core() const { return core_; }

    static _ConnectionPtr ConnectionFrom(const _variant_t& v);

private:
    template <class F>
    auto guard(F&& f) -> decltype(f())
    {
        return Guard(core_->connCore(), SRC_RECORDSET, std::forward<F>(f));
    }
    void closedOnly()
    {
        core_->settle();
        if (core_->state != adStateClosed || core_->worker.active())
            Raise(adErrObjectOpen, MSG_OPEN, SRC_RECORDSET);
    }
    void reset()
    {
        core_->detach();
        core_->filter.clear();
        core_->sort.clear();
        fields_ = nullptr;
    }

    std::shared_ptr<RecordsetCore> core_ = std::make_shared<RecordsetCore>();
    FieldsPtr fields_;
};

_RecordsetPtr WrapRecordset(std::shared_ptr<RecordsetCore> core)
{
    return _RecordsetPtr(new RecordsetImpl(std::move(core)), false);
}

// ---- Connection -----------------------------------------------------------------

class ConnectionImpl : public ComObject<_Connection> {
public:
    _bstr_t GetProvider() override
    {
        if (auto p = core_->provider ? core_->provider : core_->findProvider())
            return _bstr_t(p->progId.c_str());
        return _bstr_t(core_->providerText.empty() ? u"MSDASQL" : core_->providerText.c_str());
    }
    void PutProvider(const _bstr_t& provider) override
    {
        closedOnly();
        core_->providerText = Text(provider);
    }
    _bstr_t GetConnectionString() override
    {
        dbprov::ConnectionKeys all;
        std::u16string provider = Text(GetProvider());
        all.items.emplace_back(u"Provider", provider);
        for (const auto& kv : core_->keys.items)
            all.items.push_back(kv);
        return _bstr_t(FormatConnectionString(all).c_str());
    }
    void PutConnectionString(const _bstr_t& text) override
    {
        closedOnly();
        Guard(core_.get(), SRC_CONNECTION, [&] {
            dbprov::ConnectionKeys keys = ParseConnectionString(Text(text));
            std::u16string failure;
            if (const HRESULT hr = oledb::ExpandDataLinkFile(keys, failure); FAILED(hr))
                throw EngineError(hr, failure);
            if (const std::u16string* p = keys.find(u"Provider")) {
                core_->providerText = *p;
                keys.erase(u"Provider");
            }
            core_->keys = std::move(keys);
            core_->overrides.items.clear();
        });
    }
    ConnectModeEnum GetMode() override { return core_->mode; }
    void PutMode(ConnectModeEnum mode) override
    {
        closedOnly();
        core_->mode = mode;
    }
    int32_t GetCommandTimeout() override { return core_->commandTimeout; }
    void PutCommandTimeout(int32_t s) override
    {
        if (s < 0)
            Raise(adErrInvalidArgument, u"The command time-out cannot be negative.", SRC_CONNECTION);
        core_->commandTimeout = s;
    }
    int32_t GetConnectionTimeout() override { return core_->connectionTimeout; }
    void PutConnectionTimeout(int32_t s) override
    {
        closedOnly();
        if (s < 0)
            Raise(adErrInvalidArgument, u"The connection time-out cannot be negative.", SRC_CONNECTION);
        core_->connectionTimeout = s;
    }
    PropertiesPtr GetProperties() override
    {
        return Guard(core_.get(), SRC_CONNECTION, [&] {
            core_->ready(SRC_CONNECTION);
            auto bag = std::make_shared<PropertyBag>();
            std::unique_ptr<dbprov::DataSource> probe;
            dbprov::DataSource* ds = core_->ds.get();
            if (!ds) {
                if (auto info = core_->findProvider(); info && info->create)
                    ds = (probe = info->create()).get();
            }
            if (ds) {
                AddProperties(*bag, ds->initProperties(core_->openKeys()));
                if (core_->state == adStateOpen)
                    AddProperties(*bag, ds->dataSourceProperties());
            }
            std::weak_ptr<ConnectionCore> weak = core_;
            bag->onPut = [weak](const PropEntry& e) {
                auto core = weak.lock();
                if (!core)
                    return;
                if (core->state != adStateClosed)
                    Raise(adErrObjectOpen, MSG_OPEN, SRC_CONNECTION);
                _bstr_t text(e.value);
                core->overrides.set(e.name, Text(text));
            };
            return MakeProperties(bag);
        });
    }
    ErrorsPtr GetErrors() override { return ErrorsPtr(new ErrorsImpl(core_->errors), false); }
    int32_t GetState() override
    {
        core_->settle();
        return core_->state;
    }
    void Open(const _bstr_t& connectionString, const _bstr_t& userId, const _bstr_t& password,
              int32_t options) override
    {
        closedOnly();
        if (connectionString.length())
            PutConnectionString(connectionString);
        Guard(core_.get(), SRC_CONNECTION, [&] {
            auto info = core_->findProvider();
            if (!info || !info->create)
                throw EngineError(adErrProviderNotFound, u"Provider cannot be found. It may not be properly "
                                                         u"installed.");
            dbprov::ConnectionKeys keys = core_->openKeys();
            if (userId.length())
                keys.set(u"User ID", Text(userId));
            if (password.length())
                keys.set(u"Password", Text(password));
            core_->secrets.clear();
            for (const auto& [k, v] : keys.items)
                if (IsPasswordKey(k))
                    core_->secrets.push_back(v);
            core_->secrets.push_back(Text(connectionString));
            core_->provider = info;
            core_->ds = info->create();
            core_->errors->set({});
            if (options != adConnectUnspecified && (options & adAsyncConnect)) {
                core_->state = adStateConnecting | adStateExecuting;
                core_->canceller.reset();
                core_->canceller.trackDataSource(core_->ds.get());
                auto* core = core_.get();
                core_->worker.start([core, keys] {
                    RunWithTimeout(core->connectionTimeout, core->canceller, [&] { core->ds->open(keys); });
                });
                return;
            }
            try {
                core_->canceller.reset();
                core_->canceller.trackDataSource(core_->ds.get());
                RunWithTimeout(core_->connectionTimeout, core_->canceller, [&] { core_->ds->open(keys); });
                core_->canceller.trackDataSource(nullptr);
            } catch (...) {
                core_->canceller.trackDataSource(nullptr);
                core_->ds.reset();
                throw;
            }
            core_->opened();
        });
    }
    void Close() override
    {
        core_->settle();
        core_->pending = nullptr;
        if (core_->state == adStateClosed && !core_->worker.active())
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_CONNECTION);
        if (core_->worker.active()) {
            core_->worker.stop(core_->canceller);
        }
        for (const auto& w : core_->recordsets)
            if (auto rs = w.lock())
                rs->detach();
        core_->recordsets.clear();
        Guard(core_.get(), SRC_CONNECTION, [&] {
            auto ds = std::move(core_->ds);
            core_->state = adStateClosed;
            core_->literals.clear();
            if (ds && ds->isOpen())
                ds->close();
        });
    }
    void Cancel() override
    {
        if (!core_->worker.active())
            return;
        core_->worker.stop(core_->canceller);
        core_->canceller.trackDataSource(nullptr);
        auto ds = std::move(core_->ds);
        core_->state = adStateClosed;
        try {
            if (ds && ds->isOpen())
                ds->close();
        } catch (...) {
        }
    }
    _RecordsetPtr OpenSchema(SchemaEnum schema, const _variant_t& restrictions, const _variant_t&) override
    {
        return Guard(core_.get(), SRC_CONNECTION, [&] {
            core_->requireOpen(SRC_CONNECTION);
            if (restrictions.vt != (VT_ARRAY | VT_VARIANT) && restrictions.vt != VT_EMPTY &&
                restrictions.vt != VT_ERROR)
                throw EngineError(adErrInvalidArgument, u"Restrictions are given as an array of values.");
            std::vector<Value> values = ReadValueArray(restrictions);
            std::unique_ptr<dbprov::RowStream> stream;
            if (schema == adSchemaDBInfoLiterals) {
                auto lits = dbprov::MakeSchemaStream(schema);
                for (const auto& l : core_->literals)
                    lits->addRow({Value::ofText(l.name), Value::ofText(l.value), Value::ofText(l.invalidChars),
                                  Value::ofText(l.invalidStartingChars), Value::ofInt(l.literal),
                                  Value::ofBool(l.supported), Value::ofInt(l.maxLen)});
                stream = std::move(lits);
            } else {
                stream = core_->ds->openSchema(schema, values);
            }
            auto rows = RowSet::Fill(*stream, 0);
            return WrapRecordset(CoreOverRows(rows, _ConnectionPtr(this), core_));
        });
    }
    _RecordsetPtr Execute(const _bstr_t& text, VARIANT* recordsAffected, int32_t options) override
    {
        _RecordsetPtr rs(new RecordsetImpl, false);
        auto* impl = static_cast<RecordsetImpl*>(rs.GetInterfacePtr());
        int32_t type = options == -1 ? adCmdText : (options & ~(adAsyncExecute | adAsyncFetch |
                                                                adAsyncFetchNonBlocking | adExecuteNoRecords));
        ExecSpec spec;
        Guard(core_.get(), SRC_CONNECTION, [&] {
            core_->requireOpen(SRC_CONNECTION);
            PrepareSpec(*core_, Text(text), type ? type : adCmdText, spec);
        });
        spec.timeout = core_->commandTimeout;
        impl->core()->connection = this;
        impl->core()->source = Text(text);
        impl->start(core_, spec, options != -1 && (options & adAsyncExecute));
        if (impl->core()->stream)
            SetRecordsAffected(recordsAffected, impl->core()->stream->rowsAffected());
        return rs;
    }

    const std::shared_ptr<ConnectionCore>& core() const { return core_; }

private:
    void closedOnly()
    {
        core_->settle();
        if (core_->state != adStateClosed || core_->worker.active())
            Raise(adErrObjectOpen, MSG_OPEN, SRC_CONNECTION);
    }
    std::shared_ptr<ConnectionCore> core_ = std::make_shared<ConnectionCore>();
};

ConnectionImpl* AsConnection(IUnknown* p) { return p ? dynamic_cast<ConnectionImpl*>(p) : nullptr; }
std::shared_ptr<ConnectionCore> CoreOf(ConnectionImpl* c) { return c->core(); }

_ConnectionPtr RecordsetImpl::ConnectionFrom(const _variant_t& v)
{
    const VARIANT* p = &v;
    while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal)
        p = p->pvarVal;
    if (p->vt == VT_DISPATCH || p->vt == VT_UNKNOWN) {
        IUnknown* unk = p->vt == VT_DISPATCH ? p->pdispVal : p->punkVal;
        _ConnectionPtr c;
        if (!unk || FAILED(unk->QueryInterface(_Connection::interfaceId, reinterpret_cast<void**>(&c))))
            Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
        return c;
    }
    if (p->vt == VT_BSTR) {  // a connection of its own
        _ConnectionPtr c(new ConnectionImpl, false);
        c->Open(_bstr_t(p->bstrVal), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return c;
    }
    if (p->vt == VT_EMPTY || p->vt == VT_NULL || (p->vt == VT_ERROR && p->scode == DISP_E_PARAMNOTFOUND))
        return nullptr;
    Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
}

int32_t CommandImpl::GetState()
{
    auto r = running_.lock();
    if (!r)
        return adStateClosed;
    std::lock_guard hold(r->gate);
    return r->worker.running() ? adStateExecuting : adStateClosed;
}

void CommandImpl::PutActiveConnection(const _variant_t& v) { connection_ = RecordsetImpl::ConnectionFrom(v); }

_RecordsetPtr CommandImpl::Execute(VARIANT* recordsAffected, VARIANT* parameters, int32_t options)
{
    ExecSpec spec;
    if (options != -1) {
        int32_t type = options & ~(adAsyncExecute | adAsyncFetch | adAsyncFetchNonBlocking | adExecuteNoRecords);
        if (type)
            type_ = static_cast<CommandTypeEnum>(type);
    }
    auto conn = prepare(spec, parameters);
    _RecordsetPtr rs(new RecordsetImpl, false);
    auto* impl = static_cast<RecordsetImpl*>(rs.GetInterfacePtr());
    impl->core()->connection = connection_;
    impl->core()->activeCommand = IDispatchPtr(static_cast<IDispatch*>(this));
    impl->core()->source = text_;
    track(impl->core());
    impl->start(conn, spec, options != -1 && (options & adAsyncExecute));
    if (impl->core()->stream)
        SetRecordsAffected(recordsAffected, impl->core()->stream->rowsAffected());
    return rs;
}

void RecordsetImpl::Open(const _variant_t& source, const _variant_t& activeConnection, CursorTypeEnum cursorType,
                         LockTypeEnum lockType, int32_t options)
{
    closedOnly();
    if (cursorType != adOpenUnspecified)
        core_->cursorType = cursorType;
    if (lockType != adLockUnspecified)
        core_->lockType = lockType;
    if (core_->cursorType == adOpenKeyset || core_->cursorType == adOpenDynamic)
        core_->cursorType = adOpenStatic;  // the client cursor keeps a static copy
    const bool async = options != -1 && (options & adAsyncExecute);
    int32_t type = options == -1 ? adCmdUnspecified
                                 : (options & ~(adAsyncExecute | adAsyncFetch | adAsyncFetchNonBlocking |
                                                adExecuteNoRecords));
    if (type == 0)
        type = adCmdUnspecified;

    const VARIANT* src = &source;
    while (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal)
        src = src->pvarVal;
    ExecSpec spec;
    std::shared_ptr<ConnectionCore> conn;
    if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
        IUnknown* unk = src->vt == VT_DISPATCH ? src->pdispVal : src->punkVal;
        CommandImpl* cmd = unk ? dynamic_cast<CommandImpl*>(unk) : nullptr;
        if (!cmd)
            Raise(adErrInvalidArgument, u"The source of a Recordset is a text or a Command.", SRC_RECORDSET);
        if (type != adCmdUnspecified)
            cmd->PutCommandType(static_cast<CommandTypeEnum>(type));
        conn = cmd->prepare(spec, nullptr);
        core_->connection = cmd->GetActiveConnection();
        core_->activeCommand = IDispatchPtr(static_cast<IDispatch*>(cmd));
        core_->source = Text(cmd->GetCommandText());
        cmd->track(core_);
    } else if (src->vt == VT_BSTR) {
        if (_ConnectionPtr c = ConnectionFrom(activeConnection))
            core_->connection = c;
        ConnectionImpl* ci = AsConnection(core_->connection.GetInterfacePtr());
        if (!ci)
            Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
        conn = ci->core();
        core_->source = src->bstrVal ? std::u16string(src->bstrVal, SysStringLen(src->bstrVal)) : u"";
        Guard(conn.get(), SRC_RECORDSET, [&] {
            conn->requireOpen(SRC_RECORDSET);
            PrepareSpec(*conn, core_->source, type, spec);
        });
        spec.timeout = conn->commandTimeout;
    } else {
        Raise(adErrInvalidArgument, u"The source of a Recordset is a text or a Command.", SRC_RECORDSET);
    }
    spec.isStatic = core_->cursorType == adOpenStatic;
    spec.maxRecords = core_->maxRecords;
    if (spec.isStatic)
        core_->location = adUseClient;
    start(conn, spec, async);
}

// ---- Record ---------------------------------------------------------------------

class RecordImpl : public ComObject<_Record> {
public:
    void Open(const _variant_t& source, const _variant_t&, ConnectModeEnum, RecordCreateOptionsEnum,
              RecordOpenOptionsEnum, const _bstr_t&, const _bstr_t&) override
    {
        if (record_)
            Raise(adErrObjectOpen, MSG_OPEN, SRC_RECORD);
        const VARIANT* src = &source;
        while (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal)
            src = src->pvarVal;
        IUnknown* unk = src->vt == VT_DISPATCH ? src->pdispVal : src->vt == VT_UNKNOWN ? src->punkVal : nullptr;
        RecordsetImpl* rs = unk ? dynamic_cast<RecordsetImpl*>(unk) : nullptr;
        if (!rs)
            Raise(adErrInvalidArgument, u"A Record is opened on the current row of a Recordset.", SRC_RECORD);
        auto owner = rs->core();
        Guard(owner->connCore(), SRC_RECORD, [&] {
            auto rec = owner->open(SRC_RECORD).record();
            if (!rec)
                throw EngineError(adErrFeatureNotAvailable, u"The provider does not expose its rows as records.");
            auto fieldStream = rec->fields();
            auto rows = fieldStream ? RowSet::Fill(*fieldStream, 1)
                                    : std::make_shared<RowSet>(std::vector<ColumnInfo>{});
            fields_ = CoreOverRows(rows, owner->connection, owner->conn);
            record_ = std::move(rec);
            owner_ = owner;
        });
    }
    void Close() override
    {
        if (!record_)
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_RECORD);
        record_.reset();
        fields_.reset();
        owner_.reset();
    }
    int32_t GetState() override { return record_ ? adStateOpen : adStateClosed; }
    RecordTypeEnum GetRecordType() override { return require().recordType(); }
    _RecordsetPtr GetChildren() override
    {
        RowRecord& rec = require();
        return Guard(owner_->connCore(), SRC_RECORD, [&]() -> _RecordsetPtr {
            auto children = rec.children();
            if (!children)
                throw EngineError(adErrFeatureNotAvailable, u"A simple record has no children.");
            return WrapRecordset(CoreOverRows(RowSet::Fill(*children, 0), owner_->connection, owner_->conn));
        });
    }
    FieldsPtr GetFields() override
    {
        require();
        return FieldsPtr(new FieldsImpl(fields_), false);
    }

private:
    RowRecord& require()
    {
        if (!record_)
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_RECORD);
        return *record_;
    }
    std::shared_ptr<RowRecord> record_;
    std::shared_ptr<RecordsetCore> fields_;
    std::shared_ptr<RecordsetCore> owner_;
};

// ---- Registration ---------------------------------------------------------------

struct AdoClasses {
    AdoClasses()
    {
        RegisterComClass(CLSID_Connection, u"ADODB.Connection.6.0", u"ADODB.Connection",
                         CreateComObject<ConnectionImpl>);
        RegisterComClass(CLSID_Recordset, u"ADODB.Recordset.6.0", u"ADODB.Recordset", CreateComObject<RecordsetImpl>);
        RegisterComClass(CLSID_Command, u"ADODB.Command.6.0", u"ADODB.Command", CreateComObject<CommandImpl>);
        RegisterComClass(CLSID_Record, u"ADODB.Record.6.0", u"ADODB.Record", CreateComObject<RecordImpl>);
    }
} g_adoClasses;

}  // namespace

}  // namespace adocore
