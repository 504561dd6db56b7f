// ADODB.Command: its parameters, the statement text a command type makes,
// and the Command object.
#include "adodb/adoobjects.h"
#include "adodb/connstr.h"
#include "tamlib/strconv.h"

namespace adocore::objects {

namespace {

// Keeps one parameter's description and value in plain fields. Callers go through the setters,
// while CommandImpl::describe() writes the fields directly. Direction and size are checked on the
// way in; the other setters store what they get.
class ParameterImpl : public ComObject<_Parameter> {
public:
    _bstr_t GetName() override { return _bstr_t(name_.c_str()); }
    void PutName(const _bstr_t& name) override { name_ = Text(name); }
    DataTypeEnum GetType() override { return type_; }
    void PutType(DataTypeEnum type) override { type_ = type; }
    ParameterDirectionEnum GetDirection() override { return direction_; }
    void PutDirection(ParameterDirectionEnum d) override
    {
        // This is a range test on the enum, whose values run from 0 to 4, so 5 or -1 raises.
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

// A view over the ParamList it shares with the command. GetParameters makes a new object on each
// call, yet all of them work on the same list, so a parameter appended through one is seen by the
// others and by the execution.
class ParametersImpl : public ComObject<Parameters> {
public:
    // ensure fills the list from the provider when nothing filled it yet.
    ParametersImpl(std::shared_ptr<ParamList> list, std::function<void(bool)> ensure)
        : list_(std::move(list)), ensure_(std::move(ensure)) {}
    int32_t GetCount() override
    {
        // Counting is a read, so it too may ask the provider first.
        ensure_(false);
        return static_cast<int32_t>(list_->items.size());
    }
    _ParameterPtr GetItem(const _variant_t& index) override { return list_->items[find(index)]; }
    void Append(IDispatch* parameter) override
    {
        _ParameterPtr p;
        // The interface is queried rather than cast, so an object is accepted if it answers for
        // _Parameter. Null raises the same error as an object of another kind.
        if (!parameter || FAILED(parameter->QueryInterface(_Parameter::interfaceId, reinterpret_cast<void**>(&p))))
            Raise(adErrInvalidArgument, u"Only Parameter objects can be appended.", SRC_PARAMETERS);
        list_->items.push_back(p);
        // The filled flag keeps describe() from adding the provider's parameters to the caller's,
        // and the appended flag keeps PutCommandText from clearing them.
        list_->filled = list_->appended = true;
    }
    void Delete(const _variant_t& index) override { list_->items.erase(list_->items.begin() + find(index)); }
    // Passing true also discards parameters the caller appended, not just those the provider
    // described.
    void Refresh() override { ensure_(true); }

private:
    size_t find(const _variant_t& index)
    {
        // The list must be filled before the search, or a first lookup would look through nothing.
        ensure_(false);
        Index ix = ReadIndex(index);
        // The first match wins when names repeat. A negative ordinal, or one equal to the count,
        // matches no position and ends in NotFound.
        for (size_t i = 0; i < list_->items.size(); ++i)
            if (ix.byName ? TamLib500::EqualsNoCase(Text(list_->items[i]->GetName()), ix.name)
                          : static_cast<int64_t>(i) == ix.ordinal)
                return i;
        NotFound(SRC_PARAMETERS);
    }
    std::shared_ptr<ParamList> list_;
    std::function<void(bool)> ensure_;
};

// Gives one value per parameter in list order. Output and return parameters get a default Value
// instead of being skipped, so positions stay aligned: input 5, output, input 7 gives 5, Value(),
// 7.
std::vector<Value> ParameterValues(const ParamList& list)
{
    std::vector<Value> values;
    for (const auto& p : list.items) {
        ParameterDirectionEnum d = p->GetDirection();
        values.push_back(d == adParamOutput || d == adParamReturnValue ? Value() : VariantToValue(p->GetValue()));
    }
    return values;
}

}  // namespace

// Sets only the kind and the SQL text of the spec; time limit and values are left to the caller.
// It throws EngineError, so its callers run it inside Guard.
void PrepareSpec(ConnectionCore& conn, const std::u16string& text, int32_t type, ExecSpec& spec)
{
    switch (type) {
    case adCmdTable:
    case adCmdTableDirect:
        spec.kind = dbprov::CommandKind::Text;
        // A table is read through a generated query. The quoting literals are loaded by
        // ConnectionCore::opened(), so they are there once the connection has been opened.
        spec.sql = u"SELECT * FROM " + QuoteTableName(text, conn.literal(u"QUOTE"), conn.literal(u"QUOTE_SUFFIX"),
                                                      conn.literal(u"CATALOG_SEPARATOR"));
        break;
    case adCmdStoredProc:
        spec.kind = dbprov::CommandKind::StoredProc;
        spec.sql = text;
        break;
    case adCmdText:
    case adCmdUnknown:
    // An unknown type is run as text; nothing tests whether it names a table or a procedure.
    case adCmdUnspecified:
        spec.kind = dbprov::CommandKind::Text;
        spec.sql = text;
        break;
    default: throw EngineError(adErrInvalidArgument, u"The command type is not valid.");
    }
    if (spec.sql.empty())
        throw EngineError(adErrInvalidArgument, u"The command text is empty.");
}

_ConnectionPtr CommandImpl::GetActiveConnection() { return connection_; }

void CommandImpl::PutRefActiveConnection(_Connection* c) { connection_ = c; }

_bstr_t CommandImpl::GetCommandText() { return _bstr_t(text_.c_str()); }

void CommandImpl::PutCommandText(const _bstr_t& t)
{
    text_ = Text(t);
    // Parameters described for the old text need not fit the new one, so they are dropped and the
    // next read describes again. This happens even if the same text is assigned. Parameters the
    // caller appended are kept.
    if (!params_->appended) {
        params_->filled = false;
        params_->items.clear();
    }
}

CommandTypeEnum CommandImpl::GetCommandType() { return type_; }

void CommandImpl::PutCommandType(CommandTypeEnum t) { type_ = t; }

int32_t CommandImpl::GetCommandTimeout() { return timeout_; }

void CommandImpl::PutCommandTimeout(int32_t s)
{
    if (s < 0)
        Raise(adErrInvalidArgument, u"The command time-out cannot be negative.", SRC_COMMAND);
    timeout_ = s;
}

_bstr_t CommandImpl::GetName() { return _bstr_t(name_.c_str()); }

void CommandImpl::PutName(const _bstr_t& n) { name_ = Text(n); }

// The callback holds a reference to the command, so the collection goes on working after the
// caller has released the command. The command does not store the collection, so no reference
// cycle arises.
ParametersPtr CommandImpl::GetParameters()
{
    _CommandPtr self(this);
    return ParametersPtr(new ParametersImpl(params_, [self](bool again) {
        auto* cmd = static_cast<CommandImpl*>(self.GetInterfacePtr());
        // Both flags are reset because describe() returns at once while the list counts as filled.
        if (again) {
            cmd->params_->filled = false;
            cmd->params_->appended = false;
            cmd->params_->items.clear();
        }
        cmd->describe();
    }), false);
}

PropertiesPtr CommandImpl::GetProperties() { return MakeProperties(props_); }

_ParameterPtr CommandImpl::CreateParameter(const _bstr_t& name, DataTypeEnum type, ParameterDirectionEnum direction,
                              ADO_LONGPTR size, const _variant_t& value)
{
    // The new parameter is not part of the command until the caller passes it to Append.
    _ParameterPtr p(new ParameterImpl, false);
    p->PutName(name);
    p->PutType(type);
    p->PutDirection(direction);
    p->PutSize(size);
    VariantToValue(value);  // raises for a value with no value form
    // An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND; it must not be
    // stored as if it were a value.
    if (!(value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND))
        p->PutValue(value);
    return p;
}

void CommandImpl::Cancel()
{
    // The reference is weak, so the command does not keep a dropped recordset alive; Cancel then
    // does nothing.
    if (auto r = running_.lock())
        r->stop();
}

std::shared_ptr<ConnectionCore> CommandImpl::prepare(ExecSpec& spec, VARIANT* parameters)
{
    auto conn = connectionCore();
    Guard(conn.get(), SRC_COMMAND, [&] {
        conn->requireOpen(SRC_COMMAND);
        PrepareSpec(*conn, text_, type_, spec);
        spec.timeout = timeout_;
        // This has to come before ParameterValues, which reads the list as it stands. It returns
        // at once if the list is already filled.
        describe();
        spec.params = ParameterValues(*params_);
        if (parameters) {
            std::vector<Value> given = ReadValueArray(*parameters);
            // Given values replace the parameters' own by position. With stored values 1, 2, 3, an
            // array holding 9 yields 9, 2, 3, and an array of four grows the list to four.
            if (given.size() > spec.params.size())
                spec.params.resize(given.size());
            for (size_t i = 0; i < given.size(); ++i)
                spec.params[i] = std::move(given[i]);
        }
    });
    return conn;
}

void CommandImpl::track(const std::shared_ptr<RecordsetCore>& r)
{
    running_ = r;
    // The sink copies the list of pointers, so results reach the Parameter objects of this
    // execution even if the command's list changes meanwhile.
    r->outputSink = [items = params_->items](std::vector<Value> values) {
        // The two lengths can differ, since an execution may be given more values than there are
        // parameters.
        for (size_t i = 0; i < values.size() && i < items.size(); ++i) {
            ParameterDirectionEnum d = items[i]->GetDirection();
            if (d != adParamInput && !values[i].isEmpty())
                items[i]->PutValue(ValueToVariant(values[i]));
        }
    };
}

std::shared_ptr<ConnectionCore> CommandImpl::connectionCore()
{
    // Null and a _Connection implemented by another class both come back as null here and raise
    // the same error.
    ConnectionImpl* c = AsConnection(connection_.GetInterfacePtr());
    if (!c)
        Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_COMMAND);
    return CoreOf(c);
}

void CommandImpl::describe()
{
    // These early returns leave the filled flag unset, so a later read tries again once text and
    // an open connection are there.
    if (params_->filled || text_.empty() || !connection_)
        return;
    auto conn = connectionCore();
    if (conn->state != adStateOpen || !conn->ds)
        return;
    Guard(conn.get(), SRC_COMMAND, [&] {
        ExecSpec spec;
        PrepareSpec(*conn, text_, type_, spec);
        // Describing may ask the server, as the execution will: it runs under
        // the same time limit.
        auto described = std::make_shared<std::vector<dbprov::ParameterInfo>>();
        Canceller stop;
        // The work captures its data by value or through shared pointers and so does not depend on
        // this frame's locals. Its copy of ds also keeps releaseDataSource() from closing the
        // source meanwhile.
        RunProviderCall(*conn->ds, timeout_, stop, [ds = conn->ds, spec, described](Canceller&) {
            std::unique_ptr<dbprov::Command> cmd = ds->createCommand();
            cmd->setText(spec.kind, spec.sql);
            *described = cmd->describeParameters();
        });
        for (const auto& info : *described) {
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
    // Reached only if describing did not raise. A statement without parameters counts as filled
    // too, so the provider is not asked again.
    params_->filled = true;
}

int32_t CommandImpl::GetState()
{
    auto r = running_.lock();
    if (!r)
        return adStateClosed;
    // The gate is held while the worker is examined. A command reports executing or closed here,
    // with no open state of its own.
    std::lock_guard hold(r->gate);
    return r->worker.running() ? adStateExecuting : adStateClosed;
}

void CommandImpl::PutActiveConnection(const _variant_t& v) { connection_ = RecordsetImpl::ConnectionFrom(v); }

_RecordsetPtr CommandImpl::Execute(VARIANT* recordsAffected, VARIANT* parameters, int32_t options)
{
    ExecSpec spec;
    if (options != -1) {
        // Removing the execution flags leaves the command type, which then stays set for later
        // runs. adCmdStoredProc with adAsyncExecute is 4 + 16 = 20 and leaves 4; adAsyncExecute
        // alone leaves 0 and keeps the current type.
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
    // Tracking comes before the start, so that Cancel and the output sink are in place when
    // execution begins.
    track(impl->core());
    // The value -1 has every bit set and would read as asynchronous, so it is ruled out first.
    impl->start(conn, spec, options != -1 && (options & adAsyncExecute), recordsAffected);
    return rs;
}

namespace {

const HRESULT g_registered =
    RegisterComClass(CLSID_Command, u"ADODB.Command.6.0", u"ADODB.Command", CreateComObject<CommandImpl>);

}  // namespace

}  // namespace adocore::objects
