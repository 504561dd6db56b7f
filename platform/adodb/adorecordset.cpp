// ADODB.Recordset: the recordset core (running a statement, its cursor,
// chapters), the Fields of a row and the Recordset object.
#include "adodb/adoobjects.h"

#include <optional>

#include "adodb/detachedstream.h"
#include "tamlib/strconv.h"

namespace adocore::objects {

RecordsetCore::RecordsetCore() { props->entries.push_back({u"Use Bookmarks", _variant_t(false), adBoolean, 0}); }

RecordsetCore::~RecordsetCore()
{
    // Joins any asynchronous run first: the worker calls run() on this object through a plain
    // pointer, so the members must not go while it is still working. After that the cursor goes
    // before the statement it may be reading from.
    stop();
    cursor.reset();
    endStatement();
}

// Takes the core back to closed with no rows, columns, stored failure or output sink. Close()
// reaches this through reset() while it already holds the gate, and stop() locks it once more, so
// the gate has to be a lock that one thread can take repeatedly.
void RecordsetCore::detach()
{
    std::lock_guard hold(gate);
    stop();
    cursor.reset();
    endStatement();
    columns.clear();
    // A failure kept by settle() belongs to the run that has just been dropped; left here, it
    // would be raised by the first use of the next one.
    pending = nullptr;
    outputSink = nullptr;
    state = adStateClosed;
}

// Acts only when a worker is active. A recordset opened synchronously keeps its cursor and state,
// which is why detach() and the destructors go on to end the statement themselves.
void RecordsetCore::stop()
{
    std::lock_guard hold(gate);
    if (worker.active()) {
        worker.stop(*canceller);
        // The worker may have got as far as build() before it stopped, so whatever cursor and
        // statement it left are dropped as well.
        cursor.reset();
        endStatement();
        state = adStateClosed;
    }
}

ConnectionCore* RecordsetCore::connCore() const { return conn.get(); }

// Hands the command's output values to the sink at most once: the member is emptied before the
// sink is called, so a second call, or one after the sink has thrown, finds nothing to do.
void RecordsetCore::takeOutputs()
{
    if (!outputSink || !command)
        return;
    auto sink = std::exchange(outputSink, nullptr);
    sink(command->outputValues());
}

namespace {

// What a run hands back: the provider's command and stream, and the rows of a
// static cursor, read in the same call.
struct RunResult {
    std::unique_ptr<dbprov::Command> command;  // outlives its stream
    std::unique_ptr<dbprov::RowStream> stream;
    std::shared_ptr<RowSet> rows;
};

// Runs spec on ds into result; the canceller reaches the command and stream
// while they run.
void Execute(dbprov::DataSource& ds, const ExecSpec& spec, Canceller& canceller, RunResult& result)
{
    std::unique_ptr<dbprov::Command> cmd;
    std::unique_ptr<dbprov::RowStream> s;
    struct Untrack {  // before cmd and s go, so that a cancel never reaches a dead one
        Canceller& c;
        ~Untrack() { c.track(nullptr, nullptr); }
    } untrack{canceller};
    cmd = ds.createCommand();
    // The command is tracked before it executes, so that a cancel can reach it during execute();
    // the stream joins it below as soon as there is one.
    canceller.track(cmd.get(), nullptr);
    cmd->setTimeout(spec.timeout);
    cmd->setText(spec.kind, spec.sql);
    s = cmd->execute(spec.params);
    canceller.track(cmd.get(), s.get());
    // A static cursor's rows are read here, inside the call that the time limit covers. A
    // statement without columns leaves `rows` null, and build() then treats it as one that
    // returned no recordset.
    if (spec.isStatic && !s->columns().empty())
        result.rows = RowSet::Fill(*s, spec.maxRecords, &canceller.flag());
    // A cancel need not make any of the calls above throw. Checking the flag once more keeps a
    // result that was cut short from being handed on as a complete one.
    if (canceller.cancelled())
        throw EngineError(adErrOperationCancelled, u"Operation has been cancelled by the user.");
    // Tracking ends before ownership moves to the result, since the canceller holds plain pointers
    // and knows nothing of the new owner.
    canceller.track(nullptr, nullptr);
    result.stream = std::move(s);
    result.command = std::move(cmd);
}

// Runs spec on the connection's data source under the statement's time
// limit, after letting go of `previous` (the statement it replaces, whose
// end may wait on the server too).
std::shared_ptr<RunResult> Run(ConnectionCore& conn, const ExecSpec& spec, Canceller& stop,
                               std::shared_ptr<RunResult> previous = nullptr)
{
    // Clears a cancel left from an earlier run on the same canceller, which would otherwise end
    // this one as well.
    stop.reset();
    auto result = std::make_shared<RunResult>();
    // The call may be given up on and go on alone: it holds the data source,
    // the statements and the result, never the recordset.
    RunProviderCall(*conn.ds, spec.timeout, stop,
                    [result, ds = conn.ds, spec, previous](Canceller& canceller) {
                        if (previous) {
                            // The old statement ends inside the provider call, so its wait counts
                            // against the same limit as the new one. The stream goes first because
                            // it reads from the command.
                            previous->stream.reset();
                            previous->command.reset();
                        }
                        Execute(*ds, spec, canceller, *result);
                    });
    return result;
}

// The rows of a forward cursor whose restart failed: they went with the
// statement, so every read raises that failure again.
class LostRows final : public RowStream {
public:
    LostRows(std::vector<ColumnInfo> columns, std::exception_ptr failure)
        : columns_(std::move(columns)), failure_(std::move(failure)) {}
    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool next() override { std::rethrow_exception(failure_); }
    void cell(uint32_t, Cell& out) override { out.setNull(); }

private:
    std::vector<ColumnInfo> columns_;
    std::exception_ptr failure_;
};

// ADO's default time limit, for the end of a statement that has none.
constexpr int32_t DEFAULT_END_LIMIT = 30;

// The results of a stream one of whose calls failed or was given up on are
// gone, and its output values with them.
bool LostResults(const dbprov::RowStream& stream)
{
    const auto* detached = dynamic_cast<const DetachedStream*>(&stream);
    return detached && detached->lost();
}

}  // namespace

// Moves the stream and command into a shared holder and lets them go in a provider call under a
// time limit. The members are null from then on, so a second call returns early. With `outputs`
// set, the results still unread are walked first, and the values are then delivered from the
// calling thread once the provider call is back.
void RecordsetCore::endStatement(bool outputs)
{
    // A forward cursor reads from the stream that is about to go. A static cursor has its own rows
    // and can outlive the statement.
    if (!spec.isStatic)
        cursor.reset();
    if (!stream && !command)
        return;
    auto held = std::make_shared<RunResult>();
    held->stream = std::move(stream);
    held->command = std::move(command);
    // The sink is taken only when its values are wanted and there is a command to ask; otherwise
    // it stays in place.
    auto sink = outputs && held->command ? std::exchange(outputSink, nullptr) : nullptr;
    // Shared, because the call may go on after this method has given up on it. The optional tells
    // values that were not read from a list that is merely empty.
    auto values = std::make_shared<std::optional<std::vector<Value>>>();
    // The call holds the statement and the data source, never the recordset.
    std::function<void(Canceller&)> call = [held, values, wanted = bool(sink),
                                            ds = conn ? conn->ds : nullptr](Canceller&) {
        struct LetGo {  // the stream first: it reads the command's statement
            RunResult& r;
            ~LetGo()
            {
                r.stream.reset();
                r.command.reset();
            }
        } letGo{*held};
        // With nobody waiting for the values, or the results already lost, the walk below is
        // skipped and the statement is simply released.
        if (!wanted || !held->stream || LostResults(*held->stream))
            return;
        // The output values are read only after the last result has been passed, so the remaining
        // results are skipped until nextResult() returns false.
        while (held->stream->nextResult()) {
        }
        *values = held->command->outputValues();
    };
    try {
        Canceller never;  // nothing but the time limit ends a statement's end
        // The statement's own limit wins, then the connection's, then the default. With a spec
        // timeout of 0 and a connection timeout of 45 the end gets 45 seconds; with 0 for both it
        // gets 30, so a statement that may run without limit still has a bounded end.
        const int32_t limit = spec.timeout > 0                      ? spec.timeout
                              : conn && conn->commandTimeout > 0 ? conn->commandTimeout
                                                                  : DEFAULT_END_LIMIT;
        if (conn && conn->ds)
            RunProviderCall(*conn->ds, limit, never, std::move(call));
        else
            call(never);
    } catch (...) {
        // A failed end matters to a caller who asked for output values. For the others the
        // statement is gone either way, and the failure is dropped.
        if (outputs)
            throw;
        return;
    }
    if (sink && *values)
        sink(std::move(**values));
}

// Runs on the caller's thread for a synchronous open and on the worker for an asynchronous one. It
// leaves failures to whoever started it: start() resets the recordset, while settle() stores the
// exception until the next use.
void RecordsetCore::run()
{
    auto result = Run(*conn, spec, *canceller);
    build(std::move(result->command), std::move(result->stream), std::move(result->rows));
}

// Takes over a statement and sets up the cursor for its current result. Besides run(),
// NextRecordset() calls it with a stream already moved on to its next result.
void RecordsetCore::build(std::unique_ptr<dbprov::Command> cmd, std::unique_ptr<dbprov::RowStream> s,
                          std::shared_ptr<RowSet> rows)
{
    // The old cursor may refer to the old stream, so it goes before that is replaced; the stream
    // in turn is replaced before the command it reads from.
    cursor.reset();
    stream = std::move(s);
    command = std::move(cmd);
    columns = stream->columns();
    // An asynchronous run stays executing until settle() has joined it.
    const bool async = state == adStateExecuting;
    if (columns.empty()) {
        // In an asynchronous run this code is on the worker, so the state and the output values
        // are left to settle(), which handles them on the thread of the caller that joins it.
        if (!async) {
            state = adStateClosed;  // a statement without rows
            takeOutputs();
        }
        return;
    }
    if (spec.isStatic) {
        // Rows are missing when NextRecordset() brought the stream, because Execute() did not read
        // this result; they are read here on the caller's thread.
        if (!rows)
            rows = RowSet::Fill(*stream, spec.maxRecords, &canceller->flag());
        cursor = std::make_unique<StaticCursor>(std::move(rows));
    } else {
        // Must come before the cursor is made: it may put a wrapper in place of the stream, and
        // the cursor keeps a reference to whichever object is there.
        detachReads();
        // A plain pointer is enough, as the core owns the cursor; a shared pointer in the callback
        // would make the two keep each other alive.
        auto* self = this;
        cursor = std::make_unique<ForwardCursor>(*stream, spec.maxRecords, [self] { self->reopen(); });
    }
    if (!async)
        state = adStateOpen;
}

// Executes the statement again for a forward cursor that has to start over. The cursor object
// stays the same and is pointed at the new stream, so a reference handed out by openSettled()
// remains good. The cast holds because build() gives this callback to forward cursors alone.
void RecordsetCore::reopen()
{
    if (!conn->ds)
        throw EngineError(adErrInvalidConnection, MSG_CONNECTION);
    auto* fwd = static_cast<ForwardCursor*>(cursor.get());
    // The old statement is handed to Run(), which releases it before executing the new one. From
    // here until the new stream is stored, the cursor must not read.
    auto previous = std::make_shared<RunResult>();
    previous->stream = std::move(stream);
    previous->command = std::move(command);
    std::shared_ptr<RunResult> result;
    try {
        result = Run(*conn, spec, *canceller, std::move(previous));
    } catch (...) {
        // The old stream is already gone, so the cursor gets one that answers with the same
        // columns and repeats this failure on each read, in place of a reference to a destroyed
        // object.
        stream = std::make_unique<LostRows>(columns, std::current_exception());
        fwd->restart(*stream);  // raises the failure
        throw;
    }
    stream = std::move(result->stream);
    command = std::move(result->command);
    detachReads();
    fwd->restart(*stream);
}

// Makes reads that wait on the server obey this core's canceller and the statement's time limit. A
// stream that is already wrapped, such as one passed on by NextRecordset(), is not wrapped twice
// but switched from the former recordset's canceller to this one. Streams that do not wait are
// read directly.
void RecordsetCore::detachReads()
{
    if (auto* detached = dynamic_cast<DetachedStream*>(stream.get()))
        detached->setStop(canceller);
    else if (stream->waitsOnServer())
        stream = std::make_unique<DetachedStream>(std::move(stream), canceller, spec.timeout);
}

// Joins a finished worker and turns its outcome into the recordset's state. It returns at once
// while the worker is still running, so callers can use it to poll. Callers that hold the gate may
// call it too.
void RecordsetCore::settle()
{
    std::lock_guard hold(gate);
    if (!worker.active() || worker.running())
        return;
    std::exception_ptr e = worker.join();
    if (e) {
        state = adStateClosed;
        cursor.reset();
        endStatement();
        // Kept instead of raised, since settle() also serves GetState(), which should answer with
        // a state. openSettled() raises it on the next use of the rows.
        pending = e;
    } else if (state == adStateExecuting) {
        // An asynchronous run that built no cursor was a statement without rows: it ends up
        // closed, and its output values are delivered now, which build() had put off.
        state = cursor ? adStateOpen : adStateClosed;
        if (!cursor)
            takeOutputs();
    }
}

[[noreturn]] void RecordsetCore::fail(std::exception_ptr e, const char16_t* src)
{
    if (conn)
        conn->fail(e, src);
    RaiseFrom(e, src);
}

// The way to the cursor for calls that need rows. It first joins a finished run, then raises its
// stored failure, refuses while the worker is still busy, brings a chapter in line with its parent
// row, and last of all reports a closed recordset.
Cursor& RecordsetCore::openSettled(const char16_t* src)
{
    std::unique_lock hold(gate);
    settle();
    if (pending) {
        // Taking the failure out means it is raised once; the next call finds the recordset
        // closed.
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

// Keeps a chapter's recordset on the rows that belong to its parent's current row. Without a
// parent, or once the parent is closed, the rows last loaded stay.
void RecordsetCore::syncWithParent()
{
    auto p = parent.lock();
    if (!p || !p->cursor)
        return;
    uint64_t row = p->cursor->rowIdentity();
    // While the parent is on the same row the cursor is left alone, so the child keeps its own
    // position between calls. A move of the parent replaces the cursor, and with it that position.
    if (row == parentRow && cursor)
        return;
    parentRow = row;
    std::shared_ptr<RowSet> rows;
    if (p->cursor->hasCurrent())
        rows = p->cursor->chapter(parentColumn);
    // A parent without a current record, or one whose chapter is null there, gives an empty
    // recordset that keeps the columns known so far, so the child counts as open and not as
    // closed.
    if (!rows)
        rows = std::make_shared<RowSet>(columns);
    columns = rows->columns();
    cursor = std::make_unique<StaticCursor>(rows);
    state = adStateOpen;
}

// A recordset over rows already in hand (schema rowsets, record fields,
// children, chapters).
std::shared_ptr<RecordsetCore> CoreOverRows(std::shared_ptr<RowSet> rows, _ConnectionPtr connection,
                                            std::shared_ptr<ConnectionCore> conn)
{
    auto core = std::make_shared<RecordsetCore>();
    core->connection = std::move(connection);
    core->conn = std::move(conn);
    // Read before the next statement moves `rows` away.
    core->columns = rows->columns();
    core->cursor = std::make_unique<StaticCursor>(std::move(rows));
    core->cursorType = adOpenStatic;
    core->location = adUseClient;
    core->state = adStateOpen;
    return core;
}

namespace {

// Holds the core and a column number instead of a pointer to the column, so a Field kept by the
// caller after Close() finds no column and raises an error, and after a new Open() describes
// whatever column then has that number.
class FieldImpl : public ComObject<Field> {
public:
    FieldImpl(std::shared_ptr<RecordsetCore> core, uint32_t col) : core_(std::move(core)), col_(col) {}
    _bstr_t GetName() override { return _bstr_t(info().name.c_str()); }
    DataTypeEnum GetType() override { return info().type; }
    ADO_LONGPTR GetDefinedSize() override { return info().definedSize; }
    // The size of the current row's value: 0 for null, bytes for binary, UTF-16 units for text,
    // and the column's defined size for the rest. UTF-8 text is converted to be counted, so a
    // two-byte "é" gives 1, the length a caller sees in the BSTR.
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

// A chapter column gives a new child recordset tied to this one; other columns give the cell
// converted to the column's type.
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
            // Loads the rows of the current parent row now, so the child is open when the caller
            // receives it; later calls on the child repeat this check.
            child->syncWithParent();
            _RecordsetPtr rs = WrapRecordset(child);
            // The variant takes its own reference, so the recordset outlives `rs`.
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
        // The cache gives the caller the same Field object for the same column. Entries hold just
        // a number, so they need renewing only when the count of columns changes.
        if (cache_.size() != cols.size())
            cache_.assign(cols.size(), nullptr);
        int64_t i = -1;
        if (index.vt == VT_I4 || index.vt == VT_I2 || index.vt == VT_I8) {
            i = index.vt == VT_I4 ? index.lVal : index.vt == VT_I2 ? index.iVal : index.llVal;
        } else {
            // Index types other than the three integers above are read as a name or an ordinal.
            // Both ways end in the range check below, which also turns away negative numbers.
            Index ix = ReadIndex(index);
            i = ix.byName ? FindColumn(cols, ix.name) : ix.ordinal;
        }
        if (i < 0 || i >= static_cast<int64_t>(cols.size()))
            NotFound(SRC_FIELDS);
        // The false makes the smart pointer take over the new object's first reference instead of
        // adding another, which would leak the Field.
        if (!cache_[i])
            cache_[i] = FieldPtr(new FieldImpl(core_, static_cast<uint32_t>(i)), false);
        return cache_[i];
    }
    void Refresh() override {}

private:
    std::shared_ptr<RecordsetCore> core_;
    std::vector<FieldPtr> cache_;
};

}  // namespace

FieldsPtr MakeFields(std::shared_ptr<RecordsetCore> core) { return FieldsPtr(new FieldsImpl(std::move(core)), false); }

RecordsetImpl::RecordsetImpl(std::shared_ptr<RecordsetCore> core) : core_(std::move(core)) {}

RecordsetImpl::~RecordsetImpl()
{
    core_->stop();
    // Releasing an open recordset closes it: the Command's output values
    // are delivered as by Close; a failure has no caller to reach.
    try {
        core_->endStatement(true);
    } catch (...) {
    }
}

void RecordsetImpl::Close()
{
    // Held until the recordset has been reset and the gate released, so a failure in delivering
    // the output values still leaves it closed.
    std::exception_ptr failed;
    {
        std::lock_guard hold(core_->gate);
        core_->settle();
        if (core_->state == adStateClosed && !core_->worker.active() && !core_->cursor)
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_RECORDSET);
        core_->stop();
        try {
            core_->endStatement(true);
        } catch (...) {
            failed = std::current_exception();
        }
        reset();
    }
    if (failed)
        core_->fail(failed, SRC_RECORDSET);
}

void RecordsetImpl::Cancel()
{
    // A read waiting on the server in another thread gives up.
    core_->canceller->cancel();
    std::lock_guard hold(core_->gate);
    // This covers a run that has finished but has not been joined yet, not just one still going.
    // Without an active worker the cancel above is all that happens.
    if (core_->worker.active()) {
        core_->stop();
        reset();
    }
}

// Settles first, so a caller polling the state sees an asynchronous run leave the executing state.
// A failed run shows as closed here, and its error waits for the next use of the rows.
int32_t RecordsetImpl::GetState()
{
    std::lock_guard hold(core_->gate);
    core_->settle();
    return core_->state;
}

FieldsPtr RecordsetImpl::GetFields()
{
    guard([&] { core_->open(); });
    if (!fields_)
        fields_ = FieldsPtr(new FieldsImpl(core_), false);
    return fields_;
}

PropertiesPtr RecordsetImpl::GetProperties() { return MakeProperties(core_->props); }

VARIANT_BOOL RecordsetImpl::GetBOF()
{
    return guard([&] { return core_->open().isBOF() ? VARIANT_TRUE : VARIANT_FALSE; });
}

VARIANT_BOOL RecordsetImpl::GetEOF()
{
    return guard([&] { return core_->open().isEOF() ? VARIANT_TRUE : VARIANT_FALSE; });
}

void RecordsetImpl::MoveFirst() { guard([&] { core_->open().moveFirst(); }); }

void RecordsetImpl::MoveNext() { guard([&] { core_->open().moveNext(); }); }

void RecordsetImpl::MovePrevious() { guard([&] { core_->open().movePrevious(); }); }

void RecordsetImpl::MoveLast() { guard([&] { core_->open().moveLast(); }); }

_variant_t RecordsetImpl::GetBookmark()
{
    return guard([&] { return _variant_t(core_->open().bookmark()); });
}

void RecordsetImpl::PutBookmark(const _variant_t& b)
{
    guard([&] {
        Cursor& c = core_->open();
        double d;
        try {
            // A value that does not convert to a number is reported as a bad bookmark, not as a
            // COM type error; whether the number fits is left to the cursor.
            d = static_cast<double>(b);
        } catch (const _com_error&) {
            throw EngineError(adErrInvalidArgument, u"The bookmark is not valid for this recordset.");
        }
        c.setBookmark(d);
    });
}

ADO_LONGPTR RecordsetImpl::GetRecordCount()
{
    return guard([&] { return static_cast<ADO_LONGPTR>(core_->open().recordCount()); });
}

ADO_LONGPTR RecordsetImpl::GetMaxRecords() { return core_->maxRecords; }

void RecordsetImpl::PutMaxRecords(ADO_LONGPTR n)
{
    // The limit is copied into the statement's spec by Open(), so a change on an open recordset
    // would have no effect on the rows at hand.
    closedOnly();
    if (n < 0)
        Raise(adErrInvalidArgument, u"MaxRecords cannot be negative.", SRC_RECORDSET);
    core_->maxRecords = n;
}

CursorTypeEnum RecordsetImpl::GetCursorType() { return core_->cursorType; }

void RecordsetImpl::PutCursorType(CursorTypeEnum t)
{
    closedOnly();
    core_->cursorType = t;
}

LockTypeEnum RecordsetImpl::GetLockType() { return core_->lockType; }

void RecordsetImpl::PutLockType(LockTypeEnum t)
{
    closedOnly();
    core_->lockType = t;
}

CursorLocationEnum RecordsetImpl::GetCursorLocation() { return core_->location; }

void RecordsetImpl::PutCursorLocation(CursorLocationEnum l)
{
    closedOnly();
    core_->location = l;
}

_variant_t RecordsetImpl::GetFilter()
{
    if (core_->filter.empty())
        return _variant_t(static_cast<int32_t>(adFilterNone));
    return _variant_t(core_->filter.c_str());
}

void RecordsetImpl::PutFilter(const _variant_t& criteria)
{
    guard([&] {
        Cursor& c = core_->open();
        std::u16string text;
        if (criteria.vt == VT_BSTR) {
            text = criteria.bstrVal ? std::u16string(criteria.bstrVal, SysStringLen(criteria.bstrVal)) : u"";
        } else {
            Value v = VariantToValue(criteria);
            // Besides a text, adFilterNone and an empty or omitted value are taken, and both clear
            // the filter by leaving `text` empty.
            if (!(v.kind == Value::Kind::Int && v.i == adFilterNone) && !v.isEmpty())
                throw EngineError(adErrInvalidArgument, u"Only criteria texts and adFilterNone are supported as "
                                                        u"a Filter.");
        }
        // The cursor comes first: if it rejects the criteria, the stored filter still names the
        // one in force. PutSort() keeps the same order.
        c.setFilter(text);
        core_->filter = text;
    });
}

_bstr_t RecordsetImpl::GetSort() { return _bstr_t(core_->sort.c_str()); }

void RecordsetImpl::PutSort(const _bstr_t& sort)
{
    guard([&] {
        std::u16string text = Text(sort);
        core_->open().setSort(text);
        core_->sort = text;
    });
}

namespace {

// A new core on the same connection and source as `core`, with its kind of cursor.
std::shared_ptr<RecordsetCore> SiblingOf(const RecordsetCore& core)
{
    auto sibling = std::make_shared<RecordsetCore>();
    sibling->connection = core.connection;
    sibling->conn = core.conn;
    sibling->source = core.source;
    sibling->cursorType = core.cursorType;
    sibling->location = core.location;
    return sibling;
}

}  // namespace

_RecordsetPtr RecordsetImpl::Clone(LockTypeEnum)
{
    return guard([&] {
        Cursor& c = core_->open();
        auto copy = SiblingOf(*core_);
        // The copy gets a cursor but no stream or command, so closing it does not end the
        // original's statement.
        copy->columns = core_->columns;
        copy->cursor = c.clone();
        copy->state = adStateOpen;
        return WrapRecordset(copy);
    });
}

// Passes the running statement on to a new recordset and closes this one, whether or not there is
// another result. A static recordset can do this too, as it keeps its stream after its rows are
// read.
_RecordsetPtr RecordsetImpl::NextRecordset(VARIANT* recordsAffected)
{
    return guard([&]() -> _RecordsetPtr {
        core_->settle();
        if (core_->worker.running())
            throw EngineError(adErrStillExecuting, MSG_EXECUTING);
        if (!core_->stream)
            throw EngineError(adErrObjectClosed, MSG_CLOSED);
        auto next = SiblingOf(*core_);
        next->activeCommand = core_->activeCommand;
        next->spec = core_->spec;
        next->maxRecords = core_->maxRecords;
        bool more = core_->stream->nextResult();
        // The output values are complete only after the last result. While results remain, the
        // duty to deliver them moves on with the statement; otherwise they are delivered at once.
        if (more)
            next->outputSink = std::move(core_->outputSink);
        else
            core_->takeOutputs();
        // Taken out before reset(), which would end the statement if the core still held it.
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

_variant_t RecordsetImpl::GetActiveConnection()
{
    if (!core_->connection)
        return _variant_t();
    return _variant_t(static_cast<IDispatch*>(core_->connection.GetInterfacePtr()));
}

void RecordsetImpl::PutRefActiveConnection(IDispatch* c)
{
    closedOnly();
    _ConnectionPtr p;
    if (c && FAILED(c->QueryInterface(_Connection::interfaceId, reinterpret_cast<void**>(&p))))
        Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
    core_->connection = p;
}

void RecordsetImpl::PutActiveConnection(const _variant_t& v)
{
    closedOnly();
    core_->connection = ConnectionFrom(v);
}

IDispatchPtr RecordsetImpl::GetActiveCommand() { return core_->activeCommand; }

_variant_t RecordsetImpl::GetSource() { return _variant_t(core_->source.c_str()); }

void RecordsetImpl::start(std::shared_ptr<ConnectionCore> conn, ExecSpec spec, bool async, VARIANT* recordsAffected)
{
    if (async && conn->ds && !conn->ds->supportsAsyncExecution())
        Guard(conn.get(), SRC_RECORDSET, [] {
            throw EngineError(adErrFeatureNotAvailable, u"The provider does not support asynchronous execution.");
        });
    core_->conn = std::move(conn);
    core_->spec = std::move(spec);
    // The list holds weak references, so entries whose recordset has gone are cleared before a new
    // one is added and the list does not grow with each open.
    std::erase_if(core_->conn->recordsets, [](const auto& w) { return w.expired(); });
    core_->conn->recordsets.push_back(core_);
    if (async) {
        std::lock_guard hold(core_->gate);
        // Set before the worker starts, because build() reads the state to tell whether it runs
        // asynchronously.
        core_->state = adStateExecuting;
        auto* core = core_.get();  // the core joins the worker before it goes
        core_->worker.start([core] { core->run(); });
        return;
    }
    guard([&] {
        try {
            core_->run();
        } catch (...) {
            // A failed open leaves the recordset closed and ready for another try before the error
            // is reported.
            reset();
            throw;
        }
    });
    if (core_->stream)
        SetRecordsAffected(recordsAffected, core_->stream->rowsAffected());
}

const std::shared_ptr<RecordsetCore>& RecordsetImpl::core() const { return core_; }

// Guards the settings that take effect at Open(). A finished run is joined first, so one that
// failed or returned no rows counts as closed, while one still executing counts as open.
void RecordsetImpl::closedOnly()
{
    core_->settle();
    if (core_->state != adStateClosed || core_->worker.active())
        Raise(adErrObjectOpen, MSG_OPEN, SRC_RECORDSET);
}

void RecordsetImpl::reset()
{
    core_->detach();
    core_->filter.clear();
    core_->sort.clear();
    fields_ = nullptr;
}

_RecordsetPtr WrapRecordset(std::shared_ptr<RecordsetCore> core)
{
    return _RecordsetPtr(new RecordsetImpl(std::move(core)), false);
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
    // The value -1 means unspecified but has every bit set, so without the first test it would
    // pass for an asynchronous open.
    const bool async = options != -1 && (options & adAsyncExecute);
    // Strips the execution flags to leave the command type: adCmdText | adAsyncExecute is 17 and
    // gives 1, adCmdText. A flag on its own leaves 0, which is turned into adCmdUnspecified below.
    int32_t type = options == -1 ? adCmdUnspecified
                                 : (options & ~(adAsyncExecute | adAsyncFetch | adAsyncFetchNonBlocking |
                                                adExecuteNoRecords));
    if (type == 0)
        type = adCmdUnspecified;

    const VARIANT* src = &source;
    // Script hosts may pass a variant by reference inside another, so the wrappers are followed
    // down to the actual value.
    while (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal)
        src = src->pvarVal;
    ExecSpec spec;
    std::shared_ptr<ConnectionCore> conn;
    if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
        IUnknown* unk = src->vt == VT_DISPATCH ? src->pdispVal : src->punkVal;
        CommandImpl* cmd = unk ? dynamic_cast<CommandImpl*>(unk) : nullptr;
        if (!cmd)
            Raise(adErrInvalidArgument, u"The source of a Recordset is a text or a Command.", SRC_RECORDSET);
        // A type given in the options is written to the Command itself, and so stays there after
        // this call.
        if (type != adCmdUnspecified)
            cmd->PutCommandType(static_cast<CommandTypeEnum>(type));
        conn = cmd->prepare(spec, nullptr);
        core_->connection = cmd->GetActiveConnection();
        core_->activeCommand = IDispatchPtr(static_cast<IDispatch*>(cmd));
        core_->source = Text(cmd->GetCommandText());
        cmd->track(core_);
    } else if (src->vt == VT_BSTR) {
        // A connection passed in replaces the one set earlier; without one, the recordset's
        // current connection is used.
        if (_ConnectionPtr c = ConnectionFrom(activeConnection))
            core_->connection = c;
        ConnectionImpl* ci = AsConnection(core_->connection.GetInterfacePtr());
        if (!ci)
            Raise(adErrInvalidConnection, MSG_CONNECTION, SRC_RECORDSET);
        conn = CoreOf(ci);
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

namespace {

// Initialised when the module loads, which registers the class without anyone having to call a
// setup function.
const HRESULT g_registered =
    RegisterComClass(CLSID_Recordset, u"ADODB.Recordset.6.0", u"ADODB.Recordset", CreateComObject<RecordsetImpl>);

}  // namespace

}  // namespace adocore::objects
