// The columns of one table, view or synonym: the COLUMNS schema rowset mapped
// to value types and put in ordinal order, or, for providers whose rows carry
// fields of their own, the fields collected from the opened table.
#include <algorithm>
#include <optional>
#include <set>

#include "ado/ado.h"
#include "ado/adoconvert.h"
#include "ado/catalog/catalog.h"
#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "dbcommon/vtconvert.h"
#include "vxdb_shared/dbrowset.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t OLEDB_XML_TYPE = 141;
// A 0-based position, so the rowset needs at least 36 fields to have it.
constexpr int32_t SS_XML_COLLECTION_POSITION = 35;
// A bit mask tested against COLUMN_FLAGS; a set bit tells the type mapping that the column is a
// long one.
constexpr uint32_t COLUMN_FLAG_ISLONG = 0x80;

// The SQL Server column that names an XML column's schema collection, when
// the rowset has it under its own name.
FieldPtr XmlCollectionField(_Recordset* rowset)
{
    FieldsPtr fields = rowset->GetFields();
    // With exactly 35 fields the last position is 34, hence the "less or equal". Asking for a
    // missing position would raise _com_error and fail the whole column read.
    if (fields->GetCount() <= SS_XML_COLLECTION_POSITION) return nullptr;
    FieldPtr field = fields->GetItem(_variant_t(SS_XML_COLLECTION_POSITION));
    // A different name at this position is an expected case, so it gives a null field silently,
    // where GetSchemaField would report it. The caller then leaves the types as the provider
    // states them.
    if (SWCharString(static_cast<const WCHAR*>(field->GetName())) != u"SS_XML_SCHEMACOLLECTIONNAME") return nullptr;
    return field;
}

}  // namespace

// Appends the columns to the caller's list. One way reads the schema rowset and sorts at the end;
// the other, for sources with custom fields, hands over to fetchFieldsFromOpenedTable and returns
// its status without the sort.
uint32_t DbServerHandle::fetchTableFields(DbFieldEntryList& fields, const SWCharString& catalog,
                                          const SWCharString& schema, const SWCharString& table,
                                          DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        if (supportsCustomFields()) return fetchFieldsFromOpenedTable(fields, table, ppErrorInfo);

        const DbSchemaRequest request(catalogSupported, schemaSupported, catalog, schema, table);
        DbSchemaRestrictions restrictions(4);
        const SWCharString quoted = NameRestriction(*this, table);
        // The restriction takes the name in the form the provider expects, while the request keeps
        // the plain name, because that is what the rows are compared with later.
        request.restrict(restrictions, 2, &quoted);

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaColumns, restrictions.value(), g_vtMissing);
        // The field objects are fetched once, ahead of the loop. An ADO field gives the value of
        // the current record, so the same objects serve each row after MoveNext.
        FieldPtr catalogNameField = GetSchemaField(rowset, 0, "catalogNameField", u"TABLE_CATALOG");
        FieldPtr schemaNameField = GetSchemaField(rowset, 1, "schemaNameField", u"TABLE_SCHEMA");
        FieldPtr tableNameField = GetSchemaField(rowset, 2, "tableNameField", u"TABLE_NAME");
        FieldPtr columnNameField = GetSchemaField(rowset, 3, "columnNameField", u"COLUMN_NAME");
        FieldPtr ordinalPosField = GetSchemaField(rowset, 6, "ordinalPosField", u"ORDINAL_POSITION");
        FieldPtr columnFlagsField = GetSchemaField(rowset, 9, "columnFlagsField", u"COLUMN_FLAGS");
        FieldPtr dataTypeField = GetSchemaField(rowset, 11, "dataTypeField", u"DATA_TYPE");
        FieldPtr maxNCharsField = GetSchemaField(rowset, 13, "maxNCharsField", u"CHARACTER_MAXIMUM_LENGTH");
        FieldPtr descriptionField = GetSchemaField(rowset, 27, "descriptionField", u"DESCRIPTION");
        FieldPtr xmlCollectionField;
        if (providerKind == DbProviderKind_SqlServer) xmlCollectionField = XmlCollectionField(rowset);

        while (!rowset->GetEOF()) {
            if (request.matches(GetSchemaFieldText(catalogNameField), GetSchemaFieldText(schemaNameField),
                                GetSchemaFieldText(tableNameField))) {
                DbFieldEntry entry;
                entry.name = GetSchemaFieldText(columnNameField);
                entry.description = GetSchemaFieldText(descriptionField);
                entry.ordinalPosition = VariantToLong(ordinalPosField->GetValue());
                const uint32_t columnFlags = static_cast<uint32_t>(VariantToLong(columnFlagsField->GetValue()));
                entry.oledbType = static_cast<uint16_t>(VariantToShort(dataTypeField->GetValue()));
                const auto maxChars = static_cast<uint32_t>(VariantToLong(maxNCharsField->GetValue()));
                // A column with a schema collection is treated as XML whatever DATA_TYPE says.
                // This has to come before the mapping below, which works from the stored type.
                if (xmlCollectionField && !GetSchemaFieldText(xmlCollectionField).isEmpty())
                    entry.oledbType = OLEDB_XML_TYPE;
                entry.valueType = 255;
                int32_t byteSize = 0;
                // A column whose type has no mapping is left out without an error, so the ordinal
                // positions in the list can have gaps. The size goes through a signed local
                // because the mapping writes an int32_t.
                if (AdoTypeToDbValueType(entry.oledbType, maxChars, (columnFlags & COLUMN_FLAG_ISLONG) != 0,
                                         entry.valueType, byteSize, entry.flags)) {
                    entry.byteSize = static_cast<uint32_t>(byteSize);
                    fields.push_back(std::move(entry));
                }
            }
            rowset->MoveNext();
        }
    } catch (const _com_error& error) {
        // Columns appended before the failure stay in the list, unsorted; a caller should not use
        // the list after a non-zero status.
        return reportSchemaFailure(error, ppErrorInfo);
    }
    // The sort covers the whole list, including entries it held before the call, so the ordinals
    // are meaningful just for a list that came in empty.
    fields.sort([](const DbFieldEntry& a, const DbFieldEntry& b) { return a.ordinalPosition < b.ordinalPosition; });
    return 0;
}

uint32_t DbServerHandle::fetchFieldsFromOpenedTable(DbFieldEntryList& fields, const SWCharString& table,
                                                    DbErrorInfo** ppErrorInfo)
{
    DbRowsetHandle rowset(this);
    uint32_t status = rowset.openRowset(table.c_str(), 0, nullptr, nullptr, DbQueryKind_Table, false, false, false,
                                        0, ppErrorInfo);
    // A failure to open is passed on unchanged. The "no more records" code is turned into success
    // after the collecting step alone.
    if (status != 0) return status;
    std::set<SWCharString> seen;
    status = rowset.collectCustomFields(fields, seen, ppErrorInfo);
    // A table without rows has no fields, which is no failure.
    return status == DbErr_NoMoreRecords ? 0 : status;
}
