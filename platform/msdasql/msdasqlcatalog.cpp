// Schema rowsets read from ODBC catalog calls: the readers by ordinal, the
// restriction filters, the TABLES stream and the data source's rowsets.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "adodb/schemaorder.h"
#include "msdasql/msdasqlengine.h"
#include "msdasql/msdasqlprovider.h"
#include "tamlib/strconv.h"

namespace msdasql::provider {

// Answers schema requests with rows built from ODBC catalog calls. openSchema drops restrictions
// the source has no notion of and hands the rest to one builder per rowset. A builder runs the
// catalog call with escaped patterns, reads the result by 1-based ordinal through CatText and
// CatInt, and tests the rows against the restrictions again with Matches. It then fills a memory
// stream by 0-based position, except for TABLES, which is streamed from the running statement. For
// SQLite the engine's own lists correct or replace what the driver reports.
std::optional<std::u16string> CatText(const OdbcStatement& s, size_t ordinal)
{
    // Ordinals count from 1 as in the ODBC documentation. An ordinal of 0 would wrap to the
    // largest size_t and fail the bound check below, and a column that the driver's result lacks
    // reads as null in the same way.
    const size_t c = ordinal - 1;
    if (c >= s.columns().size() || s.isNull(c)) return std::nullopt;
    switch (s.columns()[c].kind) {
    case OdbcValueKind::Int64: return TamLib500::FromUtf8(std::to_string(s.int64Value(c)));
    case OdbcValueKind::UInt64: return TamLib500::FromUtf8(std::to_string(s.uint64Value(c)));
    // std::to_string writes six decimals, so a driver that reports 2 as a double yields "2.000000"
    // here. Use CatInt for columns that are numbers.
    case OdbcValueKind::Double:
    case OdbcValueKind::Float: return TamLib500::FromUtf8(std::to_string(s.doubleValue(c)));
    case OdbcValueKind::Bit: return std::u16string(s.bitValue(c) ? u"1" : u"0");
    case OdbcValueKind::Text: return std::u16string(s.textValue(c));
    default: return std::nullopt;
    }
}

// The numeric counterpart of CatText, with the same null rules. It accepts whatever kind the
// driver chose for a column, since drivers differ in whether they report a number as integer,
// double, bit or text.
std::optional<int64_t> CatInt(const OdbcStatement& s, size_t ordinal)
{
    const size_t c = ordinal - 1;
    if (c >= s.columns().size() || s.isNull(c)) return std::nullopt;
    switch (s.columns()[c].kind) {
    case OdbcValueKind::Int64:
    case OdbcValueKind::UInt64: return s.int64Value(c);
    case OdbcValueKind::Double:
    // The cast drops the fraction, so 2.9 reads as 2.
    case OdbcValueKind::Float: return static_cast<int64_t>(s.doubleValue(c));
    case OdbcValueKind::Bit: return s.bitValue(c) ? 1 : 0;
    case OdbcValueKind::Text: {
        std::string digits = TamLib500::ToUtf8(s.textValue(c));
        // stoll reads leading digits and ignores what follows, so "12 " and "12x" both give 12. It
        // throws when there are no digits or the number does not fit; both cases become null, so
        // that one odd cell does not fail the whole rowset.
        try {
            size_t used = 0;
            int64_t v = std::stoll(digits, &used);
            return used ? std::optional<int64_t>(v) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    default: return std::nullopt;
    }
}

// A null wanted means no restriction and accepts anything, a null actual included. Once a name is
// wanted, a null actual is refused. The comparison ignores case because the driver may spell a
// name differently from the caller.
bool Matches(const std::u16string* wanted, const std::optional<std::u16string>& actual)
{
    return !wanted || (actual && EqualsNoCase(*wanted, *actual));
}

// Spots where the rows of a second overload begin in a procedure's column list, which carries no
// overload number. Within one overload the ordinals rise, the return value comes before the
// parameters, and the parameters come before the result columns; a row that breaks this order
// starts the next overload. With parameters 1, 2, 1 the third row is refused because 1 <= 2. Feed
// it each row in driver order, or the order test loses its meaning.
bool FirstOverload::takes(int64_t columnType, int64_t ordinal)
{
    // Once ended, it stays ended: later rows are refused even if their ordinals happen to rise
    // again.
    if (ended_) return false;
    if (columnType == SQL_RESULT_COL) {
        if (ordinal <= lastResult_) ended_ = true;
        lastResult_ = ordinal;
        results_ = true;
    } else if (columnType == SQL_RETURN_VALUE) {
        // A return value opens an overload, so a second one, or one after a parameter or a result
        // column, belongs to the next.
        if (returned_ || lastParameter_ >= 0 || results_) ended_ = true;
        returned_ = true;
        // Raising the mark to at least 0 records that something has been seen, while a first
        // parameter with ordinal 1 still counts as rising.
        lastParameter_ = std::max<int64_t>(lastParameter_, 0);
    } else {
        // A parameter after a result column can only belong to another overload, whatever its
        // ordinal.
        if (results_ || ordinal <= lastParameter_) ended_ = true;
        lastParameter_ = ordinal;
    }
    return !ended_;
}

namespace {

Value TextOrNull(const std::optional<std::u16string>& v) { return v ? Value::ofText(*v) : Value::null(); }
// Chosen for temporaries and moved values, so the text is moved into the Value and not copied.
Value TextOrNull(std::optional<std::u16string>&& v) { return v ? Value::ofText(std::move(*v)) : Value::null(); }

// A row of values moved in; an initializer list would copy each one.
template <class... Values>
std::vector<Value> MovedRow(Values&&... values)
{
    // The comma fold below runs from left to right, so the values land in the row in argument
    // order, which has to be the column order of the rowset.
    std::vector<Value> row;
    row.reserve(sizeof...(values));
    (row.push_back(std::forward<Values>(values)), ...);
    return row;
}
Value IntOrNull(const std::optional<int64_t>& v) { return v ? Value::ofInt(*v) : Value::null(); }

// What a COLUMNS row is made of: a row of the driver's SQLColumns, or a
// column that the engine lists and the driver leaves out.
struct ColumnFacts {
    std::optional<std::u16string> catalog, schema, table, column, typeName, defaultText, remarks;
    // The same fallback as in DriverColumn: a column whose type is not reported is described as
    // text.
    SQLSMALLINT sqlType = SQL_VARCHAR;
    std::optional<int64_t> size, bufferLength, digits, octets, ordinal;
    // Unknown is kept apart from "no nulls"; ColumnsRow reports an unknown column as nullable.
    int64_t nullable = SQL_NULLABLE_UNKNOWN;
};

// The numbers are the result columns of SQLColumns: 5 is the data type, 7 the size, 8 the buffer
// length, 9 the decimal digits, 11 the nullability, 13 the default, 16 the octet length and 17 the
// position. It reads the statement's current row, so call it after a successful fetch.
ColumnFacts DriverColumn(const OdbcStatement& s)
{
    ColumnFacts f;
    f.catalog = CatText(s, 1);
    f.schema = CatText(s, 2);
    f.table = CatText(s, 3);
    f.column = CatText(s, 4);
    f.sqlType = static_cast<SQLSMALLINT>(CatInt(s, 5).value_or(SQL_VARCHAR));
    f.typeName = CatText(s, 6);
    f.size = CatInt(s, 7);
    f.bufferLength = CatInt(s, 8);
    f.digits = CatInt(s, 9);
    f.nullable = CatInt(s, 11).value_or(SQL_NULLABLE_UNKNOWN);
    f.remarks = CatText(s, 12);
    f.defaultText = CatText(s, 13);
    f.octets = CatInt(s, 16);
    f.ordinal = CatInt(s, 17);
    return f;
}

// Lays the facts out at the positions of the OLE DB COLUMNS rowset. Slots not assigned here stay
// null, among them the column GUID and property id at 4 and 5.
std::vector<Value> ColumnsRow(const ColumnFacts& f)
{
    const std::u16string typeName = f.typeName.value_or(u"");
    // ODBC type codes do not tell signed from unsigned integers, so the sign is taken from the
    // type's name, for example "int unsigned" or "INT UNSIGNED".
    const bool isUnsigned =
        typeName.find(u"unsigned") != std::u16string::npos || typeName.find(u"UNSIGNED") != std::u16string::npos;
    std::vector<Value> row(28, Value::null());
    row[0] = TextOrNull(f.catalog);
    row[1] = TextOrNull(f.schema);
    row[2] = TextOrNull(f.table);
    row[3] = TextOrNull(f.column);
    row[6] = IntOrNull(f.ordinal);
    // A default counts as present when the driver gave any text for it; a null default means the
    // column has none.
    row[7] = Value::ofBool(f.defaultText.has_value());
    row[8] = TextOrNull(f.defaultText);
    // SQLULEN is unsigned: a size of -1 would turn into a huge length, so a negative or absent
    // size is passed as 0.
    row[9] = Value::ofInt(ColumnFlags(f.sqlType, static_cast<SQLULEN>(std::max<int64_t>(f.size.value_or(0), 0)),
                                      static_cast<SQLSMALLINT>(f.nullable)));
    row[10] = Value::ofBool(f.nullable != SQL_NO_NULLS);
    row[11] = Value::ofInt(DbTypeFromSqlType(f.sqlType, isUnsigned));
    // Length, precision and scale exclude each other by type. A VARCHAR(50) fills 13 and 14, a
    // DECIMAL(10,2) puts 10 in 15 and 2 in 16, and an integer fills 15 alone.
    if (IsCharOrBinary(f.sqlType)) {
        row[13] = IntOrNull(f.size);
        // The octet length is preferred; the buffer length stands in when the driver leaves it
        // null.
        row[14] = f.octets ? IntOrNull(f.octets) : IntOrNull(f.bufferLength);
    } else if (IsExactNumeric(f.sqlType)) {
        row[15] = IntOrNull(f.size);
        if (f.sqlType == SQL_DECIMAL || f.sqlType == SQL_NUMERIC) row[16] = IntOrNull(f.digits);
    } else if (IsDateTime(f.sqlType)) {
        row[17] = IntOrNull(f.digits);
    }
    row[27] = TextOrNull(f.remarks);
    return row;
}

// The driver's rows of one SQLite table put in the order of SELECT * and
// numbered so: the columns the driver leaves out (generated ones) described
// as the driver reads them, those SELECT * does not return left out. The
// rows as they came when the engine cannot say.
std::vector<ColumnFacts> WithEngineColumns(const OdbcConnection& connection, std::vector<ColumnFacts> rows)
{
    // Reads the first row unchecked, so the caller must pass at least one; addTable in
    // columnsRowset returns early on an empty list. The rows must also belong to one table,
    // because the first one supplies the names for the added columns.
    if (!rows.front().table) return rows;
    // Copied: the rows are moved out below.
    const std::optional<std::u16string> catalog = rows.front().catalog, schema = rows.front().schema,
                                        table = rows.front().table;
    const auto engine = EngineColumns(connection, *table);
    if (!engine) return rows;
    // Keyed by the exact spelling, case included. If a name came twice, emplace would keep the
    // first row.
    std::unordered_map<std::u16string, size_t> byName;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].column) byName.emplace(*rows[i].column, i);
    std::vector<std::u16string> missing;
    for (const EngineColumn& column : *engine)
        if (!byName.count(column.name)) missing.push_back(column.name);
    std::optional<std::vector<OdbcColumn>> described;
    // Every early return comes before the first move out of rows, so the driver's rows go back
    // complete when the engine cannot describe the missing columns.
    if (!missing.empty() && !(described = DescribedColumns(connection, *table, missing))) return rows;
    std::vector<ColumnFacts> ordered;
    ordered.reserve(engine->size());
    // Steps through described in parallel with missing. Both follow the engine's column order, so
    // entry n of described belongs to the n-th column that has no driver row; keep the two loops
    // over engine in the same order.
    size_t next = 0;
    for (const EngineColumn& column : *engine) {
        const auto found = byName.find(column.name);
        ColumnFacts f;
        if (found != byName.end()) {
            f = std::move(rows[found->second]);
        } else {
            // Reached only if missing was not empty, so described holds a value here. Buffer
            // length, octets and remarks stay null for such a column, since neither source used
            // here gives them.
            const OdbcColumn& d = (*described)[next++];
            f.catalog = catalog;
            f.schema = schema;
            f.table = table;
            f.column = column.name;
            f.typeName = column.declaredType;
            f.sqlType = d.sqlType;
            f.size = static_cast<int64_t>(d.columnSize);
            f.digits = d.decimalDigits;
            f.nullable = column.notNull ? SQL_NO_NULLS : SQL_NULLABLE;
            f.defaultText = column.defaultValue;
        }
        // Numbered anew for both kinds of column. If the driver gives a=1 and c=2 and the engine
        // lists a, b, c, the result is a=1, b=2, c=3. Driver rows the engine does not list are
        // never picked up and so drop out.
        f.ordinal = static_cast<int64_t>(ordered.size() + 1);
        ordered.push_back(std::move(f));
    }
    return ordered;
}

// A restriction as an exact name; null when none is given.
const std::u16string* Restriction(std::span<const Value> restrictions, size_t index)
{
    // Callers may pass fewer restrictions than the rowset defines; the missing ones count as not
    // given.
    if (index >= restrictions.size()) return nullptr;
    const Value& v = restrictions[index];
    if (v.kind == Value::Kind::Empty || v.kind == Value::Kind::Null) return nullptr;
    // Refused rather than ignored: dropping a restriction of the wrong kind would return rows the
    // caller meant to exclude.
    if (v.kind != Value::Kind::Text)
        throw ProviderError(E_INVALIDARG, u"A restriction on a name must be a text.", SOURCE);
    // Points into the caller's array, so it lasts only as long as that array does. The builders
    // use it within the call; whatever lives longer takes a copy through RestrictionText.
    return &v.text;
}


// Drivers name materialised views in words of their own; OLE DB lists them
// among the views.
bool IsMaterializedView(std::u16string_view type)
{
    return EqualsNoCase(type, u"MATVIEW") || EqualsNoCase(type, u"MATERIALIZED VIEW");
}

// A copy for TablesStream, which is still read after openSchema has returned and its array of
// restrictions is gone.
std::optional<std::u16string> RestrictionText(std::span<const Value> restrictions, size_t index)
{
    const std::u16string* text = Restriction(restrictions, index);
    return text ? std::optional<std::u16string>(*text) : std::nullopt;
}

// The TABLES rowset read from a running SQLTables as the caller steps through
// it: rows a restriction rules out are skipped, texts are handed out in place
// (valid until the next row), nothing is held in between.
class TablesStream final : public dbprov::RowStream {
public:
    // The statement must already have run SQLTables; next() goes straight to fetching.
    TablesStream(std::shared_ptr<OdbcConnection> connection, std::unique_ptr<OdbcStatement> statement,
                 std::span<const Value> restrictions)
        : connection_(std::move(connection)), statement_(std::move(statement))
    {
        // Restriction i, values_[i] and result column i + 1 describe the same thing for i from 0
        // to 3: catalog, schema, name, type.
        for (size_t i = 0; i < 4; ++i) restrictions_[i] = RestrictionText(restrictions, i);
    }
    const std::vector<dbprov::ColumnInfo>& columns() const override { return dbprov::SchemaColumns(adSchemaTables); }
    bool next() override
    {
        while (statement_->fetch()) {
            bool matches = true;
            for (size_t i = 0; i < 4 && matches; ++i) {
                // The loop stops at the first mismatch, so values_ may then mix the new row with
                // the one before. A row is handed out only after all four were read and matched,
                // so cell() sees one whole row.
                values_[i] = text(i + 1);
                // Renamed before the comparison, so that a restriction to VIEW keeps materialised
                // views. The view points to a literal and so does not depend on the statement's
                // buffer.
                if (i == 3 && values_[i] && IsMaterializedView(*values_[i])) values_[i] = u"VIEW";
                matches = !restrictions_[i] || (values_[i] && EqualsNoCase(*restrictions_[i], *values_[i]));
            }
            if (!matches) continue;
            // Remarks are read only for rows that are kept, as no restriction applies to them.
            values_[4] = text(5);
            return true;
        }
        return false;
    }
    void cell(uint32_t col, dbprov::Cell& out) override
    {
        // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, then DESCRIPTION
        // from the remarks; the rest is null.
        const size_t value = col < 4 ? col : col == 5 ? 4 : 5;
        if (value < 5 && values_[value]) out.setText16(values_[value]->data(), values_[value]->size());
        else out.setNull();
    }

private:
    // Hands out a view and therefore accepts only cells that are text already; a converted number
    // would need storage of its own. Other kinds read as null.
    std::optional<std::u16string_view> text(size_t ordinal) const
    {
        const size_t c = ordinal - 1;
        const OdbcStatement& s = *statement_;
        if (c >= s.columns().size() || s.isNull(c) || s.columns()[c].kind != OdbcValueKind::Text) return std::nullopt;
        return s.textValue(c);
    }

    // Members are destroyed in reverse order of declaration, so this one has to stay above
    // statement_ for the statement to go first.
    std::shared_ptr<OdbcConnection> connection_;  // outlives the statement
    std::unique_ptr<OdbcStatement> statement_;
    std::optional<std::u16string> restrictions_[4];
    std::optional<std::u16string_view> values_[5];
};

// A PostgreSQL driver names only the database it is connected to as a
// catalog; the server's own catalog knows every database this role may
// connect to. None for other sources, or when the server will not say.
std::optional<std::vector<std::u16string>> ConnectableDatabases(const OdbcConnection& connection)
{
    if (!EqualsNoCase(connection.infoText(SQL_DBMS_NAME), u"PostgreSQL")) return std::nullopt;
    // By oid: a database dropped meanwhile gives null there, not an error.
    // The connected one stays listed even when it is a template.
    static constexpr std::u16string_view SQL =
        u"SELECT datname FROM pg_catalog.pg_database WHERE datallowconn "
        u"AND (NOT datistemplate OR datname = pg_catalog.current_database()) "
        u"AND pg_catalog.has_database_privilege(oid, 'CONNECT') ORDER BY datname";
    try {
        OdbcStatement s(connection);
        s.execDirect(SQL);
        std::vector<std::u16string> names;
        while (s.fetch())
            if (auto name = CatText(s, 1); name && !name->empty()) names.push_back(std::move(*name));
        return names;
    } catch (const OdbcFailure&) {
        // A refused query is no error for the caller: catalogs() then falls back to the driver's
        // own list.
        return std::nullopt;
    }
}

// The INDEXES rows of one table from the engine's own list, shaped as the
// driver's rows are (type "other", as the driver says); how many were added.
size_t AddEngineIndexes(dbprov::MemoryRowStream& out, const TableName& t, const std::vector<EngineIndexColumn>& rows,
                        std::span<const Value> r)
{
    constexpr int64_t OTHER = 4;  // DBPROPVAL_IT_OTHER
    // The engine's indexes are all reported as type 4, so a request for another type matches none
    // of them and the rows need not be looked at. A restriction that is not an integer is ignored.
    if (r.size() > 3 && r[3].kind == Value::Kind::Int && r[3].i != OTHER) return 0;
    size_t added = 0;
    for (const EngineIndexColumn& index : rows) {
        if (!Matches(Restriction(r, 2), index.index)) continue;
        // Sized from the stream's own columns, so the slots not set below are present and null.
        std::vector<Value> row(out.columns().size(), Value::null());
        row[0] = TextOrNull(t.catalog);
        row[1] = TextOrNull(t.schema);
        row[2] = TextOrNull(t.name);
        // The index is reported in its table's catalog and schema.
        row[3] = row[0];
        row[4] = row[1];
        row[5] = Value::ofText(index.index);
        row[6] = Value::ofBool(index.primaryKey);
        row[7] = Value::ofBool(index.unique);
        row[8] = Value::ofBool(false);
        row[9] = Value::ofInt(OTHER);
        row[16] = Value::ofInt(index.ordinal);
        row[17] = TextOrNull(index.column);
        // 1 stands for ascending and 2 for descending, as in the rows built from the driver's
        // list.
        row[20] = Value::ofInt(index.descending ? 2 : 1);
        out.addRow(std::move(row));
        ++added;
    }
    // indexesRowset takes 0 as "not found under this name" and then goes through the table
    // listing.
    return added;
}

}  // namespace

// The one way into the builders below. The restrictions are copied first, because some are blanked
// before use and the caller's array is read-only.
std::unique_ptr<dbprov::RowStream> OdbcDataSource::openSchema(SchemaEnum schema, std::span<const Value> given)
{
    requireOpen();
    return Guarded([&]() -> std::unique_ptr<dbprov::RowStream> {
        // A restriction on catalogs or schemas that the source does not have
        // restricts nothing; the caller compares the rows back.
        std::vector<Value> applicable(given.begin(), given.end());
        // When the driver does not answer, the source counts as having no catalogs.
        const bool hasCatalogs = connection_->infoU32(SQL_CATALOG_USAGE).value_or(0) != 0;
        // Foreign keys carry two sets of names, the primary side at 0 to 2 and the foreign side at
        // 3 to 5, so there are two catalog and two schema slots. The other rowsets start with a
        // single pair.
        for (size_t slot : schema == adSchemaForeignKeys ? std::vector<size_t>{0, 1, 3, 4} : std::vector<size_t>{0, 1}) {
            // Slots 0 and 3 are catalogs, 1 and 4 schemas: 3 % 3 is 0, 4 % 3 is 1.
            const bool catalogSlot = slot % 3 == 0;
            if (slot < applicable.size() && !(catalogSlot ? hasCatalogs : hasSchemas())) applicable[slot] = Value();
        }
        // Refers to the local copy, which ends with this call. A stream that reads on afterwards
        // must hold its own copies.
        const std::span<const Value> restrictions(applicable);
        switch (schema) {
        case adSchemaCatalogs: return catalogs(restrictions);
        case adSchemaSchemata: return schemata(restrictions);
        case adSchemaTables: return tablesRowset(restrictions);
        case adSchemaColumns: return columnsRowset(restrictions);
        case adSchemaProcedures: return proceduresRowset(restrictions);
        case adSchemaProcedureParameters:
        // Both rowsets come from the same driver rows; the schema value decides which half is kept
        // and how it is laid out.
        case adSchemaProcedureColumns: return procedureColumnsRowset(schema, restrictions);
        case adSchemaIndexes: return indexesRowset(restrictions);
        case adSchemaPrimaryKeys: return primaryKeysRowset(restrictions);
        case adSchemaForeignKeys: return foreignKeysRowset(restrictions);
        default:
            throw ProviderError(adErrFeatureNotAvailable, u"The provider does not support this schema rowset.", SOURCE);
        }
    });
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::catalogs(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaCatalogs);
    // A source without catalogs gives an empty rowset, not an error.
    if (connection_->infoU32(SQL_CATALOG_USAGE).value_or(0) == 0) return out;
    if (auto databases = ConnectableDatabases(*connection_)) {
        // The name is compared before it is moved into the row; the test works on a temporary
        // copy.
        for (auto& name : *databases)
            if (Matches(Restriction(r, 0), name)) out->addRow(MovedRow(Value::ofText(std::move(name))));
        return out;
    }
    OdbcStatement s(*connection_);
    // SQLTables has a special form for listing catalogs: "%" as the catalog with empty strings,
    // not null pointers, for schema and table. Null pointers would ask for tables instead.
    const std::u16string all = u"%", none;
    s.tables(&all, &none, &none, nullptr);
    std::set<std::u16string> seen;
    while (s.fetch()) {
        auto name = CatText(s, 1);
        // The insert comes last, so only names that pass the other tests are recorded. It also
        // drops repeats from drivers that return a catalog more than once.
        if (!name || name->empty() || !Matches(Restriction(r, 0), name) || !seen.insert(*name).second) continue;
        out->addRow({Value::ofText(*name)});
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::schemata(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaSchemata);
    if (!hasSchemas()) return out;
    OdbcStatement s(*connection_);
    const std::u16string all = u"%", none;
    // The schema counterpart of the special form in catalogs(): "%" as the schema, with catalog
    // and table empty.
    s.tables(&none, &all, &none, nullptr);
    // An ODBC schema list leaves the catalog null: its schemas are those of
    // the current catalog.
    const std::optional<std::u16string> current = currentCatalog();
    std::set<std::pair<std::u16string, std::u16string>> seen;
    while (s.fetch()) {
        auto catalog = CatText(s, 1);
        auto schema = CatText(s, 2);
        if (!schema || schema->empty()) continue;
        // Filled in before the comparison, or a restriction to the current catalog would reject
        // every schema that the driver lists without one.
        if (!catalog || catalog->empty()) catalog = current;
        if (!Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), schema)) continue;
        // Catalog and schema together form the key, as two catalogs may each hold a schema of the
        // same name.
        if (!seen.insert({catalog.value_or(u""), *schema}).second) continue;
        out->addRow({TextOrNull(catalog), Value::ofText(*schema)});
    }
    return out;
}

// Turns restrictions into the tables that exist, spelled as the driver spells them. The index and
// key builders need this because their catalog calls take one exact table, while a restriction may
// be absent or differ in case.
std::vector<TableName> OdbcDataSource::listTables(const std::u16string* catalog, const std::u16string* schema,
                                                  const std::u16string* table)
{
    OdbcStatement s(*connection_);
    const std::u16string schemaPattern = pattern(schema), tablePattern = pattern(table);
    // Views are left out: the callers look for indexes and keys of base tables.
    const std::u16string types = u"TABLE";
    s.tables(catalog, hasSchemas() ? &schemaPattern : nullptr, &tablePattern, &types);
    std::vector<TableName> out;
    while (s.fetch()) {
        TableName t{CatText(s, 1), CatText(s, 2), CatText(s, 3)};
        // The arguments are patterns that a driver may read more loosely than meant, so the names
        // are compared again. A row without a table name is dropped, which lets callers
        // dereference name unchecked.
        if (!t.name || !Matches(catalog, t.catalog) || !Matches(schema, t.schema) || !Matches(table, t.name)) continue;
        out.push_back(std::move(t));
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::tablesRowset(std::span<const Value> r)
{
    // On the heap because the statement passes to the stream and goes on fetching after this
    // function has returned.
    auto s = std::make_unique<OdbcStatement>(*connection_);
    const std::u16string schemaPattern = pattern(Restriction(r, 1)), tablePattern = pattern(Restriction(r, 2));
    const std::u16string* typeAsked = Restriction(r, 3);
    // A driver may file materialised views under a type of their own, and asking for VIEW alone
    // would not return them. Both are requested, and TablesStream renames the second kind to VIEW.
    const std::u16string views = u"VIEW,MATVIEW";
    const bool viewsAsked = typeAsked && EqualsNoCase(*typeAsked, u"VIEW");
    s->tables(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &tablePattern,
              viewsAsked ? &views : typeAsked);
    // Rows keep the driver's order here; sorting would mean reading the whole list first, which
    // the stream avoids.
    return std::make_unique<TablesStream>(connection_, std::move(s), r);
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::columnsRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaColumns);
    OdbcStatement s(*connection_);
    const std::u16string schemaPattern = pattern(Restriction(r, 1)), tablePattern = pattern(Restriction(r, 2)),
                         columnPattern = pattern(Restriction(r, 3));
    // The engine's list decides which columns a table has: a generated column
    // named in the restriction is one the driver would not find.
    const bool engine = IsSqliteEngine(*connection_);
    const std::u16string anyColumn = u"%";
    // For SQLite all columns are fetched even when one is named, as numbering a table afresh needs
    // its full list. The name is applied afterwards in addTable.
    s.columnsOf(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &tablePattern,
                engine ? &anyColumn : &columnPattern);
    std::vector<ColumnFacts> table;  // the driver's rows of one table, while the engine is asked
    // Finishes the table collected so far. It does nothing on an empty list, which covers both the
    // start and a result without rows, and keeps WithEngineColumns from reading a first row that
    // is not there.
    const auto addTable = [&] {
        if (table.empty()) return;
        for (const ColumnFacts& column : WithEngineColumns(*connection_, std::move(table)))
            if (Matches(Restriction(r, 3), column.column)) out->addRow(ColumnsRow(column));
        // The vector has been moved from; clearing it gives it a known state before the next
        // table's rows go in.
        table.clear();
    };
    while (s.fetch()) {
        ColumnFacts column = DriverColumn(s);
        if (!Matches(Restriction(r, 0), column.catalog) || !Matches(Restriction(r, 1), column.schema) ||
            !Matches(Restriction(r, 2), column.table))
            continue;
        if (!engine) {
            if (Matches(Restriction(r, 3), column.column)) out->addRow(ColumnsRow(column));
            // Without the engine there is nothing to merge, so each row goes out at once and table
            // stays empty.
            continue;
        }
        // A change of table name ends the group. This depends on SQLColumns returning the rows of
        // one table together.
        if (!table.empty() && table.back().table != column.table) addTable();
        table.push_back(std::move(column));
    }
    // The last table has no following row to trigger its output.
    addTable();
    dbprov::PutInSchemaOrder(adSchemaColumns, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::proceduresRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaProcedures);
    OdbcStatement s(*connection_);
    const std::u16string schemaPattern = pattern(Restriction(r, 1)), procPattern = pattern(Restriction(r, 2));
    s.procedures(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &procPattern);
    // Some drivers name the catalog of their tables but not of their procedures.
    const std::optional<std::u16string> current = currentCatalog();
    while (s.fetch()) {
        auto catalog = CatText(s, 1), schema = CatText(s, 2), name = CatText(s, 3);
        // Done before the comparison, so that a restriction to the current catalog also finds
        // procedures listed without one.
        if (!catalog || catalog->empty()) catalog = current;
        if (!Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), schema) ||
            !Matches(Restriction(r, 2), name))
            continue;
        // ODBC counts unknown, procedure, function as 0, 1, 2 and OLE DB as 1, 2, 3, so a function
        // goes from 2 to 3. The restriction below is compared in the OLE DB numbering.
        const int64_t type = CatInt(s, 8).value_or(SQL_PT_UNKNOWN) + 1;  // DB_PT_* numbering
        if (r.size() > 3 && r[3].kind == Value::Kind::Int && r[3].i != type) continue;
        out->addRow(MovedRow(TextOrNull(std::move(catalog)), TextOrNull(std::move(schema)),
                             TextOrNull(std::move(name)), Value::ofInt(type), Value::null(),
                             TextOrNull(CatText(s, 7))));
    }
    return out;
}

// Works in two passes: first it lists the procedures that match, then it asks for the columns of
// each one. For an overloaded procedure only the first overload is reported.
std::unique_ptr<dbprov::RowStream> OdbcDataSource::procedureColumnsRowset(SchemaEnum schema, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(schema);
    const bool parameters = schema == adSchemaProcedureParameters;
    // Some drivers answer only for one exact procedure at a time.
    std::vector<TableName> procs;
    {
        OdbcStatement s(*connection_);
        const std::u16string schemaPattern = pattern(Restriction(r, 1)), procPattern = pattern(Restriction(r, 2));
        s.procedures(Restriction(r, 0), hasSchemas() ? &schemaPattern : nullptr, &procPattern);
        std::set<std::tuple<std::u16string, std::u16string, std::u16string>> seen;
        // Some drivers name the catalog of their tables but not of their procedures.
        const std::optional<std::u16string> current = currentCatalog();
        while (s.fetch()) {
            TableName t{CatText(s, 1), CatText(s, 2), CatText(s, 3)};
            // The current catalog is used for the comparison only. t keeps what the driver said,
            // so the later call passes no catalog where the driver named none.
            const std::optional<std::u16string> catalog = t.catalog && !t.catalog->empty() ? t.catalog : current;
            if (!t.name || !Matches(Restriction(r, 0), catalog) || !Matches(Restriction(r, 1), t.schema) ||
                !Matches(Restriction(r, 2), t.name))
                continue;
            // Overloads appear in the list several times under one name. Asking once per name is
            // enough, since the column call returns the rows of all of them.
            if (seen.insert({t.catalog.value_or(u""), t.schema.value_or(u""), *t.name}).second) procs.push_back(t);
        }
    }
    const std::u16string escape = connection_->infoText(SQL_SEARCH_PATTERN_ESCAPE);
    for (const auto& proc : procs) {
        OdbcStatement s(*connection_);
        // The name is exact by now, but the call reads it as a pattern: unescaped, the underscore
        // in "get_x" would also match "getax".
        const std::u16string procPattern = EscapeSearchPattern(*proc.name, escape);
        std::u16string schemaPattern;
        if (proc.schema) schemaPattern = EscapeSearchPattern(*proc.schema, escape);
        s.procedureColumns(proc.catalog ? &*proc.catalog : nullptr, proc.schema ? &schemaPattern : nullptr,
                           &procPattern, nullptr);
        int64_t resultOrdinal = 0;
        FirstOverload overload;
        while (s.fetch()) {
            auto catalog = CatText(s, 1), schemaName = CatText(s, 2), name = CatText(s, 3), column = CatText(s, 4);
            if (!Matches(&*proc.name, name) || !Matches(proc.schema ? &*proc.schema : nullptr, schemaName)) continue;
            const int64_t columnType = CatInt(s, 5).value_or(SQL_PARAM_TYPE_UNKNOWN);
            const auto ordinal = CatInt(s, 18);
            // Has to come before the filters below: the overload test needs to see the rows that
            // are skipped as well. The first refused row ends this procedure.
            if (!overload.takes(columnType, ordinal.value_or(0))) break;
            if (!Matches(Restriction(r, 3), column)) continue;
            // Keeps one half of the rows. For parameters a result column gives true == true and is
            // skipped; for result columns an input parameter gives false == false and is skipped.
            if (parameters == (columnType == SQL_RESULT_COL) || columnType == SQL_PARAM_TYPE_UNKNOWN) continue;
            const auto sqlType = static_cast<SQLSMALLINT>(CatInt(s, 6).value_or(SQL_VARCHAR));
            const auto size = CatInt(s, 8);
            const auto digits = CatInt(s, 10);
            const auto nullable = CatInt(s, 12).value_or(SQL_NULLABLE_UNKNOWN);
            const auto octets = CatInt(s, 17);
            std::vector<Value> row(out->columns().size(), Value::null());
            row[0] = TextOrNull(catalog);
            row[1] = TextOrNull(schemaName);
            row[2] = TextOrNull(name);
            row[3] = TextOrNull(column);
            // These four are worked out once for both layouts, which put them at different
            // positions. Each is null for types it does not apply to.
            const Value length = IsCharOrBinary(sqlType) ? IntOrNull(size) : Value::null();
            const Value octetLength = IsCharOrBinary(sqlType) ? (octets ? IntOrNull(octets) : IntOrNull(CatInt(s, 9))) : Value::null();
            const Value precision = IsExactNumeric(sqlType) ? IntOrNull(size) : Value::null();
            const Value scale = sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC ? IntOrNull(digits) : Value::null();
            if (parameters) {
                // Indexed by the ODBC column type: input 1 stays 1, input/output 2 stays 2, output
                // 4 becomes 3 and the return value 5 becomes 4. Entry 3 is the result column,
                // which the filter above has already removed from this branch.
                static constexpr int64_t TYPES[] = {0, 1, 2, 0, 3, 4};  // by COLUMN_TYPE
                const auto defaultText = CatText(s, 14);
                // The return value is reported at position 0, ahead of the parameters, whatever
                // ordinal the driver gave it.
                row[4] = Value::ofInt(columnType == SQL_RETURN_VALUE ? 0 : ordinal.value_or(0));
                // The clamp keeps an unexpected type code within the six entries.
                row[5] = Value::ofInt(TYPES[std::clamp<int64_t>(columnType, 0, 5)]);
                row[6] = Value::ofBool(defaultText.has_value());
                row[7] = TextOrNull(defaultText);
                row[8] = Value::ofBool(nullable != SQL_NO_NULLS);
                row[9] = Value::ofInt(DbTypeFromSqlType(sqlType, false));
                row[10] = length;
                row[11] = octetLength;
                row[12] = precision;
                row[13] = scale;
                row[14] = TextOrNull(CatText(s, 13));
                row[15] = TextOrNull(CatText(s, 7));
                row[16] = TextOrNull(CatText(s, 7));
            } else {
                // Drivers count the parameters too; a result column's ordinal is its place in the rowset.
                row[6] = Value::ofInt(1);
                row[7] = Value::ofInt(++resultOrdinal);
                row[8] = Value::ofBool(nullable != SQL_NO_NULLS);
                row[9] = Value::ofInt(DbTypeFromSqlType(sqlType, false));
                row[11] = length;
                row[12] = octetLength;
                row[13] = precision;
                row[14] = scale;
                row[15] = TextOrNull(CatText(s, 13));
            }
            out->addRow(std::move(row));
        }
    }
    dbprov::PutInSchemaOrder(schema, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::indexesRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaIndexes);
    // Restrictions: catalog, schema, index name, type, table name. The rows
    // of one table; how many were added.
    // The SQLite engine's own list, where it answers, holds no invented key.
    const bool engine = IsSqliteEngine(*connection_);
    // Adds the index rows of one table and returns their number, which decides below whether the
    // listing is still needed. If the engine gives no answer, control falls through to the
    // driver's statistics.
    const auto addIndexesOf = [&](const TableName& t) -> size_t {
        if (engine)
            if (const auto engineRows = EngineIndexes(*connection_, *t.name))
                return AddEngineIndexes(*out, t, *engineRows, r);
        const std::u16string* catalog = t.catalog ? &*t.catalog : nullptr;
        const std::u16string* schema = t.schema ? &*t.schema : nullptr;
        OdbcStatement s(*connection_);
        s.statistics(catalog, schema, *t.name);
        struct Row {
            std::vector<Value> values;
            std::u16string index, column;
        };
        // Rows are held back until the table is read, because whether an index is the primary
        // key's may depend on all of its columns.
        std::vector<Row> rows;
        while (s.fetch()) {
            const int64_t type = CatInt(s, 7).value_or(SQL_TABLE_STAT);
            // SQLStatistics mixes in a row about the table itself, which describes no index. A row
            // without a type is treated the same way.
            if (type == SQL_TABLE_STAT) continue;
            auto indexName = CatText(s, 6);
            if (!Matches(Restriction(r, 2), indexName)) continue;
            // Hashed becomes 2 and other becomes 4; the rest, clustered included, becomes 1. That
            // an index is clustered is kept in slot 8.
            const int64_t oledbType = type == SQL_INDEX_HASHED ? 2 : type == SQL_INDEX_OTHER ? 4 : 1;
            if (r.size() > 3 && r[3].kind == Value::Kind::Int && r[3].i != oledbType) continue;
            const auto order = CatText(s, 10);
            std::vector<Value> row(out->columns().size(), Value::null());
            // The table as the driver names it, else as asked.
            row[0] = TextOrNull(CatText(s, 1) ? CatText(s, 1) : t.catalog);
            row[1] = TextOrNull(CatText(s, 2) ? CatText(s, 2) : t.schema);
            row[2] = TextOrNull(CatText(s, 3) ? CatText(s, 3) : t.name);
            row[3] = row[0];
            row[4] = TextOrNull(CatText(s, 5) ? CatText(s, 5) : t.schema);
            row[5] = TextOrNull(indexName);
            // The driver reports "non-unique", so 0 means unique. A null counts as non-unique.
            row[7] = Value::ofBool(CatInt(s, 4).value_or(1) == 0);
            row[8] = Value::ofBool(type == SQL_INDEX_CLUSTERED);
            row[9] = Value::ofInt(oledbType);
            row[16] = IntOrNull(CatInt(s, 8));
            row[17] = TextOrNull(CatText(s, 9));
            row[20] = order ? Value::ofInt(*order == u"D" ? 2 : 1) : Value::null();
            row[21] = IntOrNull(CatInt(s, 11));
            row[22] = IntOrNull(CatInt(s, 12));
            row[23] = TextOrNull(CatText(s, 13));
            // Index and column names are kept beside the values so that isPrimary can compare them
            // without looking into the row.
            rows.push_back({std::move(row), indexName.value_or(u""), CatText(s, 9).value_or(u"")});
        }
        // The primary key's index: named as the key, or else the unique index
        // over exactly the key's columns. Only a unique index can be it.
        std::optional<std::u16string> pkName;
        std::vector<std::u16string> pkColumns;
        // Saves a catalog call for tables without a unique index. pkName and pkColumns then stay
        // empty and isPrimary answers false for every index.
        if (std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.values[7].i != 0; })) {
            OdbcStatement pk(*connection_);
            pk.primaryKeys(catalog, schema, *t.name);
            while (pk.fetch()) {
                if (auto n = CatText(pk, 6)) pkName = n;
                if (auto c = CatText(pk, 4)) pkColumns.push_back(*c);
            }
        }
        auto isPrimary = [&](const std::u16string& index) {
            // A key with a name settles the matter by name alone; the columns are compared only
            // when the driver names no key.
            if (pkName && !pkName->empty()) return *pkName == index;
            if (pkColumns.empty()) return false;
            std::vector<std::u16string> cols;
            bool unique = true;
            for (const auto& row : rows)
                if (row.index == index) {
                    cols.push_back(row.column);
                    unique = unique && row.values[7].i != 0;
                }
            // Sorted copies are compared, so column order does not count: an index over (a, b)
            // matches a key declared as (b, a), but one over (a, b, c) does not.
            auto sortedKey = pkColumns;
            std::sort(cols.begin(), cols.end());
            std::sort(sortedKey.begin(), sortedKey.end());
            return unique && cols == sortedKey;
        };
        // Every flag first: isPrimary reads the rows that are then moved out.
        std::vector<bool> primary;
        for (const auto& row : rows) primary.push_back(isPrimary(row.index));
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].values[6] = Value::ofBool(primary[i]);
            out->addRow(std::move(rows[i].values));
        }
        return rows.size();
    };
    // A table named in full is asked for at once; the listing, which finds
    // names the driver spells otherwise, only when that finds nothing.
    const std::u16string* table = Restriction(r, 4);
    // Without a schema the name might stand for tables in several schemas, so the direct way is
    // taken only if a schema is given or the source has none. When it finds nothing, nothing was
    // added, so the listing below cannot repeat rows.
    if (table && (Restriction(r, 1) || !hasSchemas()) &&
        addIndexesOf({RestrictionText(r, 0), RestrictionText(r, 1), *table}) != 0) {
        dbprov::PutInSchemaOrder(adSchemaIndexes, *out);
        return out;
    }
    for (const auto& t : listTables(Restriction(r, 0), Restriction(r, 1), table)) addIndexesOf(t);
    dbprov::PutInSchemaOrder(adSchemaIndexes, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::primaryKeysRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaPrimaryKeys);
    // The SQLite engine knows its keys' column order; its driver numbers them by place in the table.
    const bool engine = IsSqliteEngine(*connection_);
    for (const auto& t : listTables(Restriction(r, 0), Restriction(r, 1), Restriction(r, 2))) {
        if (engine)
            if (const auto columns = EngineColumns(*connection_, *t.name)) {
                std::vector<const EngineColumn*> key;
                // A key ordinal above 0 is the column's place in the key; other columns are not
                // part of it.
                for (const EngineColumn& column : *columns)
                    if (column.keyOrdinal > 0) key.push_back(&column);
                // Columns arrive in table order, the key may run differently: with b first and a
                // second in the key, the rows come out as b, a.
                std::sort(key.begin(), key.end(),
                          [](const EngineColumn* a, const EngineColumn* b) { return a->keyOrdinal < b->keyOrdinal; });
                for (const EngineColumn* column : key)
                    out->addRow({TextOrNull(t.catalog), TextOrNull(t.schema), TextOrNull(t.name),
                                 Value::ofText(column->name), Value::null(), Value::null(),
                                 Value::ofInt(column->keyOrdinal), Value::null()});
                // Also taken when the table has no key: the engine's answer is final and the
                // driver is not asked.
                continue;
            }
        OdbcStatement s(*connection_);
        s.primaryKeys(t.catalog ? &*t.catalog : nullptr, t.schema ? &*t.schema : nullptr, *t.name);
        while (s.fetch()) {
            out->addRow({TextOrNull(t.catalog), TextOrNull(t.schema), TextOrNull(t.name), TextOrNull(CatText(s, 4)),
                         Value::null(), Value::null(), IntOrNull(CatInt(s, 5)), TextOrNull(CatText(s, 6))});
        }
    }
    return out;
}

std::unique_ptr<dbprov::RowStream> OdbcDataSource::foreignKeysRowset(std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaForeignKeys);
    // A rule the driver leaves null stays null and is not reported as NO ACTION.
    auto ruleText = [](std::optional<int64_t> rule) -> Value {
        if (!rule) return Value::null();
        switch (*rule) {
        case SQL_CASCADE: return Value::ofText(u"CASCADE");
        case SQL_SET_NULL: return Value::ofText(u"SET NULL");
        case SQL_SET_DEFAULT: return Value::ofText(u"SET DEFAULT");
        default: return Value::ofText(u"NO ACTION");  // restrict and no action
        }
    };
    // Maps the ODBC codes to 1 for initially deferred, 2 for initially immediate and 3 for
    // anything else reported.
    auto deferrability = [](std::optional<int64_t> d) -> Value {
        if (!d) return Value::null();
        switch (*d) {
        case SQL_INITIALLY_DEFERRED: return Value::ofInt(1);
        case SQL_INITIALLY_IMMEDIATE: return Value::ofInt(2);
        default: return Value::ofInt(3);
        }
    };
    // Drivers need one named table: walk the primary-key side when it is
    // restricted, else every table of the foreign-key side.
    const bool byPrimary = Restriction(r, 2) != nullptr;
    const auto tables = byPrimary ? listTables(Restriction(r, 0), Restriction(r, 1), Restriction(r, 2))
                                  : listTables(Restriction(r, 3), Restriction(r, 4), Restriction(r, 5));
    for (const auto& t : tables) {
        OdbcStatement s(*connection_);
        const std::u16string* catalog = t.catalog ? &*t.catalog : nullptr;
        const std::u16string* schema = t.schema ? &*t.schema : nullptr;
        if (byPrimary) s.foreignKeys(catalog, schema, &*t.name, nullptr, nullptr, nullptr);
        else s.foreignKeys(nullptr, nullptr, nullptr, catalog, schema, &*t.name);
        while (s.fetch()) {
            auto pkCatalog = CatText(s, 1), pkSchema = CatText(s, 2), pkTable = CatText(s, 3);
            auto fkCatalog = CatText(s, 5), fkSchema = CatText(s, 6), fkTable = CatText(s, 7);
            // The call names just one side, so rows linking to tables the caller excluded come
            // back too. All six restrictions are tested here, whichever side was walked.
            if (!Matches(Restriction(r, 0), pkCatalog) || !Matches(Restriction(r, 1), pkSchema) ||
                !Matches(Restriction(r, 2), pkTable) || !Matches(Restriction(r, 3), fkCatalog) ||
                !Matches(Restriction(r, 4), fkSchema) || !Matches(Restriction(r, 5), fkTable))
                continue;
            // The driver gives the foreign key's name at 12 and the primary key's at 13, while the
            // rowset wants the primary key's first; hence 13 is read before 12.
            out->addRow({TextOrNull(pkCatalog), TextOrNull(pkSchema), TextOrNull(pkTable), TextOrNull(CatText(s, 4)),
                         Value::null(), Value::null(), TextOrNull(fkCatalog), TextOrNull(fkSchema), TextOrNull(fkTable),
                         TextOrNull(CatText(s, 8)), Value::null(), Value::null(), IntOrNull(CatInt(s, 9)),
                         ruleText(CatInt(s, 10)), ruleText(CatInt(s, 11)), TextOrNull(CatText(s, 13)),
                         TextOrNull(CatText(s, 12)), deferrability(CatInt(s, 14))});
        }
    }
    dbprov::PutInSchemaOrder(adSchemaForeignKeys, *out);
    return out;
}

// Gives "%" when no name is set, which matches anything. A given name is escaped, so that "_" or
// "%" in it is not taken as a wildcard.
std::u16string OdbcDataSource::pattern(const std::u16string* name) const
{
    return name ? EscapeSearchPattern(*name, connection_->infoText(SQL_SEARCH_PATTERN_ESCAPE)) : u"%";
}

// Guards the schema arguments of the catalog calls: without schemas they are passed as null, not
// as "%". No answer from the driver counts as no schemas.
bool OdbcDataSource::hasSchemas() const { return connection_->infoU32(SQL_SCHEMA_USAGE).value_or(0) != 0; }

// Stands in where a driver lists schemas or procedures without a catalog. It is null, not empty
// text, when the source has no catalogs or names no database, so the rowset shows null there.
std::optional<std::u16string> OdbcDataSource::currentCatalog() const
{
    if (connection_->infoU32(SQL_CATALOG_USAGE).value_or(0) == 0) return std::nullopt;
    std::u16string name = connection_->infoText(SQL_DATABASE_NAME);
    return name.empty() ? std::nullopt : std::optional<std::u16string>(std::move(name));
}

}  // namespace msdasql::provider
