// ADODB.Connection: the connection core (open, asynchronous open, errors,
// secrets kept out of texts) and the Connection object over it.
#include "adodb/adoobjects.h"
#include "adodb/connstr.h"
#include "oledb/datalink.h"
#include "tamlib/strconv.h"

namespace adocore::objects {

ConnectionCore::~ConnectionCore()
{
    // The worker of an asynchronous open uses this object through a raw pointer, so it must be
    // stopped before the members are destroyed.
    if (worker.active()) {
        worker.stop(canceller);
    }
    // Closing may throw, and an exception leaving a destructor would end the process.
    try {
        releaseDataSource();
    } catch (...) {
    }
}

void ConnectionCore::releaseDataSource()
{
    // Moving the pointer out leaves ds null on every path. If a provider call still holds a copy,
    // the source is not closed here and just loses this reference.
    std::shared_ptr<dbprov::DataSource> held = std::move(ds);
    // Only this core can hand out new references, and it has none left: a
    // count of one cannot grow under us.
    if (held && held.use_count() == 1 && held->isOpen())
        held->close();
}

std::u16string ConnectionCore::scrub(std::u16string text) const
{
    for (const auto& s : secrets) {
        // An empty secret would match at every position, and the text would grow by four
        // characters a turn without end.
        if (s.empty())
            continue;
        // The search resumes behind the four asterisks, so a mask is not itself searched again.
        // With the secret "abc", "key=abc;" becomes "key=****;".
        for (size_t at = text.find(s); at != std::u16string::npos; at = text.find(s, at + 4))
            text.replace(at, s.size(), u"****");
    }
    return text;
}

// Turns an exception into an entry in the connection's errors and a raised _com_error. Rethrowing
// lets the catch clauses sort it by type; bad_alloc must stand before std::exception, its base
// class, to be reached.
[[noreturn]] void ConnectionCore::fail(std::exception_ptr e, const char16_t* source)
{
    try {
        std::rethrow_exception(e);
    } catch (const ProviderError& pe) {
        std::vector<ErrorRecord> records = pe.records();
        // At least one record is needed, because the raise below takes its text and source from
        // the first.
        if (records.empty())
            records.push_back({pe.hr(), u"Unspecified error", source, {}, 0});
        // Masking comes before both uses, so the stored errors and the raised one carry the same
        // cleaned text.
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
        // A bare throw passes on the same exception object, with whatever error information it
        // carries.
        throw;
    } catch (const std::bad_alloc&) {
        errors->set({{E_OUTOFMEMORY, u"Out of memory.", source, {}, 0}});
        Raise(E_OUTOFMEMORY, u"Out of memory.", source);
    } catch (const std::exception&) {
        errors->set({{E_FAIL, u"Unspecified error.", source, {}, 0}});
        Raise(E_FAIL, u"Unspecified error.", source);
    }
}

// Completes an asynchronous open on the caller's thread. The worker only opens the data source;
// state, literals and a failure are recorded here, so callers run this before they judge the
// state.
void ConnectionCore::settle()
{
    if (!worker.active() || worker.running())
        return;
    std::exception_ptr e = worker.join();
    // The canceller knows the data source by raw pointer and must forget it before ds is reset.
    canceller.trackDataSource(nullptr);
    if (e) {
        state = adStateClosed;
        ds.reset();
        // The failure is kept rather than raised, so that reading the state does not throw.
        // ready() raises it later.
        pending = e;
    } else {
        opened();
    }
}

void ConnectionCore::opened()
{
    // PrepareSpec quotes table names with these, and OpenSchema serves them as a rowset.
    literals = ds->literalInfo();
    const std::u16string* persist = keys.find(u"Persist Security Info");
    // A missing key counts as False. Passwords then leave both lists, so the connection string
    // read back lacks them, and a later Open must be given the password again. The keys used for
    // this opening were copied beforehand.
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

void ConnectionCore::ready(const char16_t* source)
{
    settle();
    // The exchange clears the stored failure as it is raised, so it is reported once and the
    // connection can be used again.
    if (pending)
        fail(std::exchange(pending, nullptr), source);
    if (worker.running())
        Raise(adErrStillExecuting, MSG_EXECUTING, source);
}

// The entry check for work that needs the data source. An open still in progress raises "still
// executing" from ready(), not "invalid connection".
void ConnectionCore::requireOpen(const char16_t* source)
{
    ready(source);
    if (state != adStateOpen || !ds)
        Raise(adErrInvalidConnection, MSG_CONNECTION, source);
}

// An unknown name and an unsupported literal both give an empty string, so callers cannot tell
// them apart.
std::u16string ConnectionCore::literal(const char16_t* name) const
{
    for (const auto& l : literals)
        if (l.name == name && l.supported)
            return l.value;
    return {};
}

std::shared_ptr<const dbprov::ProviderInfo> ConnectionCore::findProvider() const
{
    return dbprov::FindProvider(providerText.empty() ? u"MSDASQL" : providerText);
}

// Merges the settings without changing the stored ones. Properties put by the caller override the
// connection string.
dbprov::ConnectionKeys ConnectionCore::openKeys() const
{
    dbprov::ConnectionKeys k = keys;
    for (const auto& [name, value] : overrides.items)
        k.set(name, value);
    // The Mode property is a fallback: with "Mode=Read" in the string and adModeWrite set, Read
    // stays. Modes other than plain read or write become ReadWrite.
    if (mode != adModeUnknown && !k.find(u"Mode"))
        k.set(u"Mode", mode == adModeRead ? u"Read" : mode == adModeWrite ? u"Write" : u"ReadWrite");
    return k;
}

namespace {

// The connection's DBINFOLITERALS rows read in place, for the rowset that
// holds them: no row of owned values is built on the way.
class LiteralStream : public dbprov::RowStream {
public:
    // Only a reference is kept, so the literals must outlive the stream. OpenSchema reads it to
    // the end while the core holds them.
    explicit LiteralStream(const std::vector<dbprov::LiteralInfo>& literals) : literals_(literals) {}
    const std::vector<ColumnInfo>& columns() const override { return dbprov::SchemaColumns(adSchemaDBInfoLiterals); }
    // Advances before testing. With two literals it returns true at 1 and 2 and false at 3, and
    // cell() may be called only after a true result.
    bool next() override { return ++pos_ <= literals_.size(); }
    void cell(uint32_t col, Cell& out) override
    {
        const dbprov::LiteralInfo& l = literals_[pos_ - 1];
        const auto text = [&](const std::u16string& t) { out.setText16(t.data(), t.size()); };
        // These numbers must follow the column order that columns() returns.
        switch (col) {
        case 0: text(l.name); break;
        case 1: text(l.value); break;
        case 2: text(l.invalidChars); break;
        case 3: text(l.invalidStartingChars); break;
        case 4: out.setInt(l.literal); break;
        case 5: out.setBool(l.supported); break;
        case 6: out.setInt(l.maxLen); break;
        default: out.setNull(); break;
        }
    }

private:
    const std::vector<dbprov::LiteralInfo>& literals_;
    size_t pos_ = 0;  // 1-based current row, 0 before the first
};

}  // namespace

class ConnectionImpl : public ComObject<_Connection> {
public:
    _bstr_t GetProvider() override
    {
        // Once Open has chosen a provider, that one is reported; before that it is looked up from
        // the text. If the lookup finds nothing, the text itself is returned instead of an error.
        if (auto p = core_->provider ? core_->provider : core_->findProvider())
            return _bstr_t(p->progId.c_str());
        return _bstr_t(core_->providerText.empty() ? u"MSDASQL" : core_->providerText.c_str());
    }
    void PutProvider(const _bstr_t& provider) override
    {
        closedOnly();
        core_->providerText = Text(provider);
    }
    // The string is rebuilt from the parsed keys, with the provider first, so it can differ from
    // the text that was set. Overrides put through Properties are not part of it.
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
            // The link file is expanded before the provider is looked for, so that a provider
            // named in the file counts as well.
            if (const HRESULT hr = oledb::ExpandDataLinkFile(keys, failure); FAILED(hr))
                throw EngineError(hr, failure);
            // The provider is held apart from the other keys; left among them, it would appear
            // twice in GetConnectionString. A string without one keeps the provider set earlier.
            if (const std::u16string* p = keys.find(u"Provider")) {
                core_->providerText = *p;
                keys.erase(u"Provider");
            }
            core_->keys = std::move(keys);
            // Overrides were made on top of the previous string and do not carry over to the new
            // one.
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
            // A closed connection has no data source to ask, so a temporary one lists the
            // initialization properties. It lives until the end of this function.
            if (!ds) {
                if (auto info = core_->findProvider(); info && info->create)
                    ds = (probe = info->create()).get();
            }
            if (ds) {
                AddProperties(*bag, ds->initProperties(core_->openKeys()));
                if (core_->state == adStateOpen)
                    AddProperties(*bag, ds->dataSourceProperties());
            }
            // A weak reference lets a caller keep the collection without keeping the connection
            // core alive. A put after the core is gone is ignored.
            std::weak_ptr<ConnectionCore> weak = core_;
            bag->onPut = [weak](const PropEntry& e) {
                auto core = weak.lock();
                if (!core)
                    return;
                if (core->state != adStateClosed)
                    Raise(adErrObjectOpen, MSG_OPEN, SRC_CONNECTION);
                // Connection keys are text, so a number or boolean is converted before it is
                // stored.
                _bstr_t text(e.value);
                core->overrides.set(e.name, Text(text));
            };
            return MakeProperties(bag);
        });
    }
    ErrorsPtr GetErrors() override { return MakeErrors(core_->errors); }
    int32_t GetState() override
    {
        // A caller polling the state is what moves a finished asynchronous open on to open or
        // closed.
        core_->settle();
        return core_->state;
    }
    void Open(const _bstr_t& connectionString, const _bstr_t& userId, const _bstr_t& password,
              int32_t options) override
    {
        closedOnly();
        // An empty argument keeps the string set earlier. A new one also clears the overrides, so
        // this must come before openKeys().
        if (connectionString.length())
            PutConnectionString(connectionString);
        Guard(core_.get(), SRC_CONNECTION, [&] {
            auto info = core_->findProvider();
            if (!info || !info->create)
                throw EngineError(adErrProviderNotFound, u"Provider cannot be found. It may not be properly "
                                                         u"installed.");
            dbprov::ConnectionKeys keys = core_->openKeys();
            // The arguments are set last and win: "User ID=a" in the string with userId "b"
            // connects as b. Only the local copy changes.
            if (userId.length())
                keys.set(u"User ID", Text(userId));
            if (password.length())
                keys.set(u"Password", Text(password));
            // Secrets are gathered before the open because a failing provider may quote them. The
            // whole connection string joins them, and scrub() skips it when empty.
            core_->secrets.clear();
            for (const auto& [k, v] : keys.items)
                if (IsPasswordKey(k))
                    core_->secrets.push_back(v);
            core_->secrets.push_back(Text(connectionString));
            core_->provider = info;
            core_->ds = info->create();
            core_->errors->set({});
            if (options != adConnectUnspecified && (options & adAsyncConnect)) {
                // The state is set before the worker starts, so the object does not look closed
                // while the open is under way.
                core_->state = adStateConnecting | adStateExecuting;
                core_->canceller.reset();
                core_->canceller.trackDataSource(core_->ds.get());
                auto* core = core_.get();
                // The keys are copied, but the core is a raw pointer: a shared one would keep the
                // core alive and put off the destructor that stops this worker.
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
                // As in settle(), the canceller lets go of the pointer before the data source is
                // destroyed.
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
        // Closing drops an asynchronous failure that has not been reported yet.
        core_->pending = nullptr;
        if (core_->state == adStateClosed && !core_->worker.active())
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_CONNECTION);
        if (core_->worker.active()) {
            core_->worker.stop(core_->canceller);
        }
        // Recordsets are detached before the data source is released, since releaseDataSource()
        // closes it only when no other reference is left. Entries whose recordset is already gone
        // are skipped.
        for (const auto& w : core_->recordsets)
            if (auto rs = w.lock())
                rs->detach();
        core_->recordsets.clear();
        Guard(core_.get(), SRC_CONNECTION, [&] {
            // The state is set first, so the connection counts as closed even if closing the data
            // source raises.
            core_->state = adStateClosed;
            core_->literals.clear();
            core_->releaseDataSource();
        });
    }
    void Cancel() override
    {
        // This worker belongs to an asynchronous open, so Cancel ends that and does nothing
        // otherwise. Running statements are stopped through their recordset or command.
        if (!core_->worker.active())
            return;
        core_->worker.stop(core_->canceller);
        core_->canceller.trackDataSource(nullptr);
        core_->state = adStateClosed;
        try {
            core_->releaseDataSource();
        } catch (...) {
        }
    }
    _RecordsetPtr OpenSchema(SchemaEnum schema, const _variant_t& restrictions, const _variant_t&) override
    {
        return Guard(core_.get(), SRC_CONNECTION, [&] {
            core_->requireOpen(SRC_CONNECTION);
            // VT_ERROR is let through because an omitted optional argument arrives in that form.
            if (restrictions.vt != (VT_ARRAY | VT_VARIANT) && restrictions.vt != VT_EMPTY &&
                restrictions.vt != VT_ERROR)
                throw EngineError(adErrInvalidArgument, u"Restrictions are given as an array of values.");
            std::vector<Value> values = ReadValueArray(restrictions);
            std::shared_ptr<RowSet> rows;
            if (schema == adSchemaDBInfoLiterals) {
                LiteralStream literals(core_->literals);
                rows = RowSet::Fill(literals, 0);
            } else {
                // A schema rowset is read from the server as an execution is,
                // under the connection's time limit.
                auto filled = std::make_shared<std::shared_ptr<RowSet>>();
                Canceller never;  // nothing cancels a schema call but its time limit
                RunProviderCall(*core_->ds, core_->commandTimeout, never,
                                [ds = core_->ds, schema, values = std::move(values), filled](Canceller& canceller) {
                                    auto stream = ds->openSchema(schema, values);
                                    *filled = RowSet::Fill(*stream, 0, &canceller.flag());
                                });
                rows = std::move(*filled);
            }
            return WrapRecordset(CoreOverRows(rows, _ConnectionPtr(this), core_));
        });
    }
    _RecordsetPtr Execute(const _bstr_t& text, VARIANT* recordsAffected, int32_t options) override
    {
        _RecordsetPtr rs(new RecordsetImpl, false);
        auto* impl = static_cast<RecordsetImpl*>(rs.GetInterfacePtr());
        // With execution flags alone the type comes out as 0, which is replaced by adCmdText
        // below: adAsyncExecute, 16, runs the text asynchronously.
        int32_t type = options == -1 ? adCmdText : (options & ~(adAsyncExecute | adAsyncFetch |
                                                                adAsyncFetchNonBlocking | adExecuteNoRecords));
        ExecSpec spec;
        Guard(core_.get(), SRC_CONNECTION, [&] {
            core_->requireOpen(SRC_CONNECTION);
            // Preparing needs the literals of an open connection, so the check above must come
            // first.
            PrepareSpec(*core_, Text(text), type ? type : adCmdText, spec);
        });
        spec.timeout = core_->commandTimeout;
        impl->core()->connection = this;
        impl->core()->source = Text(text);
        impl->start(core_, spec, options != -1 && (options & adAsyncExecute), recordsAffected);
        return rs;
    }

    const std::shared_ptr<ConnectionCore>& core() const { return core_; }

private:
    void closedOnly()
    {
        // Settling first lets an asynchronous open that has just failed count as closed; one still
        // running raises.
        core_->settle();
        if (core_->state != adStateClosed || core_->worker.active())
            Raise(adErrObjectOpen, MSG_OPEN, SRC_CONNECTION);
    }
    std::shared_ptr<ConnectionCore> core_ = std::make_shared<ConnectionCore>();
};

// The dynamic_cast gives null for an object of another class, so callers must test the result
// before CoreOf, which does not.
ConnectionImpl* AsConnection(IUnknown* p) { return p ? dynamic_cast<ConnectionImpl*>(p) : nullptr; }
std::shared_ptr<ConnectionCore> CoreOf(ConnectionImpl* c) { return c->core(); }

_ConnectionPtr RecordsetImpl::ConnectionFrom(const _variant_t& v)
{
    const VARIANT* p = &v;
    // Automation callers may pass the variant by reference, even several levels deep, so it is
    // unwrapped before its type is read.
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
        // The open is synchronous, so a failure raises here and the new connection is released.
        c->Open(_bstr_t(p->bstrVal), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return c;
    }
    // Empty, null and omitted values mean no connection and give a null pointer. Other types, such
    // as a number, raise.
    if (p->vt == VT_EMPTY || p->vt == VT_NULL || (p->vt == VT_ERROR && p->scode == DISP_E_PARAMNOTFOUND))
        return nullptr;
    Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
}

namespace {

const HRESULT g_registered = RegisterComClass(CLSID_Connection, u"ADODB.Connection.6.0", u"ADODB.Connection",
                                              CreateComObject<ConnectionImpl>);

}  // namespace

}  // namespace adocore::objects
