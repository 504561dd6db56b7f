// An SQLite engine's pragmas read over an ODBC connection, for the catalog
// rowsets that its driver answers wrongly. Every name is bound as a
// parameter or quoted as an identifier; any failure means "ask the driver".
#include "msdasql/msdasqlengine.h"

#include <algorithm>

#include "msdasql/msdasqlprovider.h"
#include "tamlib/strconv.h"

namespace msdasql::provider {

namespace {

// A statement over the connection with one text parameter bound.
class EngineQuery {
public:
    EngineQuery(const OdbcConnection& connection, std::u16string_view sql, const std::u16string& argument)
        : statement_(connection), params_(1)
    {
        SetInput(params_[0], Value::ofText(argument), connection.isWide());
        statement_.prepare(sql);
        statement_.bindParameters(params_);
        statement_.execute();
    }
    OdbcStatement& statement() { return statement_; }

private:
    OdbcStatement statement_;
    std::vector<OdbcParamValue> params_;
};

std::u16string QuotedIdentifier(std::u16string_view name) { return TamLib500::QuoteDoubling(name, u'"', u'"'); }

}  // namespace

bool IsSqliteEngine(const OdbcConnection& connection)
{
    return EqualsNoCase(connection.infoText(SQL_DBMS_NAME), u"SQLite");
}

std::optional<std::vector<EngineColumn>> EngineColumns(const OdbcConnection& connection, const std::u16string& table)
{
    try {
        // hidden: 1 for a virtual table's hidden column, 2 and 3 for generated ones.
        EngineQuery q(connection,
                      u"SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?) "
                      u"WHERE hidden <> 1 ORDER BY cid",
                      table);
        OdbcStatement& s = q.statement();
        std::vector<EngineColumn> columns;
        while (s.fetch()) {
            auto name = CatText(s, 1);
            if (!name) return std::nullopt;
            columns.push_back({std::move(*name), CatText(s, 2).value_or(u""), CatInt(s, 3).value_or(0) != 0,
                               CatText(s, 4), CatInt(s, 5).value_or(0)});
        }
        if (columns.empty()) return std::nullopt;
        return columns;
    } catch (const OdbcFailure&) {
        return std::nullopt;
    }
}

std::optional<std::vector<OdbcColumn>> DescribedColumns(const OdbcConnection& connection, const std::u16string& table,
                                                        const std::vector<std::u16string>& columns)
{
    std::u16string sql = u"SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? u", " : u"") + QuotedIdentifier(columns[i]);
    sql += u" FROM " + QuotedIdentifier(table) + u" LIMIT 0";
    try {
        OdbcStatement s(connection);
        s.execDirect(sql);
        if (s.columns().size() != columns.size()) return std::nullopt;
        return s.columns();
    } catch (const OdbcFailure&) {
        return std::nullopt;
    }
}

std::optional<std::vector<EngineIndexColumn>> EngineIndexes(const OdbcConnection& connection,
                                                            const std::u16string& table)
{
    std::vector<EngineIndexColumn> rows;
    bool keyIndexed = false;
    try {
        EngineQuery q(connection,
                      u"SELECT il.name, il.\"unique\", il.origin, ix.seqno, ix.name, ix.\"desc\" "
                      u"FROM pragma_index_list(?) AS il JOIN pragma_index_xinfo(il.name) AS ix "
                      u"WHERE ix.key = 1 ORDER BY il.name, ix.seqno",
                      table);
        OdbcStatement& s = q.statement();
        while (s.fetch()) {
            auto index = CatText(s, 1);
            if (!index) return std::nullopt;
            const bool primary = CatText(s, 3) == u"pk";
            keyIndexed = keyIndexed || primary;
            rows.push_back({std::move(*index), CatInt(s, 2).value_or(0) != 0, primary, CatInt(s, 4).value_or(0) + 1,
                            CatText(s, 5), CatInt(s, 6).value_or(0) != 0});
        }
    } catch (const OdbcFailure&) {
        return std::nullopt;
    }
    if (keyIndexed) return rows;
    // A single key column declared INTEGER, with no index of its own, is the
    // rowid itself: a key declared DESC, or of a table without rowid, has one.
    const auto columns = EngineColumns(connection, table);
    if (!columns) return rows;
    const EngineColumn* key = nullptr;
    for (const EngineColumn& column : *columns) {
        if (column.keyOrdinal == 0) continue;
        if (key) return rows;
        key = &column;
    }
    if (key && EqualsNoCase(key->declaredType, u"INTEGER"))
        rows.insert(rows.begin(), {ROWID_KEY_INDEX, true, true, 1, key->name, false});
    return rows;
}

}  // namespace msdasql::provider
