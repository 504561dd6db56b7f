// The qualifier and catalog-name readers of the server handle, and the error
// report that every schema reader shares.
#include "ado/adocommon.h"
#include "ado/ado.h"
#include "ado/catalog/catalog.h"
#include "ado/serverh.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

// Hands back the status that SetErrorFromAdo yields, so a reader can return this call straight
// from its catch block.
uint32_t DbServerHandle::reportSchemaFailure(const _com_error& error, DbErrorInfo** ppErrorInfo) const
{
    return SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, 11, DB_DATABASE_TYPE_NONE);
}

// Appends to the list without clearing it, so pairs read before a failure stay in it beside the
// error status.
uint32_t DbServerHandle::fetchQualifiers(SIArray<DbNamePair>& qualifiers, DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    // With neither level supported there is no pair to report, so the call succeeds without
    // querying the server.
    if (!catalogSupported && !schemaSupported) return 0;
    try {
        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaSchemata, g_vtMissing, g_vtMissing);
        // An ADO Field reads the recordset's current record, so fields fetched once before the
        // loop serve each row.
        FieldPtr catalogNameField = GetSchemaField(rowset, 0, "catalogNameField", u"CATALOG_NAME");
        FieldPtr schemaNameField = GetSchemaField(rowset, 1, "schemaNameField", u"SCHEMA_NAME");
        while (!rowset->GetEOF()) {
            SWCharString catalog = GetSchemaFieldText(catalogNameField);
            SWCharString schema = GetSchemaFieldText(schemaNameField);
            // A source with catalogs names one for every schema it lists.
            if (!catalogSupported || !catalog.isEmpty()) qualifiers.emplace_back(std::move(catalog), std::move(schema));
            // Stands outside the condition so that a skipped row is also passed; otherwise the
            // loop would stay on it.
            rowset->MoveNext();
        }
        return 0;
    } catch (const _com_error& error) {
        return reportSchemaFailure(error, ppErrorInfo);
    }
}

// Appends each row's name unfiltered, so an empty or repeated name goes into the list too.
uint32_t DbServerHandle::fetchCatalogNames(SIArray<SWCharString>& names, DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaCatalogs, g_vtMissing, g_vtMissing);
        FieldPtr catalogNameField = GetSchemaField(rowset, 0, "catalogNameField", u"CATALOG_NAME");
        while (!rowset->GetEOF()) {
            names.push_back(GetSchemaFieldText(catalogNameField));
            rowset->MoveNext();
        }
        return 0;
    } catch (const _com_error& error) {
        return reportSchemaFailure(error, ppErrorInfo);
    }
}
