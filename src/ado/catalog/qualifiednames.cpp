// Fully qualified table names: building them from catalog, schema and table,
// taking them apart again, and finding the catalog and schema of the host's
// table and qualifier records.
#include "ado/catalog/qualifiednames.h"

#include <algorithm>

#include "ado/ado.h"
#include "ado/catalog/catalog.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbstrings.h"
#include "dbcommon/vtconvert.h"
#include "dbcommon/querybuilderdll.h"
#include "vxdb_shared/dbsqlclauses.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// The double quote and the backtick serve at both ends; only the square brackets have distinct
// opening and closing forms.
bool IsOpeningQuote(WCHAR c) { return c == u'"' || c == u'`' || c == u'['; }
bool IsClosingQuote(WCHAR c) { return c == u'"' || c == u'`' || c == u']'; }

}  // namespace

// Takes off one layer of quotes, and only when the text starts with one: [Orders] and "Orders]
// both give Orders, but Orders] comes back unchanged. A lone quote gives an empty string, which is
// why emptiness is tested again after the first deletion.
SWCharString UnquoteIdentifier(const SWCharString& text)
{
    SWCharString result = text;
    if (result.isEmpty() || !IsOpeningQuote(result.getAt(0))) return result;
    result.deleteChar(0);
    // The two ends need not match: the query builder may have taken off one
    // kind of quote already and a host may write another.
    if (!result.isEmpty() && IsClosingQuote(result.getAt(result.getNChars() - 1)))
        result.deleteChar(result.getNChars() - 1);
    return result;
}

// Joins the parts with the source's own separators and adds no quotes. With "." for both
// separators and the catalog at the start, db, dbo and t give db.dbo.t. With the catalog at the
// end and "@" as its separator, they give dbo.t@db.
SWCharString DbServerHandle::buildQualifiedTableName(const SWCharString& table, const SWCharString& catalog,
                                                     const SWCharString& schema, bool emptySchemaSeparator) const
{
    SWCharString name;
    bool catalogPlaced = false;
    if (catalogAtStart && !catalog.isEmpty()) {
        name += catalog;
        name += catalogSeparator;
        catalogPlaced = true;
    }
    if (schemaSupported) {
        if (!schema.isEmpty()) {
            name += schema;
            name += schemaSeparator;
        } else if (catalogPlaced && emptySchemaSeparator) {
            // The empty schema's place is held only behind a catalog: db and t give db..t with the
            // flag and db.t without it.
            name += schemaSeparator;
        }
    }
    DB_ASSERT(!table.isEmpty(), "!tableName.isEmpty ()");
    name += table;
    if (!catalogAtStart && !catalog.isEmpty()) {
        name += catalogSeparator;
        name += catalog;
    }
    return name;
}

// The query builder does the parsing, and the qualifiers it finds are then assigned to catalog and
// schema. These two are cleared only after it succeeds, so on an error return this method has not
// reset them.
uint32_t DbServerHandle::splitQualifiedTableName(const SWCharString& qualifiedName, SWCharString& table,
                                                 SWCharString& catalog, SWCharString& schema,
                                                 DbErrorInfo** ppErrorInfo) const
{
    if (!g_queryBuilder) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    DbSqlBuildOptions options;
    // Only the first character of each quote string is passed on, and the suffix is considered
    // only when there is a prefix.
    if (!quotePrefix.isEmpty()) {
        options.quotePrefix = quotePrefix.getAt(0);
        if (!quoteSuffix.isEmpty()) options.quoteSuffix = quoteSuffix.getAt(0);
    }
    options.catalogSeparator = catalogSeparator;
    options.schemaSeparator = schemaSeparator;
    // 0 stands for no catalogs, 1 for a catalog ahead of the table and 2 for one after it.
    options.catalogLocation = !catalogSupported ? 0 : (catalogAtStart ? 1 : 2);

    SIArray<SWCharString> parts;
    const uint32_t status = g_queryBuilder->extractTableQualifiers(
        getQbDriverName(), getQbPrefix(), qualifiedName.c_str(), table, &options, parts, ppErrorInfo, &locale);
    if (status != DbErr_NoError) return status;

    catalog.empty();
    schema.empty();
    switch (parts.size()) {
    case 0:
        break;
    case 1:
        // A lone qualifier is the schema, except on a source that qualifies
        // by catalog only, where it can be nothing but the catalog.
        if (!schemaSupported && catalogSupported)
            catalog = parts[0];
        else
            schema = parts[0];
        break;
    case 2:
        DB_ASSERT(catalogSupported, "catalogSupported");
        catalog = parts[0];
        schema = parts[1];
        break;
    default:
        DB_ASSERT_FAILED("FALSE");
        break;
    }
    // Quotes come off last, so the parts are assigned as the builder returned them and callers
    // receive bare names.
    catalog = UnquoteIdentifier(catalog);
    schema = UnquoteIdentifier(schema);
    table = UnquoteIdentifier(table);
    return DbErr_NoError;
}

// Lays the qualifiers out as qualifiersFromTableInfo reads them back. With schemas supported, db
// and dbo fill two slots and dbo alone fills one. A catalog with an empty schema still takes two
// slots, because a single slot would be read back as the schema.
SIArray<SWCharString> DbServerHandle::tableInfoQualifiers(const DbNamePair& qualifiers) const
{
    const SWCharString& catalog = qualifiers.first;
    const SWCharString& schema = qualifiers.second;
    SIArray<SWCharString> slots;
    if (catalog.isEmpty()) {
        if (!schema.isEmpty()) slots.push_back(schema);
    } else {
        slots.push_back(catalog);
        if (schemaSupported) slots.push_back(schema);
    }
    return slots;
}

SWCharString DbServerHandle::tableInfoQualifiedName(const SWCharString& table, const DbNamePair& qualifiers) const
{
    // The empty schema's separator is kept so that the catalog in db..t cannot be taken for a
    // schema.
    return buildQualifiedTableName(table, qualifiers.first, qualifiers.second, true);
}

void DbServerHandle::qualifiersFromTableInfo(const DbTableInfo* tableInfo, SWCharString& catalog,
                                             SWCharString& schema)
{
    catalog.empty();
    schema.empty();
    if (!tableInfo) {
        DB_ASSERT_FAILED("FALSE");
        return;
    }
    // Without a usable first slot, the qualifiers are taken from the qualified name instead.
    if (tableInfo->nQualifiers == 0 || !tableInfo->qualifiers || !tableInfo->qualifiers[0]) {
        SWCharString table(tableInfo->name);
        DbErrorInfo* errors = nullptr;
        if (splitQualifiedTableName(SWCharString(tableInfo->qualifiedName), table, catalog, schema, &errors) !=
            DbErr_NoError) {
            DB_ASSERT_FAILED("FALSE");
            // The pointer is cleared after freeing because the lookup below uses it again and
            // frees it afterwards.
            DbFreeErrorInfo(errors);
            errors = nullptr;
            catalog.empty();
            schema.empty();
        }
        // The name had no qualifiers either, so the table is looked up by its plain name. If the
        // lookup fails, both results stay empty.
        if (catalog.isEmpty() && schema.isEmpty() && !table.isEmpty() && (catalogSupported || schemaSupported)) {
            DbTableEntry entry;
            if (fetchTable(table, SWCharString(), SWCharString(), entry, &errors) == DbErr_NoError) {
                catalog = entry.qualifiers.first;
                schema = entry.qualifiers.second;
            }
            DbFreeErrorInfo(errors);
        }
        return;
    }
    if (!catalogSupported) {
        DB_ASSERT(tableInfo->nQualifiers <= 1, "tableInfo->nQualifiers <= 1");
        schema = tableInfo->qualifiers[0];
        return;
    }
    // The table list writes a lone qualifier for the schema when the row has
    // no catalog; a source with schemas means the same by it here.
    if (tableInfo->nQualifiers == 1 && schemaSupported) {
        schema = tableInfo->qualifiers[0];
        return;
    }
    // What gets here has two or more slots, or comes from a source without schemas, so the first
    // slot is the catalog.
    catalog = tableInfo->qualifiers[0];
    if (schemaSupported && tableInfo->nQualifiers >= 2) schema = tableInfo->qualifiers[1];
}

// Names are gathered from the given node outwards and used from the outermost in. A node dbo whose
// parent is db gives catalog db and schema dbo; without catalog support the outermost name becomes
// the schema. Nodes without a name are skipped.
void DbServerHandle::qualifiersFromQualifierChain(const DbTableQualifiers* qualifiers, SWCharString& catalog,
                                                  SWCharString& schema) const
{
    catalog.empty();
    schema.empty();
    SIArray<SWCharString> names;  // innermost first
    SIArray<const DbTableQualifiers*> visited;
    for (const DbTableQualifiers* node = qualifiers; node; node = node->parent) {
        // A host record whose parents loop back ends the chain there.
        if (std::find(visited.begin(), visited.end(), node) != visited.end()) break;
        visited.push_back(node);
        if (node->name && node->name[0]) names.emplace_back(node->name);
    }
    if (catalogSupported && !names.empty()) {
        catalog = names.back();
        names.pop_back();
    }
    if (schemaSupported && !names.empty()) schema = names.back();
}

// Returns a single entry even when several schemas hold the name. An empty list gives
// DbErr_TableNotFound, with no error record added here.
uint32_t DbServerHandle::fetchTable(const SWCharString& table, const SWCharString& catalog, const SWCharString& schema,
                                    DbTableEntry& entry, DbErrorInfo** ppErrorInfo)
{
    SIArray<DbTableEntry> tables;
    if (const uint32_t status = fetchTableList(tables, catalog, schema, table, nullptr, ppErrorInfo)) return status;
    if (tables.empty()) return DbErr_TableNotFound;
    auto chosen = tables.begin();
    if (catalog.isEmpty() && schema.isEmpty() && tables.size() > 1 && schemaSupported) {
        // The list is in catalog order; the engine takes the first schema of
        // its search path that holds the name.
        const SIArray<SWCharString>& path = nameSearchPath();
        // The rank is the schema's position in the path. With a path of pg_catalog and public,
        // public ranks 1 and a schema not on the path ranks 2, behind both.
        const auto rank = [&](const DbTableEntry& candidate) {
            const auto at = std::find(path.begin(), path.end(), candidate.qualifiers.second);
            return static_cast<size_t>(at - path.begin());
        };
        // min_element returns the first of equal candidates, so with an empty path, where all rank
        // 0, the list's first entry is chosen.
        chosen = std::min_element(tables.begin(), tables.end(),
                                  [&](const DbTableEntry& a, const DbTableEntry& b) { return rank(a) < rank(b); });
    }
    entry = *chosen;
    return DbErr_NoError;
}

// The path is read at most once per handle and stays empty for anything but PostgreSQL.
const SIArray<SWCharString>& DbServerHandle::nameSearchPath()
{
    if (nameSearchPathRead_) return nameSearchPath_;
    // The flag is set before the query, so a failed read is not repeated on later calls.
    nameSearchPathRead_ = true;
    if (!adoConnection || !StartsWith(dbmsName, u"PostgreSQL", true)) return nameSearchPath_;
    try {
        _variant_t affected;
        // Passing true includes the schemas searched implicitly, such as pg_catalog, and the
        // ordinality column keeps the rows in search order.
        _RecordsetPtr rows = adoConnection->Execute(
            _bstr_t(u"SELECT p.s FROM unnest(pg_catalog.current_schemas(true)) WITH ORDINALITY AS p(s, n) ORDER BY p.n"),
            &affected, adCmdText);
        FieldPtr name = rows->GetFields()->GetItem(_variant_t(int32_t{0}));
        while (!rows->GetEOF()) {
            nameSearchPath_.push_back(VariantToString(name->GetValue()));
            rows->MoveNext();
        }
    } catch (const _com_error&) {
        // Without the path a plain name keeps the list's first match.
        nameSearchPath_.clear();
    }
    return nameSearchPath_;
}
