// The indexes of one table from the INDEXES schema rowset, whose rows (one
// per index column) are grouped into one entry per index.
#include "ado/ado.h"
#include "ado/catalog/catalog.h"
#include "ado/catalog/tabledetails.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/vtconvert.h"

using TamLib500::SWCharString;

// The flags are stored as 1 or 0. As the parameters share the members' names, the initializers
// read the parameters.
DbIndexEntry::DbIndexEntry(SWCharString name, bool primaryKey, bool unique, const SWCharString& firstColumn)
    : name(std::move(name)), primaryKey(primaryKey ? 1 : 0), unique(unique ? 1 : 0)
{
    // An empty column name is left out, so the index starts with an empty list.
    if (!firstColumn.isEmpty()) columnNames.push_back(firstColumn);
}

uint32_t DbServerHandle::fetchTableIndexes(DbIndexEntryList& indexes, const SWCharString& catalog,
                                           const SWCharString& schema, const SWCharString& table,
                                           DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        const DbSchemaRequest request(catalogSupported, schemaSupported, catalog, schema, table);
        DbSchemaRestrictions restrictions(5);
        // In this rowset the table name is the fifth restriction, after catalog, schema, index
        // name and type. Slots 2 and 3 stay empty, so indexes of whatever name and type are
        // returned.
        request.restrict(restrictions, 4);

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaIndexes, restrictions.value(), g_vtMissing);
        FieldPtr catalogNameField = GetSchemaField(rowset, 0, "catalogNameField", u"TABLE_CATALOG");
        FieldPtr schemaNameField = GetSchemaField(rowset, 1, "schemaNameField", u"TABLE_SCHEMA");
        FieldPtr tableNameField = GetSchemaField(rowset, 2, "tableNameField", u"TABLE_NAME");
        FieldPtr indexNameField = GetSchemaField(rowset, 5, "indexNameField", u"INDEX_NAME");
        FieldPtr primaryKeyField = GetSchemaField(rowset, 6, "primaryKeyField", u"PRIMARY_KEY");
        FieldPtr uniqueField = GetSchemaField(rowset, 7, "uniqueField", u"UNIQUE");
        FieldPtr ordinalPosField = GetSchemaField(rowset, 16, "ordinalPosField", u"ORDINAL_POSITION");
        FieldPtr columnNameField = GetSchemaField(rowset, 17, "columnNameField", u"COLUMN_NAME");

        // Rows of other tables never continue an index of this one.
        const size_t start = indexes.size();
        while (!rowset->GetEOF()) {
            if (request.matches(GetSchemaFieldText(catalogNameField), GetSchemaFieldText(schemaNameField),
                                GetSchemaFieldText(tableNameField))) {
                const int32_t ordinalPos = VariantToLong(ordinalPosField->GetValue());
                SWCharString indexName = GetSchemaFieldText(indexNameField);
                const SWCharString columnName = GetSchemaFieldText(columnNameField);
                // Position 1 opens a new index and carries its flags, which are not read again
                // from later rows. A row with position 0 neither opens nor extends an index.
                if (ordinalPos == 1) {
                    indexes.emplace_back(std::move(indexName), VariantToBool(primaryKeyField->GetValue()),
                                         VariantToBool(uniqueField->GetValue()), columnName);
                } else if (ordinalPos != 0) {
                    // A continuation with no index opened by this call is reported and dropped,
                    // and the reading goes on; the foreign key reader ends with status 11 in the
                    // same situation.
                    if (indexes.size() == start) {
                        DB_ASSERT_FAILED("false");
                    } else {
                        DbIndexEntry& index = indexes.back();
                        // After two columns the next row is expected at position 3. This
                        // comparison is an assertion; whether the column is appended is decided by
                        // the index name below.
                        DB_ASSERT(static_cast<size_t>(ordinalPos) == index.columnNames.size() + 1,
                                  "ordinalPos == index.columnNames.size () + 1");
                        if (index.name == indexName)
                            index.columnNames.push_back(columnName);
                        else
                            DB_ASSERT_FAILED("false");
                    }
                }
            }
            rowset->MoveNext();
        }
    } catch (const _com_error& error) {
        // Indexes read before the failure stay in the list, and the last one may be incomplete.
        return reportSchemaFailure(error, ppErrorInfo);
    }
    return 0;
}
