// The MSDASQL provider: OLE DB's bridge to ODBC data sources, over the
// statement and connection layer of this folder.
#include <algorithm>
#include <mutex>

#include "msdasql/msdasqlprovider.h"
#include "tamlib/strconv.h"

namespace msdasql::provider {

namespace {

// OLE DB keys the provider itself consumes; every other key of the connection
// string goes on to the ODBC driver.
constexpr const char16_t* OLEDB_KEYS[] = {
    u"Provider", u"Data Source", u"User ID", u"Password", u"Initial Catalog", u"Extended Properties",
    u"Persist Security Info", u"Prompt", u"Mode", u"Connect Timeout", u"Location", u"Window Handle",
    u"Locale Identifier", u"General Timeout",
};

}  // namespace

// Connects to ODBC data sources from OLE DB connection keys, reports what the driver supports, and
// runs commands. The data source turns the keys into one ODBC connect string and holds the open
// connection, which it shares with the commands it creates. A command makes a new Execution for
// each run, binds the values to it and hands it to a row stream, then keeps it so that output
// values can be read and a running statement cancelled. ODBC failures on these paths are turned
// into provider errors that carry the driver's diagnostics.
ProviderError ToProviderError(const OdbcFailure& failure, HRESULT hr)
{
    std::vector<ErrorRecord> records;
    for (const auto& r : failure.records()) {
        std::u16string text = r.message.empty() ? TamLib500::FromUtf8(failure.what()) : r.message;
        records.push_back({hr, std::move(text), SOURCE, r.sqlState, r.nativeError});
    }
    // A failure without diagnostics still yields one record, so the error never arrives without a
    // text.
    if (records.empty()) records.push_back({hr, TamLib500::FromUtf8(failure.what()), SOURCE, {}, 0});
    return ProviderError(hr, std::move(records));
}

HRESULT StatementFailure(const OdbcFailure& failure, const OdbcStatement& statement, HRESULT otherwise)
{
    // The cancel flag is asked before the state: a cancelled query may also come back as 57014,
    // which with a time-out set would be taken for the limit.
    if (statement.cancelRequested()) return dbprov::DB_E_CANCELED;
    const std::u16string state = failure.sqlState();
    if (state == u"HYT00" || state == u"HYT01" || (statement.queryTimeout() > 0 && state == u"57014"))
        return dbprov::DB_E_ABORTLIMITREACHED;
    return otherwise;
}

std::vector<dbprov::Property> OdbcDataSource::initProperties(const dbprov::ConnectionKeys& keys)
{
    std::vector<dbprov::Property> props;
    // A key absent from the string still gets its property, only without a value, so the list has
    // the same names in the same order for every connection string.
    for (const char16_t* name : {u"Data Source", u"User ID", u"Password", u"Initial Catalog",
                                 u"Extended Properties", u"Prompt", u"Connect Timeout"}) {
        dbprov::Property p;
        p.name = name;
        // The password can be set but is never read back.
        const auto* v = keys.find(name);
        if (v && !EqualsNoCase(name, u"Password")) p.value = Value::ofText(*v);
        props.push_back(std::move(p));
    }
    return props;
}

// Nothing of this object changes until the driver has connected, so an attempt that throws leaves
// the earlier connection and key in place.
void OdbcDataSource::open(const dbprov::ConnectionKeys& keys)
{
    OdbcLogon logon;
    auto take = [&](std::u16string& field, std::initializer_list<const char16_t*> names) {
        for (const char16_t* n : names)
            if (const auto* v = keys.find(n)) {
                field = *v;
                return;
            }
    };
    take(logon.dataSource, {u"Data Source"});
    take(logon.userId, {u"User ID"});
    take(logon.password, {u"Password"});
    take(logon.initialCatalog, {u"Initial Catalog"});
    take(logon.extendedProperties, {u"Extended Properties"});
    // ODBC keys written straight into the connection string go on as they are.
    for (const auto& [key, value] : keys.items) {
        const bool oledb = std::any_of(std::begin(OLEDB_KEYS), std::end(OLEDB_KEYS),
                                       [&name = key](const char16_t* k) { return EqualsNoCase(k, name); });
        // Of a key written twice only the entry that find picks goes on. The test compares
        // addresses, so the loop has to walk the items by reference; a copied value would never
        // match.
        if (!oledb && keys.find(key) == &value) {
            // "DSN=a" needs a separator before the next attribute, "DSN=a;" already has one, and
            // an empty string needs none.
            if (!logon.extendedProperties.empty() && logon.extendedProperties.back() != u';')
                logon.extendedProperties += u';';
            AppendWrittenOdbcAttribute(logon.extendedProperties, key, value);
        }
    }
    // -1 stands for a string without Connect Timeout, which keeps it apart from a written 0.
    int32_t timeout = -1;
    if (const auto* t = keys.find(u"Connect Timeout")) {
        try {
            // A negative number counts as 0. Text that is no number and a number too large for int
            // both throw from stoi, and both end as the same argument error.
            timeout = std::max(0, std::stoi(TamLib500::ToUtf8(*t)));
        } catch (const std::exception&) {
            throw ProviderError(adErrInvalidArgument, u"Connect Timeout is not a number of seconds.", SOURCE);
        }
    }
    std::u16string connectString = BuildOdbcConnectString(logon);
    // The finished string is parsed again instead of looking at the keys, so the check sees the
    // attributes together, whichever key brought them in.
    if (const auto attributes = ParseOdbcConnectString(connectString); DriverIsSqliteOdbc(attributes)) {
        // Short of a database this driver names its file after the whole
        // string, secrets included, or after the part its reader could read.
        const std::u16string* dsn = FindOdbcAttribute(attributes, u"DSN");
        const std::u16string* database = FindOdbcAttribute(attributes, u"DATABASE");
        if ((!dsn || dsn->empty()) && (!database || database->empty()))
            throw ProviderError(adErrInvalidArgument, u"The SQLite3 ODBC driver was named without a Database.", SOURCE);
        // Either pointer may be null here, since one non-empty name is enough to pass the test
        // above.
        for (const std::u16string* name : {dsn, database})
            if (name && name->find(u';') != std::u16string::npos)
                throw ProviderError(adErrInvalidArgument,
                                    u"The SQLite3 ODBC driver cannot read a data source or database name holding \";\".",
                                    SOURCE);
        connectString = SemicolonValuesLast(attributes);
    }
    auto connection = std::make_shared<OdbcConnection>();
    // There is no statement yet whose state could tell a time-out apart, so a failed connect is
    // reported with Guarded's default, E_FAIL.
    Guarded([&] { connection->open(connectString, {logon.password}, timeout); });
    dataSourceKey_ = logon.dataSource;
    connection_ = std::move(connection);
}

// Gives up only this object's share: commands and their executions hold the connection too, and it
// lives until the last of them is gone.
void OdbcDataSource::close() { connection_.reset(); }

bool OdbcDataSource::isOpen() const { return connection_ != nullptr; }

std::vector<dbprov::Property> OdbcDataSource::dataSourceProperties()
{
    const OdbcConnection& c = requireOpen();
    std::vector<dbprov::Property> props;
    auto text = [&](const char16_t* name, SQLUSMALLINT info) {
        props.push_back({name, Value::ofText(c.infoText(info)), 0});
    };
    auto number = [&](const char16_t* name, int64_t value) { props.push_back({name, Value::ofInt(value), 0}); };
    text(u"DBMS Name", SQL_DBMS_NAME);
    text(u"DBMS Version", SQL_DBMS_VER);
    text(u"Data Source Name", SQL_DATA_SOURCE_NAME);
    text(u"Server Name", SQL_SERVER_NAME);
    text(u"Driver Name", SQL_DRIVER_NAME);
    props.push_back({u"Data Source", Value::ofText(dataSourceKey_), 0});
    // A driver that gives no answer counts as putting the catalog first, which is reported as 1.
    number(u"Catalog Location", c.infoU16(SQL_CATALOG_LOCATION).value_or(SQL_CL_START) == SQL_CL_END ? 2 : 1);
    number(u"Catalog Usage", UsageBits(c.infoU32(SQL_CATALOG_USAGE).value_or(0)));
    number(u"Schema Usage", UsageBits(c.infoU32(SQL_SCHEMA_USAGE).value_or(0)));
    number(u"SQL Support", SqlSupport(c));
    const std::u16string quote = c.infoText(SQL_IDENTIFIER_QUOTE_CHAR);
    // ODBC drivers report a single blank when they have no identifier quoting, so a blank counts
    // as none, just like an empty text.
    props.push_back({u"Quoted Catalog Names", Value::ofBool(!quote.empty() && quote != u" "), 0});
    return props;
}

std::vector<dbprov::LiteralInfo> OdbcDataSource::literalInfo()
{
    const OdbcConnection& c = requireOpen();
    std::vector<dbprov::LiteralInfo> out;
    // Each entry carries its own supported flag, so a literal the driver lacks is still listed,
    // marked as unsupported.
    auto add = [&](const char16_t* name, int32_t literal, std::u16string value, bool supported, uint32_t maxLen) {
        dbprov::LiteralInfo l;
        l.name = name;
        l.literal = literal;
        l.value = std::move(value);
        l.supported = supported;
        l.maxLen = maxLen;
        out.push_back(std::move(l));
    };
    std::u16string quote = c.infoText(SQL_IDENTIFIER_QUOTE_CHAR);
    if (quote == u" ") quote.clear();
    const std::u16string catalogSeparator = c.infoText(SQL_CATALOG_NAME_SEPARATOR);
    const std::u16string escape = c.infoText(SQL_SEARCH_PATTERN_ESCAPE);
    // A driver that allows catalogs in no kind of statement, or does not answer, counts as having
    // none; schemas are judged the same way.
    const bool catalogs = c.infoU32(SQL_CATALOG_USAGE).value_or(0) != 0;
    const bool schemas = c.infoU32(SQL_SCHEMA_USAGE).value_or(0) != 0;
    // 0 covers both a driver that states no limit and one that does not answer.
    auto maxLen = [&](SQLUSMALLINT info) { return static_cast<uint32_t>(c.infoU16(info).value_or(0)); };
    // DBLITERAL numbers.
    add(u"CATALOG_NAME", 2, {}, catalogs, maxLen(SQL_MAX_CATALOG_NAME_LEN));
    add(u"CATALOG_SEPARATOR", 3, catalogSeparator, catalogs && !catalogSeparator.empty(), 1);
    add(u"COLUMN_NAME", 6, {}, true, maxLen(SQL_MAX_COLUMN_NAME_LEN));
    add(u"ESCAPE_PERCENT", 9, escape, !escape.empty(), 1);
    add(u"ESCAPE_UNDERSCORE", 10, escape, !escape.empty(), 1);
    add(u"LIKE_PERCENT", 12, u"%", true, 1);
    add(u"LIKE_UNDERSCORE", 13, u"_", true, 1);
    add(u"PROCEDURE_NAME", 14, {}, true, maxLen(SQL_MAX_PROCEDURE_NAME_LEN));
    add(u"QUOTE", 15, quote, !quote.empty(), 1);
    add(u"SCHEMA_NAME", 16, {}, schemas, maxLen(SQL_MAX_SCHEMA_NAME_LEN));
    add(u"TABLE_NAME", 17, {}, true, maxLen(SQL_MAX_TABLE_NAME_LEN));
    add(u"SCHEMA_SEPARATOR", 27, u".", schemas, 1);
    // ODBC knows one quote character for both ends of a name, so prefix and suffix are the same
    // text.
    add(u"QUOTE_SUFFIX", 28, quote, !quote.empty(), 1);
    return out;
}

void OdbcDataSource::cancel() {}

// Throws instead of returning null, so callers can use the result unchecked. It refers to the
// member itself; whoever must outlive close() has to copy the pointer.
const std::shared_ptr<OdbcConnection>& OdbcDataSource::requireOpenPtr() const
{
    if (!connection_) throw ProviderError(adErrObjectClosed, u"The data source is not open.", SOURCE);
    return connection_;
}

const OdbcConnection& OdbcDataSource::requireOpen() const { return *requireOpenPtr(); }

// The bits are moved one by one because the positions differ: ODBC has procedure invocation at
// 0x2, which has no counterpart here. Data statements plus table definition, 0x5, become 0x3.
// Schema usage can go through the same mapping because ODBC's SQL_SU_* bits have the same values.
int64_t OdbcDataSource::UsageBits(uint32_t odbc)
{
    int64_t bits = 0;
    if (odbc & SQL_CU_DML_STATEMENTS) bits |= 0x1;
    if (odbc & SQL_CU_TABLE_DEFINITION) bits |= 0x2;
    if (odbc & SQL_CU_INDEX_DEFINITION) bits |= 0x4;
    if (odbc & SQL_CU_PRIVILEGE_DEFINITION) bits |= 0x8;
    return bits;
}

int64_t OdbcDataSource::SqlSupport(const OdbcConnection& c)
{
    int64_t bits = 0x100;  // ODBC drivers take escape clauses
    // Each level includes those below it, hence the fall through: extended gives 0x7, core 0x3,
    // and minimum or no answer 0x1.
    switch (c.infoU16(SQL_ODBC_SQL_CONFORMANCE).value_or(SQL_OSC_MINIMUM)) {
    case SQL_OSC_EXTENDED: bits |= 0x4; [[fallthrough]];
    case SQL_OSC_CORE: bits |= 0x2; [[fallthrough]];
    default: bits |= 0x1;
    }
    // The SQL-92 levels add up the same way, from 0x10 for entry to 0xF0 for full, but an unknown
    // level adds nothing. A driver with core grammar and entry level ends at 0x100 + 0x3 + 0x10 =
    // 0x113.
    switch (c.infoU32(SQL_SQL_CONFORMANCE).value_or(0)) {
    case SQL_SC_SQL92_FULL: bits |= 0x80; [[fallthrough]];
    case SQL_SC_SQL92_INTERMEDIATE: bits |= 0x40; [[fallthrough]];
    case SQL_SC_FIPS127_2_TRANSITIONAL: bits |= 0x20; [[fallthrough]];
    case SQL_SC_SQL92_ENTRY: bits |= 0x10; break;
    default: break;
    }
    return bits;
}

namespace {

// One command text with its time-out, its cached parameter description and its latest execution.
// Only current_ is guarded by the lock, so cancel may come from another thread while execute runs;
// the other calls must not overlap.
class OdbcCommand final : public dbprov::Command {
public:
    explicit OdbcCommand(std::shared_ptr<OdbcConnection> connection) : connection_(std::move(connection)) {}

    void setText(dbprov::CommandKind kind, std::u16string text) override
    {
        kind_ = kind;
        text_ = std::move(text);
        // The cached description belongs to the old text; kept, it would give the next procedure
        // the wrong directions and marker count.
        described_.reset();
    }

    // A negative time-out becomes 0, and with 0 run() leaves the statement's own setting
    // untouched.
    void setTimeout(int32_t seconds) override { timeout_ = std::max(0, seconds); }

    std::vector<dbprov::ParameterInfo> describeParameters() override
    {
        // Asks the driver once per text. If that throws, the cache stays empty and the next call
        // asks again.
        if (!described_) described_ = Guarded([&] { return kind_ == dbprov::CommandKind::StoredProc ? describeProcedure() : describeText(); });
        return *described_;
    }

    std::unique_ptr<dbprov::RowStream> execute(std::span<const Value> params) override
    {
        return Guarded([&]() -> std::unique_ptr<dbprov::RowStream> {
            std::vector<dbprov::ParameterInfo> infos;
            // Markers of a text command are inputs typed by their values; only a
            // procedure call needs the engine's description (directions).
            if (kind_ == dbprov::CommandKind::StoredProc) infos = describeParameters();
            auto execution = std::make_shared<Execution>(connection_);
            {
                // Published before the run starts, so that cancel can find the statement while it
                // blocks. The lock is released before run(), otherwise cancel would wait for the
                // very call it should interrupt.
                std::lock_guard guard(lock_);
                current_ = execution;
            }
            OdbcStatement& s = execution->statement;
            try {
                run(*execution, infos, params);
            } catch (const OdbcFailure& failure) {
                // Caught here and not left to the outer Guarded, which was called before this
                // statement existed and so could not tell a cancel or a time-out from other
                // failures.
                throw ToProviderError(failure, StatementFailure(failure, s, dbprov::DB_E_ERRORSINCOMMAND));
            }
            // Keeps the bound values readable for outputValues even after the row stream has been
            // released.
            last_ = execution;
            return OpenRowStream(execution);
        });
    }

    std::vector<Value> outputValues() override
    {
        std::vector<Value> out;
        if (!last_) return out;
        // One entry per marker, with an empty value for a plain input, so that positions still
        // match the parameters.
        for (const auto& p : last_->params)
            out.push_back(p.ioType == SQL_PARAM_INPUT ? Value{} : OutputValue(p));
        return out;
    }

    void cancel() override
    {
        std::shared_ptr<Execution> running;
        {
            std::lock_guard guard(lock_);
            // Taking a shared pointer keeps the statement alive through the cancel even if its
            // owners let go meanwhile. The cancel itself runs outside the lock, and an execution
            // already gone is simply skipped.
            running = current_.lock();
        }
        if (running) running->statement.cancel();
    }

private:
    void run(Execution& execution, const std::vector<dbprov::ParameterInfo>& infos, std::span<const Value> params)
    {
        OdbcStatement& s = execution.statement;
        if (timeout_ > 0) s.setQueryTimeout(static_cast<uint32_t>(timeout_));
        const std::u16string sql = kind_ == dbprov::CommandKind::StoredProc ? callText(infos) : text_;
        // Binding needs a prepared statement, since the marker count comes from it. A command with
        // neither values nor described parameters skips that and is executed directly.
        if (params.size() > 0 || !infos.empty()) {
            s.prepare(sql);
            const size_t markers = static_cast<size_t>(s.paramCount());
            if (params.size() > markers)
                throw ProviderError(adErrInvalidArgument, u"More parameter values than the command has markers.", SOURCE);
            // The values sit in the Execution beside the statement, not in this function, because
            // they are read again after the run by outputValues. They are sized once, before the
            // loop takes references into them.
            execution.params.resize(markers);
            for (size_t i = 0; i < markers; ++i) {
                OdbcParamValue& p = execution.params[i];
                const dbprov::ParameterInfo* info = i < infos.size() ? &infos[i] : nullptr;
                const ParameterDirectionEnum dir = info ? info->direction : adParamInput;
                p.ioType = OdbcIoType(dir);
                // Values go by position, the return value included: for "{? = call p(?)}"
                // params[0] belongs to the return value and params[1] to the argument. Markers
                // beyond the given values get an empty value, which is sent as null.
                const Value& v = i < params.size() ? params[i] : Value{};
                if (info) {
                    // Set before SetKindForType, which fills in a numeric's size only when it
                    // finds 0 here; a negative size is treated as unknown.
                    p.columnSize = static_cast<SQLULEN>(std::max<int64_t>(info->size, 0));
                    p.decimalDigits = info->scale;
                    SetKindForType(p, info->type, connection_->isWide());
                }
                if (dir == adParamOutput || dir == adParamReturnValue) {
                    // An output sends no value, but keeps the kind and type from its description,
                    // by which it is read afterwards.
                    p.isNull = true;
                } else {
                    const SQLSMALLINT described = p.sqlType;
                    SetInput(p, v, connection_->isWide());
                    // A null says nothing about its type, so the described one stands; for other
                    // values the type follows the value, as SetInput sets it.
                    if (p.isNull && info) p.sqlType = described;
                }
            }
            s.bindParameters(execution.params);
            s.execute();
        } else {
            s.execDirect(sql);
        }
    }

    std::vector<dbprov::ParameterInfo> describeText()
    {
        // A statement of its own, so describing leaves an earlier execution and its rows alone; it
        // is released on return.
        OdbcStatement s(*connection_);
        s.prepare(text_);
        std::vector<dbprov::ParameterInfo> out;
        const SQLSMALLINT n = s.paramCount();
        for (SQLSMALLINT i = 1; i <= n; ++i) {
            dbprov::ParameterInfo info;
            info.direction = adParamInput;
            if (auto d = s.describeParam(static_cast<SQLUSMALLINT>(i))) {
                info.type = static_cast<DataTypeEnum>(DbTypeFromSqlType(d->sqlType, false));
                info.size = static_cast<int64_t>(d->columnSize);
                info.scale = static_cast<int8_t>(d->decimalDigits);
                // Precision is a single byte, so larger sizes are capped: 38 stays 38, 1000
                // becomes 255.
                if (IsExactNumeric(d->sqlType)) info.precision = static_cast<uint8_t>(std::min<SQLULEN>(d->columnSize, 255));
                if (d->nullable != SQL_NO_NULLS) info.attributes |= adParamNullable;
            } else {
                info.type = adVarWChar;  // the driver cannot tell; text converts to any type
            }
            out.push_back(std::move(info));
        }
        return out;
    }

    std::vector<dbprov::ParameterInfo> describeProcedure()
    {
        auto [catalog, schema, name] = SplitName(text_);
        OdbcStatement s(*connection_);
        const std::u16string escape = connection_->infoText(SQL_SEARCH_PATTERN_ESCAPE);
        // The name is passed as a search pattern, where "_" matches any character. Escaped with a
        // backslash, get_row becomes get\_row and no longer finds getXrow.
        const std::u16string procPattern = EscapeSearchPattern(name, escape);
        const std::u16string schemaPattern = schema ? EscapeSearchPattern(*schema, escape) : u"%";
        s.procedureColumns(catalog ? &*catalog : nullptr, &schemaPattern, &procPattern, nullptr);
        std::vector<dbprov::ParameterInfo> out;
        FirstOverload overload;
        while (s.fetch()) {
            // Rows are checked again because a pattern can still match too much, above all when
            // the driver has no escape character. Without a schema in the name, every schema
            // passes.
            if (!Matches(&name, CatText(s, 3)) || !Matches(schema ? &*schema : nullptr, CatText(s, 2))) continue;
            const int64_t columnType = CatInt(s, 5).value_or(SQL_PARAM_TYPE_UNKNOWN);
            // The catalog describes the overload the catalog rowsets describe.
            if (!overload.takes(columnType, CatInt(s, 18).value_or(0))) break;
            // Skipped only after the overload check has seen the row, since a parameter following
            // a result column is one of the signs of the next overload.
            if (columnType == SQL_RESULT_COL || columnType == SQL_PARAM_TYPE_UNKNOWN) continue;
            dbprov::ParameterInfo info;
            info.name = CatText(s, 4).value_or(u"");
            const auto sqlType = static_cast<SQLSMALLINT>(CatInt(s, 6).value_or(SQL_VARCHAR));
            info.type = static_cast<DataTypeEnum>(DbTypeFromSqlType(sqlType, false));
            info.direction = DirectionFromColumnType(columnType);
            info.size = CatInt(s, 8).value_or(0);
            info.scale = static_cast<int8_t>(CatInt(s, 10).value_or(0));
            if (IsExactNumeric(sqlType)) info.precision = static_cast<uint8_t>(std::clamp<int64_t>(info.size, 0, 255));
            if (CatInt(s, 12).value_or(SQL_NULLABLE) != SQL_NO_NULLS) info.attributes |= adParamNullable;
            // The return value has to lead, whatever row it came in: callText looks for it at the
            // front, and its marker is the first of the call.
            if (info.direction == adParamReturnValue) out.insert(out.begin(), std::move(info));
            else out.push_back(std::move(info));
        }
        return out;
    }

    // "{? = call name(?, ?)}" with one marker per parameter.
    std::u16string callText(const std::vector<dbprov::ParameterInfo>& infos) const
    {
        std::u16string quote = connection_->infoText(SQL_IDENTIFIER_QUOTE_CHAR);
        // A blank means no quoting; cleared, it makes ProcedureNameForCall reject names that would
        // need quotes instead of wrapping them in blanks.
        if (quote == u" ") quote.clear();
        const bool hasReturn = !infos.empty() && infos.front().direction == adParamReturnValue;
        std::u16string sql = hasReturn ? u"{? = call " : u"{call ";
        sql += ProcedureNameForCall(text_, quote);
        const size_t args = infos.size() - (hasReturn ? 1 : 0);
        sql += u'(';
        // No arguments leave "()", one gives "(?)", and the comma comes only from the second
        // marker on.
        for (size_t i = 0; i < args; ++i) sql += i ? u", ?" : u"?";
        sql += u")}";
        return sql;
    }

    // "catalog.schema.name", "schema.name" or "name" (quotes are not expected here).
    std::tuple<std::optional<std::u16string>, std::optional<std::u16string>, std::u16string> SplitName(
        const std::u16string& text) const
    {
        std::vector<std::u16string> parts;
        size_t start = 0;
        for (size_t dot; (dot = text.find(u'.', start)) != std::u16string::npos; start = dot + 1)
            parts.push_back(text.substr(start, dot - start));
        // The rest after the last dot is added even when empty, so there is at least one part and
        // the accesses below hold.
        parts.push_back(text.substr(start));
        // Only the last three parts count: "a.b.c.d" gives catalog b, schema c and name d.
        if (parts.size() >= 3) return {parts[parts.size() - 3], parts[parts.size() - 2], parts.back()};
        if (parts.size() == 2) return {std::nullopt, parts[0], parts[1]};
        return {std::nullopt, std::nullopt, parts[0]};
    }

    std::shared_ptr<OdbcConnection> connection_;
    dbprov::CommandKind kind_ = dbprov::CommandKind::Text;
    std::u16string text_;
    int32_t timeout_ = 0;
    // Without a value nothing has been described yet; an empty list means described and without
    // parameters.
    std::optional<std::vector<dbprov::ParameterInfo>> described_;
    std::mutex lock_;
    // Weak, so that the means to cancel does not by itself keep a finished statement open.
    std::weak_ptr<Execution> current_;
    std::shared_ptr<Execution> last_;
};

}  // namespace

std::unique_ptr<dbprov::Command> OdbcDataSource::createCommand()
{
    // The command gets its own share of the connection; on a closed source this throws and no
    // command is made.
    return std::make_unique<OdbcCommand>(requireOpenPtr());
}

namespace {

// The constructor of this namespace-scope object runs at start-up and passes on both names with a
// factory, which makes a new, unopened data source on each call.
const dbprov::ProviderRegistrar g_registrar({u"MSDASQL", u"MSDASQL.1", u"OLE DB provider for ODBC data sources",
                                             [] { return std::make_unique<OdbcDataSource>(); }});

}  // namespace

}  // namespace msdasql::provider
