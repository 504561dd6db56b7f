// The table list of the server handle: TABLES, then PROCEDURES, filtered,
// limited and compared back with what was asked.
#include <cstdint>
#include <limits>
#include <optional>

#include "ado/adocommon.h"
#include "ado/ado.h"
#include "ado/adoconvert.h"
#include "ado/catalog/catalog.h"
#include "ado/serverh.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {


}  // namespace

// Runs two schema queries that share one set of restrictions and one limit, and appends the
// matches to the caller's list. A failure while reading tables is returned as an error; one while
// reading procedures is not. Rows added before either failure stay in the list.
uint32_t DbServerHandle::fetchTableList(SIArray<DbTableEntry>& tables, const SWCharString& catalog,
                                        const SWCharString& schema, const SWCharString& name,
                                        const DbTableListFilter* filter, DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    // A host may hand in an older, shorter record.
    std::optional<DbTableListFilter> filterCopy;
    // From here on the filter is read through this copy, never through the host's pointer.
    if (filter) filterCopy.emplace(filter);
    const DbTableListFilter* listFilter = filterCopy ? &*filterCopy : nullptr;
    // A maxCount of 0 means that the host sets no limit.
    const size_t limit = listFilter && listFilter->maxCount != 0 ? listFilter->maxCount
                                                                  : std::numeric_limits<uint32_t>::max();
    if (providerKind == DbProviderKind_Sample) return 0;

    // The list may already hold entries, so the limit counts only what this call adds: with 10
    // present and a limit of 5, reading stops at a size of 15.
    const size_t start = tables.size();
    const auto listed = [&] { return tables.size() - start; };
    // Only what is restricted is compared back: a source without catalogs
    // lists its tables with empty catalogs whatever catalog was asked for.
    const SWCharString catalogAsked = catalogSupported ? catalog : SWCharString();
    const SWCharString schemaAsked = schemaSupported ? schema : SWCharString();
    // Blanks a level the source does not support even if a row carries text for it, so table and
    // procedure entries compare on equal terms below.
    const auto qualifiersOf = [&](const SWCharString& rowCatalog, const SWCharString& rowSchema) {
        return DbNamePair(catalogSupported ? rowCatalog : SWCharString(), schemaSupported ? rowSchema : SWCharString());
    };

    // Declared outside the try block because the procedure query uses the same restrictions again.
    std::optional<DbSchemaRestrictions> restrictions;
    try {
        // The slots are catalog, schema, name and type. An empty value leaves its slot unset and
        // so does not restrict; type is never set, as MatchesTableFilter decides on it row by row.
        restrictions.emplace(4);
        if (!catalogAsked.isEmpty()) restrictions->set(0, catalogAsked);
        if (!schemaAsked.isEmpty()) restrictions->set(1, schemaAsked);
        if (!name.isEmpty()) restrictions->set(2, NameRestriction(*this, name));

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaTables, restrictions->value(), g_vtMissing);
        FieldPtr tableCatalogField = GetSchemaField(rowset, 0, "tableCatalogField", u"TABLE_CATALOG");
        FieldPtr tableSchemaField = GetSchemaField(rowset, 1, "tableSchemaField", u"TABLE_SCHEMA");
        FieldPtr tableNameField = GetSchemaField(rowset, 2, "tableNameField", u"TABLE_NAME");
        FieldPtr tableTypeField = GetSchemaField(rowset, 3, "tableTypeField", u"TABLE_TYPE");
        FieldPtr descriptionField;
        try {
            descriptionField = GetSchemaField(rowset, 5, "descriptionField", u"DESCRIPTION");
        } catch (const _com_error&) {
            // Some providers have no descriptions; their tables are still listed.
        }
        // Rows that the filter rejects do not count towards the limit.
        while (!rowset->GetEOF() && listed() < limit) {
            DbTableEntry entry;
            const SWCharString rowCatalog = GetSchemaFieldText(tableCatalogField);
            const SWCharString rowSchema = GetSchemaFieldText(tableSchemaField);
            entry.name = GetSchemaFieldText(tableNameField);
            entry.tableType = TableTypeFromText(GetSchemaFieldText(tableTypeField));
            if (descriptionField) entry.description = GetSchemaFieldText(descriptionField);
            if (MatchesTableFilter(listFilter, entry.tableType, entry.name, nullptr) &&
                SchemaValueMatches(catalogAsked, rowCatalog) && SchemaValueMatches(schemaAsked, rowSchema) &&
                SchemaValueMatches(name, entry.name)) {
                entry.qualifiers = qualifiersOf(rowCatalog, rowSchema);
                tables.push_back(std::move(entry));
            }
            rowset->MoveNext();
        }
    } catch (const _com_error& error) {
        return reportSchemaFailure(error, ppErrorInfo);
    }

    // Without a filter procedures are listed; only a filter that sets storedProcedures to 0 turns
    // them off.
    if ((listFilter && listFilter->storedProcedures == 0) || providerKind == DbProviderKind_Jet) return 0;
    // Procedures are a bonus: a source that cannot list them still lists its tables.
    try {
        const SWCharString::size_type version = name.find(u';');
        // For ODBC the version suffix is cut from the restriction: in "GetItems;1" the semicolon
        // is at index 8, and left(8) gives "GetItems". The table query has already run, so it is
        // not affected.
        if (providerKind == DbProviderKind_Odbc && !SWCharString::isAtEnd(version))
            restrictions->set(2, name.left(version));

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaProcedures, restrictions->value(), g_vtMissing);
        FieldPtr procedureCatalogField = GetSchemaField(rowset, 0, "procedureCatalogField", u"PROCEDURE_CATALOG");
        FieldPtr procedureSchemaField = GetSchemaField(rowset, 1, "procedureSchemaField", u"PROCEDURE_SCHEMA");
        FieldPtr procedureNameField = GetSchemaField(rowset, 2, "procedureNameField", u"PROCEDURE_NAME");
        FieldPtr descriptionField = GetSchemaField(rowset, 5, "descriptionField", u"DESCRIPTION");
        // When the tables have used up the limit, no procedure is read and so none replaces a
        // table.
        while (!rowset->GetEOF() && listed() < limit) {
            DbTableEntry entry;
            const SWCharString rowCatalog = GetSchemaFieldText(procedureCatalogField);
            const SWCharString rowSchema = GetSchemaFieldText(procedureSchemaField);
            entry.name = GetSchemaFieldText(procedureNameField);
            entry.description = GetSchemaFieldText(descriptionField);
            entry.tableType = TableType_StoredProc;
            // Names are not compared back: a provider may list "name;1" for "name".
            if (MatchesTableFilter(listFilter, entry.tableType, entry.name, nullptr) &&
                SchemaValueMatches(catalogAsked, rowCatalog) && SchemaValueMatches(schemaAsked, rowSchema)) {
                entry.qualifiers = qualifiersOf(rowCatalog, rowSchema);
                // The procedure replaces the first object of the same name
                // and qualifiers; one in another schema stays.
                for (size_t i = start; i < tables.size(); ++i) {
                    // The search begins at start, so entries from before this call are never
                    // replaced.
                    const DbTableEntry& listedEntry = tables[i];
                    if (listedEntry.name == entry.name && listedEntry.qualifiers.first == entry.qualifiers.first &&
                        listedEntry.qualifiers.second == entry.qualifiers.second) {
                        // The erase lowers the listed count by one and the push_back below
                        // restores it, so a replacement uses up none of the limit. The procedure
                        // takes a place at the end, not the one of the erased entry.
                        tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                }
                tables.push_back(std::move(entry));
            }
            rowset->MoveNext();
        }
    } catch (const _com_error& error) {
        // The result of this call is not used and ppErrorInfo is not passed on, so the caller gets
        // success with the entries read so far.
        HandleComException(error, locale, adoConnection);
    }
    return 0;
}
