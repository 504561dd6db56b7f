// The foreign keys between tables from the FOREIGN_KEYS schema rowset, whose
// rows (one per pair of key columns) are grouped into one entry per key.
#include "ado/ado.h"
#include "ado/adocommon.h"
#include "ado/catalog/catalog.h"
#include "ado/catalog/tabledetails.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/vtconvert.h"

using TamLib500::SWCharString;

namespace {

// The code handed to SetErrorFromAdo when the foreign key read fails; the readers of columns and
// indexes go through reportSchemaFailure instead.
constexpr uint32_t FOREIGN_KEY_FAILURE_CODE = 202;

}  // namespace

// Opens an entry from the first row of a key. The parameters have the members' names: inside the
// initializers the plain names mean the parameters, which are moved from, so the body works with
// the two column parameters alone.
DbForeignKeyEntry::DbForeignKeyEntry(SWCharString pkName, SWCharString fkName, SWCharString pkTableName,
                                     SWCharString fkTableName, const SWCharString& firstPkColumn,
                                     const SWCharString& firstFkColumn)
    : pkName(std::move(pkName)),
      fkName(std::move(fkName)),
      pkTableName(std::move(pkTableName)),
      fkTableName(std::move(fkTableName))
{
    // An empty column name is not stored, so the list starts out empty rather than with a blank
    // column.
    if (!firstPkColumn.isEmpty()) pkColumnNames.push_back(firstPkColumn);
    if (!firstFkColumn.isEmpty()) fkColumnNames.push_back(firstFkColumn);
}

// Collects keys by either side: a part passed empty is not asked for and matches each row, so
// giving just the primary table lists the keys that refer to it, and giving just the foreign table
// lists the keys it holds. Results are appended to the caller's list.
uint32_t DbServerHandle::fetchForeignKeys(DbForeignKeyEntryList& keys, const SWCharString& pkCatalog,
                                          const SWCharString& pkSchema, const SWCharString& pkTable,
                                          const SWCharString& fkCatalog, const SWCharString& fkSchema,
                                          const SWCharString& fkTable, DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        // Each side is asked for as any reader asks: its catalog and schema
        // only where the source has them (a source without them lists its
        // keys without them), and compared back, as a provider may ignore a
        // restriction.
        const DbSchemaRequest primary(catalogSupported, schemaSupported, pkCatalog, pkSchema, pkTable);
        const DbSchemaRequest foreign(catalogSupported, schemaSupported, fkCatalog, fkSchema, fkTable);
        // Three slots per side: catalog, schema and table of the primary side in 0 to 2, those of
        // the foreign side in 3 to 5.
        DbSchemaRestrictions restrictions(6);
        primary.restrict(restrictions, 2);
        // The foreign side has to name its first slot, as the default of 0 would overwrite the
        // primary side's catalog and schema. The null keeps the plain table name as the
        // restriction.
        foreign.restrict(restrictions, 5, nullptr, 3);

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaForeignKeys, restrictions.value(), g_vtMissing);
        FieldPtr pkCatalogNameField = GetSchemaField(rowset, 0, "pkCatalogNameField", u"PK_TABLE_CATALOG");
        FieldPtr pkSchemaNameField = GetSchemaField(rowset, 1, "pkSchemaNameField", u"PK_TABLE_SCHEMA");
        FieldPtr pkTableNameField = GetSchemaField(rowset, 2, "pkTableNameField", u"PK_TABLE_NAME");
        FieldPtr pkColumnNameField = GetSchemaField(rowset, 3, "pkColumnNameField", u"PK_COLUMN_NAME");
        FieldPtr fkCatalogNameField = GetSchemaField(rowset, 6, "fkCatalogNameField", u"FK_TABLE_CATALOG");
        FieldPtr fkSchemaNameField = GetSchemaField(rowset, 7, "fkSchemaNameField", u"FK_TABLE_SCHEMA");
        FieldPtr fkTableNameField = GetSchemaField(rowset, 8, "fkTableNameField", u"FK_TABLE_NAME");
        FieldPtr fkColumnNameField = GetSchemaField(rowset, 9, "fkColumnNameField", u"FK_COLUMN_NAME");
        FieldPtr ordinalField = GetSchemaField(rowset, 12, "ordinalField", u"ORDINAL");
        FieldPtr pkNameField = GetSchemaField(rowset, 15, "pkNameField", u"PK_NAME");
        FieldPtr fkNameField = GetSchemaField(rowset, 16, "fkNameField", u"FK_NAME");

        // Remembers where this call's entries begin, so that a stray continuation row cannot be
        // added to a key that was in the list before.
        const size_t start = keys.size();
        // The grouping rests on row order: the rows of a key must follow each other, with ordinal
        // 1 first. Rows with ordinals 1, 2, 1 give two entries, the first with two column pairs
        // and the second with one.
        while (!rowset->GetEOF()) {
            const SWCharString keyPkCatalogName = GetSchemaFieldText(pkCatalogNameField);
            const SWCharString keyPkSchemaName = GetSchemaFieldText(pkSchemaNameField);
            const SWCharString keyPkTableName = GetSchemaFieldText(pkTableNameField);
            const SWCharString keyFkCatalogName = GetSchemaFieldText(fkCatalogNameField);
            const SWCharString keyFkSchemaName = GetSchemaFieldText(fkSchemaNameField);
            const SWCharString keyFkTableName = GetSchemaFieldText(fkTableNameField);
            // Both sides must match. A skipped row changes nothing in the list, so it does not
            // disturb the grouping of the rows around it.
            if (primary.matches(keyPkCatalogName, keyPkSchemaName, keyPkTableName) &&
                foreign.matches(keyFkCatalogName, keyFkSchemaName, keyFkTableName)) {
                const int32_t ordinal = VariantToLong(ordinalField->GetValue());
                SWCharString keyPkName = GetSchemaFieldText(pkNameField);
                SWCharString keyFkName = GetSchemaFieldText(fkNameField);
                const SWCharString pkColumn = GetSchemaFieldText(pkColumnNameField);
                const SWCharString fkColumn = GetSchemaFieldText(fkColumnNameField);
                // The names are stored in qualified form, built from the row's own catalog and
                // schema and not from the ones asked for.
                SWCharString pkQualified = buildQualifiedTableName(keyPkTableName, keyPkCatalogName, keyPkSchemaName);
                SWCharString fkQualified = buildQualifiedTableName(keyFkTableName, keyFkCatalogName, keyFkSchemaName);
                if (ordinal == 1) {
                    // The names are moved into the new entry and must not be read afterwards in
                    // this pass; the next row makes fresh ones.
                    keys.emplace_back(std::move(keyPkName), std::move(keyFkName), std::move(pkQualified),
                                      std::move(fkQualified), pkColumn, fkColumn);
                } else if (keys.size() == start) {
                    // A key's continuation without its first row.
                    DB_ASSERT_FAILED("false");
                    // Nothing has been added by this call when it stops here, and the error record
                    // is not filled; the status alone tells the caller.
                    return 11;
                } else {
                    // A continuation row is taken to belong to the key opened last. The row order
                    // is the only link between them, so the names of the key and of both tables
                    // are compared to check it.
                    DbForeignKeyEntry& lastForeignKeyInfo = keys.back();
                    DB_ASSERT(keyPkName == lastForeignKeyInfo.pkName,
                              "keyPkName.operator == (lastForeignKeyInfo.pkName)");
                    DB_ASSERT(keyFkName == lastForeignKeyInfo.fkName,
                              "keyFkName.operator == (lastForeignKeyInfo.fkName)");
                    DB_ASSERT(pkQualified == lastForeignKeyInfo.pkTableName,
                              "buildQualifiedTableName (keyPkTableName, keyPkCatalogName, keyPkSchemaName) == "
                              "lastForeignKeyInfo.pkTableName");
                    DB_ASSERT(fkQualified == lastForeignKeyInfo.fkTableName,
                              "buildQualifiedTableName (keyFkTableName, keyFkCatalogName, keyFkSchemaName) == "
                              "lastForeignKeyInfo.fkTableName");
                    // The two lists grow together, because a primary column and the foreign column
                    // that refers to it are matched by having the same index.
                    lastForeignKeyInfo.pkColumnNames.push_back(pkColumn);
                    lastForeignKeyInfo.fkColumnNames.push_back(fkColumn);
                }
            }
            rowset->MoveNext();
        }
    } catch (const _com_error& error) {
        // Keys read before the failure remain in the caller's list, and the last of them may lack
        // some of its columns.
        return SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, FOREIGN_KEY_FAILURE_CODE,
                               DB_DATABASE_TYPE_NONE);
    }
    return 0;
}
