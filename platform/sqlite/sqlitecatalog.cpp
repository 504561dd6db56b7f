// Schema rowsets from the engine's own catalog: pragma_database_list,
// pragma_table_list and the per-table pragma functions. Every name a caller
// restricts on is bound as a parameter and matched as the engine matches
// names: whole, ASCII letters without case.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "adodb/schemaorder.h"
#include "sqlite/sqliteconnection.h"
#include "sqlite/sqlitetypes.h"
#include "tamlib/strconv.h"

namespace VxSqlite {

namespace {

using dbprov::MemoryRowStream;
using dbprov::ProviderError;
using dbprov::Value;

using Name = std::optional<std::string>;

// OLE DB values of the INDEXES rowset.
constexpr int64_t INDEX_TYPE_BTREE = 1;
// The engine sorts NULL below every other value, so NULLs come first in an ascending index.
constexpr int64_t NULL_COLLATION_LOW = 4;
constexpr int64_t COLLATION_ASCENDING = 1;
constexpr int64_t COLLATION_DESCENDING = 2;
// Named so because the engine reserves the prefix: no real index can be called so.
constexpr const char* ROWID_KEY_NAME = "sqlite_rowid_pk";

// A restriction slot: absent when missing, empty or null; a name otherwise.
Name RestrictionName(std::span<const Value> r, size_t i)
{
    // The size test comes first, so a caller may pass fewer slots than the rowset defines. A text
    // of length zero is still a name, not an absent slot.
    if (i >= r.size() || r[i].kind == Value::Kind::Empty || r[i].kind == Value::Kind::Null) return std::nullopt;
    if (r[i].kind != Value::Kind::Text)
        throw ProviderError(E_INVALIDARG, u"A schema restriction that names an object must be a text.", PROVIDER_SOURCE);
    return TamLib500::ToUtf8(r[i].text);
}

Value Text(std::string_view utf8) { return Value::ofText(TamLib500::FromUtf8(utf8)); }
Value TextOrNull(const unsigned char* utf8)
{
    // The column getter returns a null pointer for SQL NULL, and a string view must not be built
    // from one.
    return utf8 ? Text(reinterpret_cast<const char*>(utf8)) : Value::null();
}

// A prepared catalog query, bound and stepped through the connection's errors.
class Query {
public:
    // Keeps a reference to the connection, which must outlive the query. A failed prepare throws
    // from here, so a Query that exists has been prepared.
    Query(Connection& c, const char* sql) : c_(c)
    {
        int rc = stmt_.prepare(c.db(), sql);
        if (rc != SQLITE_OK) c.fail(rc);
    }
    Query& bind(int index, const Name& name)
    {
        // An absent name is bound as NULL, which the "?n IS NULL OR ..." tests in the statements
        // turn into no restriction. Returning the query lets the binds be chained. A statement
        // that has been stepped must be reset before it is bound again.
        int rc = name ? stmt_.bindText(index, *name) : stmt_.bindNull(index);
        if (rc != SQLITE_OK) c_.fail(rc);
        return *this;
    }
    // True for a row; failures throw unless `tolerate` is set, when they end
    // the rows and leave failed() true.
    bool step(bool tolerate = false)
    {
        int rc = stmt_.step();
        if (rc == SQLITE_ROW) return true;
        // Set only when the rows end, so failed() means something only after step() has returned
        // false. The normal end, SQLITE_DONE, leaves it false.
        failed_ = rc != SQLITE_DONE;
        if (failed_ && !tolerate) c_.fail(rc);
        return false;
    }
    bool failed() const { return failed_; }
    // Drops the bindings as well, so each parameter has to be bound again before the next step.
    void reset() { stmt_.reset(); }
    // Copies the text, because the engine's buffer lasts only until the next step or reset.
    std::string text(int i) const { return std::string(stmt_.columnText(i)); }
    // Points into the statement's own row and is null for SQL NULL. Convert it before the next
    // step or reset.
    const unsigned char* raw(int i) const { return sqlite3_column_text(stmt_.get(), i); }
    int64_t integer(int i) const { return sqlite3_column_int64(stmt_.get(), i); }
    bool isNull(int i) const { return sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL; }

private:
    Connection& c_;
    Statement stmt_;
    bool failed_ = false;
};

struct TableRef {
    std::string catalog;
    std::string name;
    std::string type;  // "table", "view", "virtual", "shadow"
    bool withoutRowid = false;
};

// The tables and views of the main and attached databases, in database order.
std::vector<TableRef> ListAllTables(Connection& c, const Name& catalog)
{
    Query q(c, "SELECT t.schema, t.name, t.type, t.wr FROM pragma_database_list AS d "
               "JOIN pragma_table_list AS t ON t.schema = d.name "
               "WHERE d.name <> 'temp' AND (?1 IS NULL OR d.name = ?1 COLLATE NOCASE) ORDER BY d.seq, t.name");
    q.bind(1, catalog);
    std::vector<TableRef> tables;
    while (q.step()) tables.push_back({q.text(0), q.text(1), q.text(2), q.integer(3) != 0});
    return tables;
}

}  // namespace

// Every table and view by folded name, each name's in database order, and
// the state of the databases (DatabaseState) the list was read in.
struct TableListMemo {
    std::string state;
    std::unordered_map<std::string, std::vector<TableRef>> byName;
};

namespace {

// The name, file and schema version of every database but temp: whether a
// table list read before still holds. Empty when a database lives in memory
// or in a temporary file, whose empty file name cannot tell it from another
// attached under the same name before it.
std::string DatabaseState(Connection& c)
{
    Query list(c, "SELECT name, file FROM pragma_database_list WHERE name <> 'temp' ORDER BY seq");
    std::string state;
    while (list.step()) {
        const std::string name = list.text(0), file = list.text(1);
        if (file.empty()) return {};
        std::string sql = "PRAGMA \"";
        for (char ch : name) sql += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        Query version(c, (sql + "\".schema_version").c_str());
        if (!version.step()) return {};
        state += name + '\0' + file + '\0' + std::to_string(version.integer(0)) + '\0';
    }
    return state;
}

// Tables by name. The engine finds a table's own spelling and type only by
// walking its whole list (pragma_table_list loops over every table even when
// given a name), so the list is read once and kept while every database's
// schema version stays the same. It is kept only when read outside a
// transaction: a list with uncommitted changes could otherwise outlive a
// rollback and be taken for another that reaches the same version.
class TableFinder {
public:
    explicit TableFinder(Connection& c) : c_(c)
    {
        std::string state = DatabaseState(c);
        if (state.empty()) return;
        std::shared_ptr<TableListMemo>& memo = c.tableListMemo();
        if (!memo || memo->state != state) {
            memo.reset();
            if (!sqlite3_get_autocommit(c.db())) return;
            auto fresh = std::make_shared<TableListMemo>();
            for (TableRef& t : ListAllTables(c, std::nullopt)) fresh->byName[FoldedName(t.name)].push_back(std::move(t));
            fresh->state = std::move(state);
            memo = std::move(fresh);
        }
        memo_ = memo;
    }

    // The tables and views of that name, of one catalog or of every one.
    std::vector<TableRef> find(const Name& catalog, const std::string& name) const
    {
        std::vector<TableRef> tables;
        if (memo_) {
            const auto found = memo_->byName.find(FoldedName(name));
            if (found != memo_->byName.end())
                for (const TableRef& t : found->second)
                    if (!catalog || EqualsAsciiNoCase(*catalog, t.catalog)) tables.push_back(t);
            return tables;
        }
        Query q(c_, "SELECT t.schema, t.name, t.type, t.wr FROM pragma_database_list AS d "
                    "JOIN pragma_table_list(?2) AS t ON t.schema = d.name "
                    "WHERE d.name <> 'temp' AND (?1 IS NULL OR d.name = ?1 COLLATE NOCASE) "
                    "AND t.name = ?2 COLLATE NOCASE ORDER BY d.seq, t.name");
        q.bind(1, catalog).bind(2, name);
        while (q.step()) tables.push_back({q.text(0), q.text(1), q.text(2), q.integer(3) != 0});
        return tables;
    }

private:
    Connection& c_;
    std::shared_ptr<const TableListMemo> memo_;
};

// The tables and views of one name, or of every name.
std::vector<TableRef> ListTables(Connection& c, const Name& catalog, const Name& table)
{
    return table ? TableFinder(c).find(catalog, *table) : ListAllTables(c, catalog);
}

std::unique_ptr<dbprov::RowStream> Catalogs(Connection& c, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaCatalogs);
    Query q(c, "SELECT name FROM pragma_database_list WHERE name <> 'temp' AND (?1 IS NULL OR name = ?1 COLLATE NOCASE) ORDER BY seq");
    q.bind(1, RestrictionName(r, 0));
    while (q.step()) out->addRow({Text(q.text(0))});
    return out;
}

std::unique_ptr<dbprov::RowStream> Tables(Connection& c, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaTables);
    // The slots here are catalog, schema, table and table type. A restriction on a schema can
    // match nothing, so the rowset stays empty but keeps its columns.
    if (RestrictionName(r, 1)) return out;  // there are no schemas
    // The system test comes first in the CASE, so sqlite_schema is a SYSTEM TABLE although the
    // engine lists it as a table. The escaped underscore stands for itself; unescaped it would
    // match any character, and a user's table "sqlites" would count as a system table. Virtual
    // tables fall through to TABLE. The type restriction is compared with the computed kind, and
    // unlike the names it is case-sensitive.
    Query q(c,
            "SELECT t.schema, t.name, CASE WHEN t.type = 'shadow' OR t.name LIKE 'sqlite\\_%' ESCAPE '\\' "
            "THEN 'SYSTEM TABLE' WHEN t.type = 'view' THEN 'VIEW' ELSE 'TABLE' END AS kind "
            "FROM pragma_database_list AS d JOIN pragma_table_list AS t ON t.schema = d.name "
            "WHERE d.name <> 'temp' AND (?1 IS NULL OR d.name = ?1 COLLATE NOCASE) AND (?2 IS NULL OR t.name = ?2 COLLATE NOCASE) "
            "AND (?3 IS NULL OR kind = ?3) ORDER BY kind, d.seq, t.name");
    q.bind(1, RestrictionName(r, 0)).bind(2, RestrictionName(r, 2)).bind(3, RestrictionName(r, 3));
    while (q.step()) out->addRow({Text(q.text(0)), Value::null(), Text(q.text(1)), Text(q.text(2))});
    return out;
}

// The columns of one table as SELECT * returns them, generated ones included
// and the hidden columns of virtual tables left out; false when the engine
// cannot describe it (a view over a table that is gone).
struct ColumnRow {
    int64_t cid;  // the column's place among those listed, from 0
    std::string name;
    std::string declaredType;
    bool notNull;
    std::optional<std::string> defaultValue;
    // 0 for a column outside the primary key, otherwise its position in the key, counted from 1.
    int64_t pk;
};

bool TableColumns(Connection& c, const TableRef& t, std::vector<ColumnRow>& rows)
{
    rows.clear();
    // hidden: 1 for a virtual table's hidden column, 2 and 3 for generated ones.
    Query q(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1, ?2) "
               "WHERE hidden <> 1 ORDER BY cid");
    q.bind(1, t.name).bind(2, t.catalog);
    while (q.step(t.type == "view")) {
        std::optional<std::string> def;
        if (!q.isNull(3)) def = q.text(3);
        rows.push_back({static_cast<int64_t>(rows.size()), q.text(0), q.text(1), q.integer(2) != 0, std::move(def),
                        q.integer(4)});
    }
    return !q.failed();
}

// Whether the engine keeps the table's primary key in an index of its own.
bool HasKeyIndex(Connection& c, const TableRef& t)
{
    Query q(c, "SELECT 1 FROM pragma_index_list(?1, ?2) WHERE origin = 'pk'");
    q.bind(1, t.name).bind(2, t.catalog);
    return q.step();
}

// The single INTEGER PRIMARY KEY column of a rowid table: the key is the rowid
// itself and has no index of its own. Empty when the table has none, as when
// the key is declared DESC, which makes it an ordinary key with its own index.
std::string RowidKeyColumn(Connection& c, const TableRef& t, const std::vector<ColumnRow>& rows)
{
    if (t.withoutRowid) return {};
    const ColumnRow* key = nullptr;
    for (const ColumnRow& col : rows) {
        if (col.pk == 0) continue;
        if (key) return {};
        key = &col;
    }
    if (!key || !EqualsAsciiNoCase(key->declaredType, "INTEGER") || HasKeyIndex(c, t)) return {};
    return key->name;
}

Value IntOrNull(bool present, int64_t v) { return present ? Value::ofInt(v) : Value::null(); }

std::unique_ptr<dbprov::RowStream> Columns(Connection& c, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaColumns);
    if (RestrictionName(r, 1)) return out;
    Name column = RestrictionName(r, 3);
    std::vector<ColumnRow> rows;
    for (const TableRef& t : ListTables(c, RestrictionName(r, 0), RestrictionName(r, 2))) {
        if (!TableColumns(c, t, rows)) continue;
        std::string rowidKey = RowidKeyColumn(c, t, rows);
        for (const ColumnRow& col : rows) {
            if (column && !EqualsAsciiNoCase(*column, col.name)) continue;
            // Key columns that the engine never lets be NULL although they are
            // not declared NOT NULL: the rowid and the key of a table without one.
            bool notNull = col.notNull || (col.pk > 0 && (t.withoutRowid || col.name == rowidKey));
            SqliteColumnType type = TypeFromDeclaration(col.declaredType);
            if (type.dataType == adEmpty) type = TypeFromStorage(SQLITE_NULL);
            bool text = type.dataType == adVarWChar || type.dataType == adLongVarWChar;
            bool binary = type.dataType == adVarBinary || type.dataType == adLongVarBinary;
            bool numeric = type.dataType == adBigInt || type.dataType == adDouble || type.dataType == adNumeric;
            bool datetime = type.dataType == adDBDate || type.dataType == adDBTime || type.dataType == adDBTimeStamp;
            uint32_t flags = notNull ? 0 : DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
            if (type.isLong) flags |= DBCOLUMNFLAGS_ISLONG;
            else if (!text && !binary) flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
            int64_t octets = text ? int64_t{type.definedSize} * 2 : int64_t{type.definedSize};
            out->addRow({Text(t.catalog), Value::null(), Text(t.name), Text(col.name), Value::null(), Value::null(),
                         Value::ofInt(col.cid + 1), Value::ofBool(col.defaultValue.has_value()),
                         col.defaultValue ? Text(*col.defaultValue) : Value::null(), Value::ofInt(flags),
                         Value::ofBool(!notNull), Value::ofInt(type.dataType), Value::null(),
                         IntOrNull(text || binary, type.definedSize), IntOrNull(text || binary, octets),
                         IntOrNull(numeric, type.precision), IntOrNull(type.dataType == adNumeric, type.scale),
                         IntOrNull(datetime, type.dataType == adDBTimeStamp ? type.scale : 0)});
        }
    }
    dbprov::PutInSchemaOrder(adSchemaColumns, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> Indexes(Connection& c, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaIndexes);
    if (RestrictionName(r, 1)) return out;
    Name index = RestrictionName(r, 2);
    if (r.size() > 3 && r[3].kind != Value::Kind::Empty && r[3].kind != Value::Kind::Null &&
        !(r[3].kind == Value::Kind::Int && r[3].i == INDEX_TYPE_BTREE))
        return out;  // every index is a B-tree
    std::vector<ColumnRow> rows;
    auto addRow = [&](const TableRef& t, Value name, bool primary, bool unique, bool clustered, int64_t ordinal,
                      Value column, bool descending) {
        out->addRow({Text(t.catalog), Value::null(), Text(t.name), Text(t.catalog), Value::null(), std::move(name),
                     Value::ofBool(primary), Value::ofBool(unique), Value::ofBool(clustered),
                     Value::ofInt(INDEX_TYPE_BTREE), Value::null(), Value::null(), Value::null(), Value::ofBool(false),
                     Value::ofBool(true), Value::ofInt(NULL_COLLATION_LOW), Value::ofInt(ordinal), std::move(column),
                     Value::null(), Value::null(), Value::ofInt(descending ? COLLATION_DESCENDING : COLLATION_ASCENDING),
                     Value::null(), Value::null(), Value::null(), Value::ofBool(clustered)});
    };
    Query q(c,
            "SELECT il.name, il.\"unique\", il.origin, ix.seqno, ix.name, ix.\"desc\" "
            "FROM pragma_index_list(?1, ?2) AS il JOIN pragma_index_xinfo(il.name, ?2) AS ix "
            "WHERE ix.key = 1 AND (?3 IS NULL OR il.name = ?3 COLLATE NOCASE) ORDER BY il.name, ix.seqno");
    for (const TableRef& t : ListTables(c, RestrictionName(r, 0), RestrictionName(r, 4))) {
        if (t.type != "table") continue;
        TableColumns(c, t, rows);
        std::string rowidKey = RowidKeyColumn(c, t, rows);
        if (!rowidKey.empty() && (!index || EqualsAsciiNoCase(*index, ROWID_KEY_NAME)))
            addRow(t, Text(ROWID_KEY_NAME), true, true, true, 1, Text(rowidKey), false);
        q.reset();
        q.bind(1, t.name).bind(2, t.catalog).bind(3, index);
        while (q.step()) {
            bool primary = q.text(2) == "pk";
            addRow(t, Text(q.text(0)), primary, q.integer(1) != 0, primary && t.withoutRowid, q.integer(3) + 1,
                   TextOrNull(q.raw(4)), q.integer(5) != 0);
        }
    }
    dbprov::PutInSchemaOrder(adSchemaIndexes, *out);
    return out;
}

std::unique_ptr<dbprov::RowStream> PrimaryKeys(Connection& c, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaPrimaryKeys);
    if (RestrictionName(r, 1)) return out;
    std::vector<ColumnRow> rows;
    for (const TableRef& t : ListTables(c, RestrictionName(r, 0), RestrictionName(r, 2))) {
        if (t.type != "table") continue;
        TableColumns(c, t, rows);
        // Holds pointers into rows, so it is made anew for each table and must not outlive the
        // next TableColumns call.
        std::vector<const ColumnRow*> keys;
        for (const ColumnRow& col : rows)
            if (col.pk > 0) keys.push_back(&col);
        // Key order can differ from column order. For columns a, b with PRIMARY KEY (b, a), a has
        // pk 2 and b has pk 1, so b must come out first.
        std::sort(keys.begin(), keys.end(), [](const ColumnRow* a, const ColumnRow* b) { return a->pk < b->pk; });
        for (const ColumnRow* col : keys)
            out->addRow({Text(t.catalog), Value::null(), Text(t.name), Text(col->name), Value::null(), Value::null(),
                         Value::ofInt(col->pk), Value::null()});
    }
    return out;
}

// OLE DB knows no RESTRICT rule; it acts as NO ACTION checked at once.
Value RuleText(const std::string& rule)
{
    if (rule == "CASCADE" || rule == "SET NULL" || rule == "SET DEFAULT") return Text(rule);
    return Value::ofText(u"NO ACTION");
}

std::unique_ptr<dbprov::RowStream> ForeignKeys(Connection& c, std::span<const Value> r)
{
    auto out = dbprov::MakeSchemaStream(adSchemaForeignKeys);
    Name pkCatalog = RestrictionName(r, 0), pkTable = RestrictionName(r, 2);
    if (RestrictionName(r, 1) || RestrictionName(r, 4)) return out;
    Query keys(c,
               "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete "
               "FROM pragma_foreign_key_list(?1, ?2) ORDER BY id, seq");
    const Name fkTable = RestrictionName(r, 5);
    std::optional<TableFinder> finder;
    if (fkTable) finder.emplace(c);
    const std::vector<TableRef> tables =
        fkTable ? finder->find(RestrictionName(r, 3), *fkTable) : ListAllTables(c, RestrictionName(r, 3));
    // A key names its parent as written; the parent's own spelling is looked
    // up: in the list at hand when it holds every table of the database, so
    // that a rowset over every table does not walk them all again for each
    // key; otherwise by name, for the few keys of one table.
    std::unordered_map<std::string, std::string> listed;  // catalog, NUL, folded name: the table's own name
    if (!fkTable)
        for (const TableRef& t : tables) listed.emplace(t.catalog + '\0' + FoldedName(t.name), t.name);
    auto spelling = [&](const std::string& catalog, const std::string& name) {
        if (!fkTable) {
            const auto found = listed.find(catalog + '\0' + FoldedName(name));
            return found == listed.end() ? name : found->second;
        }
        const std::vector<TableRef> parents = finder->find(catalog, name);
        return parents.empty() ? name : parents.front().name;
    };
    std::vector<ColumnRow> parentColumns;
    for (const TableRef& t : tables) {
        // A key refers to a table of its own database.
        if (t.type != "table" || (pkCatalog && !EqualsAsciiNoCase(*pkCatalog, t.catalog))) continue;
        keys.reset();
        keys.bind(1, t.name).bind(2, t.catalog);
        while (keys.step()) {
            const std::string parentName = spelling(t.catalog, keys.text(2));
            if (pkTable && !EqualsAsciiNoCase(*pkTable, parentName)) continue;
            int64_t seq = keys.integer(1);
            Value pkColumn = TextOrNull(keys.raw(4));
            if (keys.isNull(4)) {
                // No column named: the parent's primary key, column by column.
                TableColumns(c, {t.catalog, parentName, "table", false}, parentColumns);
                for (const ColumnRow& col : parentColumns)
                    if (col.pk == seq + 1) pkColumn = Text(col.name);
            }
            out->addRow({Text(t.catalog), Value::null(), Text(parentName), std::move(pkColumn), Value::null(),
                         Value::null(), Text(t.catalog), Value::null(), Text(t.name), Text(keys.text(3)),
                         Value::null(), Value::null(), Value::ofInt(seq + 1), RuleText(keys.text(5)),
                         RuleText(keys.text(6)), Value::null(), Value::null(), Value::null()});
        }
    }
    dbprov::PutInSchemaOrder(adSchemaForeignKeys, *out);
    return out;
}

}  // namespace

std::unique_ptr<dbprov::RowStream> OpenSchema(Connection& c, SchemaEnum schema, std::span<const Value> restrictions)
{
    // Checked before any query is prepared on the connection.
    if (c.closed()) throw ProviderError(adErrObjectClosed, u"The connection is closed.", PROVIDER_SOURCE);
    switch (schema) {
    case adSchemaCatalogs: return Catalogs(c, restrictions);
    case adSchemaTables: return Tables(c, restrictions);
    case adSchemaColumns: return Columns(c, restrictions);
    case adSchemaIndexes: return Indexes(c, restrictions);
    case adSchemaPrimaryKeys: return PrimaryKeys(c, restrictions);
    case adSchemaForeignKeys: return ForeignKeys(c, restrictions);
    // No schemas and no procedures: empty rowsets of the right shape.
    case adSchemaSchemata:
    case adSchemaProcedures:
    case adSchemaProcedureParameters:
    case adSchemaProcedureColumns: return dbprov::MakeSchemaStream(schema);
    default: break;  // DBINFOLITERALS is the layer's, from literalInfo()
    }
    // Reached only through the default case, as each of the other cases returns.
    throw ProviderError(adErrFeatureNotAvailable, u"The provider does not offer this schema rowset.", PROVIDER_SOURCE);
}

}  // namespace VxSqlite
