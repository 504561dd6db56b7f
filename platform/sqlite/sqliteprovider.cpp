// The "SQLite" provider ("SQLite.1"): the embedded default data source.
#include <cmath>
#include <cstring>
#include <mutex>

#include "adodb/provider.h"
#include "com/oleauto.h"
#include "sqlite/sqliteconnection.h"
#include "sqlite/sqlitetypes.h"
#include "tamlib/strconv.h"

namespace VxSqlite {

namespace {

using dbprov::Cell;
using dbprov::ColumnInfo;
using dbprov::ProviderError;
using dbprov::Value;

// OLE DB's values of the data-source properties the driver reads.
constexpr int64_t CATALOG_USAGE = 0x1 | 0x2 | 0x4;  // DML, table and index definitions
constexpr int64_t CATALOG_LOCATION_START = 1;
constexpr int64_t SQL_SUPPORT = 0x1 | 0x2 | 0x10;  // ODBC minimum and core, ANSI-92 entry
constexpr int64_t PROMPT_NOPROMPT = 4;

// How a stored value becomes a cell of a column.
enum class Target : uint8_t { Native, Integer, Double, Boolean, Date, Numeric, Text, Binary };

// describe() calls this once per column and keeps the result in targets_, so cell() need not look
// at the ADO type for each value.
Target TargetOf(DataTypeEnum type)
{
    switch (type) {
    case adBigInt: return Target::Integer;
    case adDouble: return Target::Double;
    case adBoolean: return Target::Boolean;
    // The three date types share one target: a time-only column is read through the same
    // conversions as a full timestamp.
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: return Target::Date;
    case adNumeric: return Target::Numeric;
    case adVarWChar:
    case adLongVarWChar: return Target::Text;
    case adVarBinary:
    case adLongVarBinary: return Target::Binary;
    default: return Target::Native;
    }
}

// Turns a declared or observed type into the provider's column description. A BIGINT is marked
// fixed length, a VARCHAR(50) gets no length flag, and a long text or blob is marked long instead.
ColumnInfo ColumnFromType(std::u16string name, const SqliteColumnType& t, bool nullable)
{
    ColumnInfo c;
    c.name = std::move(name);
    c.type = t.dataType;
    c.definedSize = t.definedSize;
    c.precision = t.precision;
    c.scale = static_cast<int8_t>(t.scale);
    // The two flags say different things, that the column accepts null on writing and that it may
    // show null on reading, and both follow from the same answer.
    if (nullable) c.flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
    if (t.isLong) c.flags |= DBCOLUMNFLAGS_ISLONG;
    else if (TargetOf(t.dataType) != Target::Text && TargetOf(t.dataType) != Target::Binary)
        c.flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
    return c;
}

// "YYYY-MM-DD", or with " HH:MM:SS[.fff]" when the time is not midnight: the
// forms SQLite's date functions write, so that comparisons with stored texts hold.
std::string FormatDate(const SqliteDateTime& v)
{
    char buf[40];
    // The fraction is in nanoseconds and is cut, not rounded, to milliseconds: 250999999 gives
    // 250. Rounding up could need a carry into the seconds.
    uint32_t ms = v.fraction / 1000000;
    // A time of 0.4 milliseconds past midnight also takes this form, since the test looks at the
    // milliseconds that would be written.
    if (v.hour == 0 && v.minute == 0 && v.second == 0 && ms == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", v.year, v.month, v.day);
    else if (ms == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", v.year, v.month, v.day, v.hour, v.minute,
                      v.second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", v.year, v.month, v.day, v.hour,
                      v.minute, v.second, ms);
    return buf;
}

// Parameters: the engine is dynamically typed, so each value is bound as the
// storage class closest to it.
int BindValue(sqlite3_stmt* stmt, int index, const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Empty:
    case Value::Kind::Null: return sqlite3_bind_null(stmt, index);
    case Value::Kind::Int:
    // A Boolean goes in as 0 or 1, so whatever nonzero number stands for true is stored as 1.
    case Value::Kind::Bool: return sqlite3_bind_int64(stmt, index, v.kind == Value::Kind::Bool ? v.i != 0 : v.i);
    case Value::Kind::Double: return sqlite3_bind_double(stmt, index, v.d);
    case Value::Kind::Currency:
        // Currency is held in ten-thousandths: 120000 is bound as the integer 12, while 125000
        // becomes the double 12.5.
        if (v.i % 10000 == 0) return sqlite3_bind_int64(stmt, index, v.i / 10000);
        return sqlite3_bind_double(stmt, index, static_cast<double>(v.i) / 10000.0);
    case Value::Kind::Decimal: {
        // Exact integers stay integers; other values go as doubles.
        if (v.dec.scale == 0 && v.dec.Hi32 == 0 && v.dec.Lo64 <= static_cast<uint64_t>(INT64_MAX)) {
            int64_t n = static_cast<int64_t>(v.dec.Lo64);
            // The magnitude was checked against INT64_MAX, so negating it cannot overflow. The
            // lowest 64-bit integer has a magnitude one larger and is bound as a double below.
            return sqlite3_bind_int64(stmt, index, v.dec.sign & DECIMAL_NEG ? -n : n);
        }
        double d = 0;
        // This code does not come from the engine: bindParameters() turns it into the error for a
        // bad decimal.
        if (FAILED(VarR8FromDec(&v.dec, &d))) return SQLITE_MISMATCH;
        return sqlite3_bind_double(stmt, index, d);
    }
    case Value::Kind::Date: {
        SqliteDateTime dt;
        // bindParameters() reads this code as a date out of range. The engine uses the same code
        // for a bad parameter index, which the loop there, from 1 to the count, cannot produce.
        if (!FromOleDate(v.d, dt)) return SQLITE_RANGE;
        std::string text = FormatDate(dt);
        // `text` goes out of scope on return, so the engine must take its own copy.
        return sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case Value::Kind::Guid: return sqlite3_bind_blob(stmt, index, &v.guid, sizeof v.guid, SQLITE_TRANSIENT);
    case Value::Kind::Text:
        // The size is given in bytes, two for each UTF-16 unit.
        return sqlite3_bind_text64(stmt, index, reinterpret_cast<const char*>(v.text.data()), v.text.size() * 2,
                                   SQLITE_TRANSIENT, SQLITE_UTF16);
    case Value::Kind::Bytes:
        // A null pointer would bind NULL: an empty blob is a value.
        if (v.bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
        return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    }
    return SQLITE_MISUSE;
}

// Semicolons count as blank, so "SELECT 1; ;" ends after its first statement. A comment does not:
// it goes on to prepare(), which yields an empty statement that the callers pass over.
bool IsBlankSql(std::string_view sql)
{
    for (char c : sql)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
    return true;
}

// One execution of a batch: each statement of the text is one result.
class SqliteRowStream : public dbprov::RowStream {
public:
    // The stream owns its text and values because later statements are prepared and bound from
    // them when nextResult() is called. The first statement already runs here, so its errors
    // surface from SqliteCommand::execute().
    SqliteRowStream(std::shared_ptr<Connection> conn, std::string sql, std::vector<Value> params, int32_t timeout)
        : conn_(std::move(conn)), sql_(std::move(sql)), params_(std::move(params)), timeout_(timeout)
    {
        if (!startNext()) throw ProviderError(E_INVALIDARG, u"The command text holds no statement.", PROVIDER_SOURCE);
    }

    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    // A statement with columns reports -1, even when it also changes rows, as an INSERT with
    // RETURNING does.
    int64_t rowsAffected() const override { return columns_.empty() ? changes_ : -1; }
    void cancel() override { conn_->cancel(); }

    bool next() override
    {
        // The cached storage classes belong to the row being left and must be read again for the
        // new one.
        types_.assign(types_.size(), -1);
        // startNext() has already stepped to this row; another step here would lose it.
        if (pending_) {
            pending_ = false;
            onRow_ = true;
            return true;
        }
        onRow_ = false;
        // Stepping a finished statement again would make SQLite restart it, repeating an insert or
        // handing out the rows twice.
        if (done_) return false;
        int rc = stmt_.step();
        if (rc == SQLITE_ROW) {
            onRow_ = true;
            return true;
        }
        // Set before the error is reported, so that a later call returns false instead of stepping
        // the failed statement.
        done_ = true;
        if (rc != SQLITE_DONE) conn_->fail(rc);
        return false;
    }

    void cell(uint32_t col, Cell& out) override
    {
        // A cell asked for before the first next(), after the last row or beyond the last column
        // is null; the statement is not touched without a current row.
        if (!onRow_ || col >= columns_.size()) {
            out.setNull();
            return;
        }
        // One call into the statement per cell: each takes the connection's
        // lock, while the value's own accessors do not. The value belongs to
        // the statement's current row, which only this stream's thread uses.
        sqlite3_value* v = sqlite3_column_value(stmt_.get(), static_cast<int>(col));
        // The storage class is taken once per row: the accessors below may add
        // representations to the value, after which its type is not reliable.
        int type = types_[col];
        if (type < 0) type = types_[col] = static_cast<int8_t>(sqlite3_value_type(v));
        Target target = targets_[col];
        switch (type) {
        case SQLITE_NULL: out.setNull(); return;
        case SQLITE_INTEGER: integerCell(sqlite3_value_int64(v), target, out); return;
        case SQLITE_FLOAT: doubleCell(sqlite3_value_double(v), target, out); return;
        case SQLITE_BLOB: {
            // Blob bytes pass through whatever the column's type is. An empty blob has a null
            // pointer and size 0 here and is still set as bytes, not as null.
            const void* p = sqlite3_value_blob(v);
            out.setBytes(p, static_cast<size_t>(sqlite3_value_bytes(v)));
            return;
        }
        default: {
            // The text is fetched first because that call may convert the value; the byte count
            // then belongs to the UTF-8 form that `p` points to.
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
            textCell(p ? p : "", n, target, out);
            return;
        }
        }
    }

    bool nextResult() override
    {
        // startNext() leaves these flags alone when no statement is left, so they are cleared
        // first: next() then returns false and cell() gives null.
        onRow_ = pending_ = false;
        done_ = true;
        return startNext();
    }

private:
    // A number in a date column is a Julian day, as the engine's date functions read it.
    static bool julianCell(double v, Cell& out)
    {
        SqliteDateTime dt;
        // On false `out` is untouched, and the caller hands on the plain number.
        if (!JulianDayToDateTime(v, dt)) return false;
        out.setDate(ToOleDate(dt));
        return true;
    }

    // A value that its target's conversion refuses breaks out of the switch and is handed on as
    // the integer it was.
    static void integerCell(int64_t v, Target target, Cell& out)
    {
        switch (target) {
        case Target::Double: out.setDouble(static_cast<double>(v)); return;
        case Target::Boolean: out.setBool(v != 0); return;
        case Target::Date:
            // The integer 2460311 reads as noon on 1 January 2024, since Julian days begin at
            // noon. A number such as 1700000000 is past the accepted range and stays an integer.
            if (julianCell(static_cast<double>(v), out)) return;
            break;
        case Target::Numeric:
            if (SUCCEEDED(VarDecFromI8(v, &out.dec))) return setDecimalKind(out);
            break;
        default: break;
        }
        out.setInt(v);
    }

    static void doubleCell(double v, Target target, Cell& out)
    {
        switch (target) {
        case Target::Integer:
            // A whole number that fits stays an integer; anything else keeps its value.
            if (v >= -9223372036854775808.0 && v < 9223372036854775808.0 && v == std::trunc(v)) {
                // The bounds are -2^63 and 2^63, the upper one excluded because it does not fit.
                // They are tested first because the cast is undefined outside them, and NaN fails
                // the comparisons. So 3.0 becomes 3, while 2.5 and 1e20 stay doubles.
                out.setInt(static_cast<int64_t>(v));
                return;
            }
            break;
        case Target::Boolean: out.setBool(v != 0); return;
        case Target::Date:
            if (julianCell(v, out)) return;
            break;
        case Target::Numeric:
            // A double beyond the range of a decimal, such as 1e30, fails here and stays a double.
            if (SUCCEEDED(VarDecFromR8(v, &out.dec))) return setDecimalKind(out);
            break;
        default: break;
        }
        out.setDouble(v);
    }

    // The VarDecFrom functions write the number straight into `out.dec`, so only the kind is left
    // to set. After a failed conversion this must not be called, and the caller sets another
    // value.
    static void setDecimalKind(Cell& out) { out.kind = Cell::Kind::Decimal; }

    void textCell(const char* p, size_t n, Target target, Cell& out)
    {
        std::string_view text(p, n);
        switch (target) {
        case Target::Numeric:
            // A text the engine kept as text may still read as a number.
            numberText_ = TamLib500::FromUtf8(text);
            // A text that is no number, such as "n/a", fails here and is handed on as text.
            if (SUCCEEDED(VarDecFromStr(numberText_.c_str(), 0, 0, &out.dec))) return setDecimalKind(out);
            break;
        case Target::Date: {
            SqliteDateTime dt;
            if (ParseIsoDateTime(text, dt)) {
                // A text with a zone has been moved to UTC by the parser, and one without is taken
                // as it stands. A time alone lands on day 0, 30 December 1899.
                out.setDate(ToOleDate(dt));
                return;
            }
            break;
        }
        case Target::Boolean:
            // Just "1", "0", "true" and "false", the words in upper or lower case, are read as
            // Booleans; a text such as "yes" stays text.
            if (text == "1" || EqualsAsciiNoCase(text, "true")) return out.setBool(true);
            if (text == "0" || EqualsAsciiNoCase(text, "false")) return out.setBool(false);
            break;
        // A text stored in a binary column is given as its UTF-8 bytes.
        case Target::Binary: out.setBytes(p, n); return;
        default: break;
        }
        // A text that is not of the column's type is handed on as it is stored.
        out.setText8(p, n);
    }

    // Prepares, binds and runs the next statement of the batch up to its first
    // row. False when no statement is left.
    bool startNext()
    {
        columns_.clear();
        targets_.clear();
        types_.clear();
        changes_ = -1;
        while (rest_ < sql_.size() && !IsBlankSql(std::string_view(sql_).substr(rest_))) {
            // Preparing may wait for another connection's lock to read the
            // schema: the time limit covers it as it covers the first step.
            Connection::RunGuard guard(*conn_, timeout_);
            std::string_view rest;
            int rc = stmt_.prepare(conn_->db(), std::string_view(sql_).substr(rest_), &rest);
            rest_ = sql_.size() - rest.size();
            if (rc != SQLITE_OK) conn_->fail(rc);
            if (!stmt_) continue;  // only a comment
            bindParameters();
            // The engine's count of changed rows stays from the last statement
            // that changed any, so a statement that changed none reads its total.
            int64_t totalBefore = sqlite3_total_changes64(conn_->db());
            rc = stmt_.step();
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) conn_->fail(rc);
            pending_ = rc == SQLITE_ROW;
            done_ = rc == SQLITE_DONE;
            describe();
            if (columns_.empty())
                changes_ = sqlite3_total_changes64(conn_->db()) == totalBefore ? 0 : sqlite3_changes64(conn_->db());
            return true;
        }
        stmt_ = Statement();
        return false;
    }

    void bindParameters()
    {
        // The count is the highest parameter number, so a name used twice in one statement takes a
        // single value.
        int count = sqlite3_bind_parameter_count(stmt_.get());
        for (int i = 1; i <= count; ++i) {
            // The engine numbers markers from 1 in each statement, while the values run through
            // the whole batch. After "INSERT INTO t VALUES (?, ?)" paramOffset_ is 2, so the first
            // marker of the next statement takes params_[2].
            size_t index = paramOffset_ + static_cast<size_t>(i - 1);
            // Only a shortage is an error; values left over at the end of the batch are ignored.
            if (index >= params_.size())
                throw ProviderError(dbprov::DB_E_PARAMNOTOPTIONAL, u"No value given for one or more required parameters.",
                                    PROVIDER_SOURCE, u"07002");
            int rc = BindValue(stmt_.get(), i, params_[index]);
            if (rc == SQLITE_RANGE)
                throw ProviderError(DISP_E_OVERFLOW, u"A parameter's date is outside the years 1 to 9999.",
                                    PROVIDER_SOURCE, u"22008");
            if (rc == SQLITE_MISMATCH)
                throw ProviderError(E_INVALIDARG, u"A parameter's decimal value is not valid.", PROVIDER_SOURCE,
                                    u"22018");
            if (rc != SQLITE_OK) conn_->fail(rc);
        }
        paramOffset_ += static_cast<size_t>(count);
    }

    void describe()
    {
        sqlite3_stmt* s = stmt_.get();
        int n = sqlite3_column_count(s);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(s, i);
            // An expression such as count(*) has no declared type. The empty text then gives
            // adEmpty, and the storage class in the first row decides; with no row the class is
            // taken as null, which describes the column as long text.
            const char* decl = sqlite3_column_decltype(s, i);
            SqliteColumnType type = TypeFromDeclaration(decl ? decl : "");
            if (type.dataType == adEmpty)
                type = TypeFromStorage(pending_ ? sqlite3_column_type(s, i) : SQLITE_NULL);
            columns_.push_back(ColumnFromType(TamLib500::FromUtf8(name ? name : ""), type, isNullable(i)));
            targets_.push_back(TargetOf(type.dataType));
        }
        // Sized to the columns here, because next() refills the vector at its present size and
        // cell() indexes it by column.
        types_.assign(columns_.size(), -1);
    }

    // A column of a table declared NOT NULL is not nullable; anything else may be.
    bool isNullable(int i) const
    {
        const char* table = sqlite3_column_table_name(stmt_.get(), i);
        const char* column = sqlite3_column_origin_name(stmt_.get(), i);
        const char* db = sqlite3_column_database_name(stmt_.get(), i);
        int notNull = 0;
        // An expression has no table or origin column, and a failed lookup proves nothing; both
        // count as nullable, the answer that promises least.
        if (!table || !column ||
            sqlite3_table_column_metadata(conn_->db(), db, table, column, nullptr, nullptr, &notNull, nullptr,
                                          nullptr) != SQLITE_OK)
            return true;
        return notNull == 0;
    }

    // Declared before stmt_ and so destroyed after it: the statement is finalized while this
    // reference still holds the connection.
    std::shared_ptr<Connection> conn_;
    std::string sql_;
    // Offset in sql_ of the text not yet prepared.
    size_t rest_ = 0;
    std::vector<Value> params_;
    // Number of values used up by the earlier statements of the batch.
    size_t paramOffset_ = 0;
    int32_t timeout_;
    Statement stmt_;
    std::vector<ColumnInfo> columns_;
    std::vector<Target> targets_;
    std::vector<int8_t> types_;  // storage class per column of this row, -1 not yet read
    bool pending_ = false;       // the first row is stepped to but not yet handed out
    bool onRow_ = false;
    bool done_ = true;
    int64_t changes_ = -1;
    std::u16string numberText_;  // a numeric text on its way to a decimal
};

class SqliteCommand : public dbprov::Command {
public:
    // The connection is shared with the data source, so a command can outlast the data source's
    // close(); checkRunnable() then refuses to use it.
    explicit SqliteCommand(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}

    void setText(dbprov::CommandKind kind, std::u16string text) override
    {
        kind_ = kind;
        text_ = TamLib500::ToUtf8(text);
    }
    // Negative values become 0, so a stream's RunGuard is not handed one.
    void setTimeout(int32_t seconds) override { timeout_ = seconds > 0 ? seconds : 0; }

    std::vector<dbprov::ParameterInfo> describeParameters() override
    {
        checkRunnable();
        // Markers of every statement, numbered through the batch as execute
        // binds them; a statement that needs an earlier one to prepare ends the list.
        std::vector<dbprov::ParameterInfo> params;
        std::string_view sql = text_;
        while (!IsBlankSql(sql)) {
            // Prepared only to count its markers and finalized at the end of the pass; nothing is
            // run.
            Statement stmt;
            std::string_view rest;
            if (stmt.prepare(conn_->db(), sql, &rest) != SQLITE_OK) break;
            sql = rest;
            int count = stmt ? sqlite3_bind_parameter_count(stmt.get()) : 0;
            for (int i = 1; i <= count; ++i) {
                dbprov::ParameterInfo p;
                const char* name = sqlite3_bind_parameter_name(stmt.get(), i);
                // A plain "?" has no name and leaves this field as it is. A named marker keeps its
                // prefix, as in ":id".
                if (name) p.name = TamLib500::FromUtf8(name);
                p.type = adVariant;  // the engine knows no parameter types
                p.direction = adParamInput;
                p.attributes = adParamNullable;
                params.push_back(std::move(p));
            }
        }
        return params;
    }

    std::unique_ptr<dbprov::RowStream> execute(std::span<const Value> params) override
    {
        checkRunnable();
        // The stream gets copies of the text and the values, so changing the command or the
        // caller's parameters does not affect a batch under way.
        return std::make_unique<SqliteRowStream>(conn_, text_, std::vector<Value>(params.begin(), params.end()),
                                                 timeout_);
    }

    // Acts on the shared connection, so it is not confined to this command's own stream.
    void cancel() override { conn_->cancel(); }

private:
    void checkRunnable() const
    {
        if (conn_->closed()) throw ProviderError(adErrObjectClosed, u"The connection is closed.", PROVIDER_SOURCE);
        if (kind_ == dbprov::CommandKind::StoredProc)
            throw ProviderError(adErrFeatureNotAvailable, u"SQLite has no stored procedures.", PROVIDER_SOURCE);
    }

    std::shared_ptr<Connection> conn_;
    dbprov::CommandKind kind_ = dbprov::CommandKind::Text;
    std::string text_;
    int32_t timeout_ = 0;
};

// "Mode" as a number or as ADO's names joined by "|" ("Read", "ReadWrite",
// "Share Deny None", ...). False when it is neither.
bool ParseMode(std::u16string_view text, int64_t& mode)
{
    // Values combine by OR: "Read|Share Deny None" gives 1 | 16 = 17.
    static const std::pair<const char16_t*, int64_t> NAMES[] = {
        {u"Read", adModeRead},        {u"Write", adModeWrite},           {u"ReadWrite", adModeReadWrite},
        {u"Share Deny Read", 4},      {u"Share Deny Write", 8},          {u"Share Exclusive", 12},
        {u"Share Deny None", 16},     {u"Unknown", adModeUnknown},
    };
    // `mode` is overwritten even when the text is then rejected.
    mode = 0;
    size_t pos = 0;
    while (true) {
        size_t bar = text.find(u'|', pos);
        std::u16string_view token = text.substr(pos, bar == std::u16string_view::npos ? bar : bar - pos);
        while (!token.empty() && token.front() == u' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == u' ') token.remove_suffix(1);
        // An empty text, a doubled bar or a trailing bar makes the whole mode invalid.
        if (token.empty()) return false;
        bool found = false;
        // With at most nine digits the number stays below one billion, so the sum below cannot
        // overflow.
        if (token.size() <= 9 && token.find_first_not_of(u"0123456789") == std::u16string_view::npos) {
            int64_t n = 0;
            for (char16_t c : token) n = n * 10 + (c - u'0');
            mode |= n;
            found = true;
        }
        for (const auto& [name, value] : NAMES)
            if (!found && TamLib500::EqualsNoCase(token, name)) {
                mode |= value;
                found = true;
            }
        if (!found) return false;
        if (bar == std::u16string_view::npos) return true;
        pos = bar + 1;
    }
}

class SqliteDataSource : public dbprov::DataSource {
public:
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys& keys) override
    {
        const std::u16string* source = keys.find(u"Data Source");
        const std::u16string* mode = keys.find(u"Mode");
        int64_t modeValue = adModeUnknown;
        // A text that ParseMode() rejects raises no error here; open() is where it is refused.
        if (mode) ParseMode(*mode, modeValue);
        return {{u"Data Source", Value::ofText(source ? *source : std::u16string()), 0},
                {u"Mode", Value::ofInt(modeValue), 0},
                {u"Prompt", Value::ofInt(PROMPT_NOPROMPT), 0}};
    }

    void open(const dbprov::ConnectionKeys& keys) override
    {
        // isOpen() takes lock_ itself and the mutex is not recursive, so this check must stay
        // outside the guards below.
        if (isOpen()) throw ProviderError(adErrObjectOpen, u"The data source is already open.", PROVIDER_SOURCE);
        const std::u16string* source = keys.find(u"Data Source");
        if (!source || source->empty())
            throw ProviderError(E_INVALIDARG, u"No data source (database file) was given.", PROVIDER_SOURCE);
        int64_t mode = adModeUnknown;
        const std::u16string* modeText = keys.find(u"Mode");
        if (modeText && !modeText->empty() && !ParseMode(*modeText, mode))
            throw ProviderError(E_INVALIDARG, u"The Mode is not a connection mode.", PROVIDER_SOURCE);
        // Read-only means the read bit without the write bit. "Read|Share Deny None" is 17 and
        // masks to 1, so it is read-only; ReadWrite masks to 3 and an absent mode to 0, and
        // neither is.
        bool readOnly = (mode & adModeReadWrite) == adModeRead;
        auto conn = std::make_shared<Connection>();
        {
            std::lock_guard guard(lock_);
            // Published before the open starts, so that cancel() from another thread can reach a
            // connection that is not yet in conn_.
            opening_ = conn;
        }
        try {
            // Runs without lock_; otherwise cancel() would have to wait until the open had ended.
            conn->open(TamLib500::ToUtf8(*source), readOnly);
        } catch (...) {
            std::lock_guard guard(lock_);
            // conn_ was not set, so after a failure the data source still counts as closed and
            // open() can be tried again.
            opening_.reset();
            throw;
        }
        std::lock_guard guard(lock_);
        opening_.reset();
        // Both pointers change under one guard, so cancel() finds the connection in one of them at
        // any moment of the handover.
        conn_ = std::move(conn);
        dataSource_ = *source;
        mode_ = mode;
    }

    void close() override
    {
        std::lock_guard guard(lock_);
        // Commands and streams may still hold the connection, so it is marked as well as released:
        // a command's checkRunnable() then fails, and the object goes with its last holder.
        if (conn_) conn_->markClosed();
        conn_.reset();
    }

    bool isOpen() const override
    {
        std::lock_guard guard(lock_);
        return conn_ != nullptr;
    }

    std::vector<dbprov::Property> dataSourceProperties() override
    {
        openConnection();
        // Moved in one by one: a braced list would copy each property.
        std::vector<dbprov::Property> properties;
        properties.reserve(12);
        const auto add = [&](const char16_t* name, Value value) { properties.push_back({name, std::move(value), 0}); };
        add(u"Data Source", Value::ofText(dataSource_));
        add(u"Mode", Value::ofInt(mode_));
        add(u"Prompt", Value::ofInt(PROMPT_NOPROMPT));
        add(u"DBMS Name", Value::ofText(u"SQLite"));
        add(u"DBMS Version", Value::ofText(TamLib500::FromUtf8(sqlite3_libversion())));
        add(u"Data Source Name", Value::ofText(dataSource_));
        add(u"Server Name", Value::ofText(dataSource_));
        add(u"Catalog Usage", Value::ofInt(CATALOG_USAGE));
        add(u"Schema Usage", Value::ofInt(0));
        add(u"Catalog Location", Value::ofInt(CATALOG_LOCATION_START));
        add(u"Quoted Catalog Names", Value::ofBool(true));
        add(u"SQL Support", Value::ofInt(SQL_SUPPORT));
        return properties;
    }

    std::vector<dbprov::LiteralInfo> literalInfo() override
    {
        openConnection();
        // DBLITERAL numbers; names may hold any character once quoted.
        return {{u"CATALOG_NAME", u"", u"", u"", 2, true, 0},      {u"CATALOG_SEPARATOR", u".", u"", u"", 3, true, 1},
                {u"COLUMN_ALIAS", u"", u"", u"", 5, true, 0},      {u"COLUMN_NAME", u"", u"", u"", 6, true, 0},
                {u"CORRELATION_NAME", u"", u"", u"", 7, true, 0},  {u"INDEX_NAME", u"", u"", u"", 11, true, 0},
                {u"LIKE_PERCENT", u"%", u"", u"", 12, true, 1},    {u"LIKE_UNDERSCORE", u"_", u"", u"", 13, true, 1},
                {u"QUOTE", u"\"", u"", u"", 15, true, 1},          {u"TABLE_NAME", u"", u"", u"", 17, true, 0},
                {u"TEXT_COMMAND", u"", u"", u"", 18, true, 0},     {u"VIEW_NAME", u"", u"", u"", 20, true, 0},
                {u"QUOTE_SUFFIX", u"\"", u"", u"", 28, true, 1}};
    }

    std::unique_ptr<dbprov::Command> createCommand() override
    {
        return std::make_unique<SqliteCommand>(openConnection());
    }

    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum schema, std::span<const Value> restrictions) override
    {
        // The local reference keeps the connection alive while the schema is read without lock_,
        // so cancel() and close() need not wait for it.
        std::shared_ptr<Connection> conn = openConnection();
        return OpenSchema(*conn, schema, restrictions);
    }

    void cancel() override
    {
        std::lock_guard guard(lock_);
        // Under lock_ neither pointer can be reset between its test and its use.
        if (conn_) conn_->cancel();
        if (opening_) opening_->cancel();
    }

private:
    // Returns a counted reference taken under the lock, so the connection object outlives a
    // close() made while the caller is using it.
    std::shared_ptr<Connection> openConnection() const
    {
        std::lock_guard guard(lock_);
        if (!conn_) throw ProviderError(adErrObjectClosed, u"The data source is not open.", PROVIDER_SOURCE);
        return conn_;
    }

    mutable std::mutex lock_;  // guards conn_ and opening_ against cancel from another thread
    std::shared_ptr<Connection> conn_;
    std::shared_ptr<Connection> opening_;  // while open() runs
    std::u16string dataSource_;
    int64_t mode_ = adModeUnknown;
};

// Constructed during static initialization; the factory makes a new data source on each call.
dbprov::ProviderRegistrar g_registrar({u"SQLite", u"SQLite.1", u"SQLite embedded database provider",
                                       [] { return std::make_unique<SqliteDataSource>(); }});

}  // namespace

}  // namespace VxSqlite
