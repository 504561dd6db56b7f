// The catalog queries of structured columns, written for a server whose
// catalog views describe user-defined types and XML schema collections
// (sys.columns, sys.assembly_types, sys.tables, sys.schemas,
// sys.xml_schema_collections). Every outside name is quoted: the catalog as a
// delimited identifier, the other names as Unicode literals.
#include "ado/structured/ObjectField.h"
#include "ado/adocommon.h"
#include "ado/catalog/catalog.h"
#include "ado/serverh.h"
#include "com/variant.h"
#include "dbcommon/dbassert.h"

using TamLib500::SChar_t;
using TamLib500::SWCharString;

namespace {

constexpr uint32_t CATALOG_QUERY_KIND = 3;

// Asks the server for its identifier quotes and fills the gaps. With no prefix the pair becomes [
// and ], and a prefix without a suffix closes with itself, so a lone " quotes as "name". A
// non-zero prefix therefore comes back with a non-zero suffix.
void QuoteChars(const DbServerHandle& server, SChar_t& prefix, SChar_t& suffix)
{
    server.getIdentifierQuoteChars(prefix, suffix);
    if (!prefix) {
        prefix = u'[';
        suffix = u']';
    } else if (!suffix) {
        suffix = prefix;
    }
}

// Opens the query and moves to its first row: 0, 500 without a row, or the
// status of opening or moving.
uint32_t OpenFirstRow(DbRowsetHandle& rowset, const SWCharString& query, DbErrorInfo** ppErrorInfo)
{
    // The query text is only needed for this call, so callers may pass a temporary. On success the
    // rowset stays open on its first row, and the caller's handle keeps it for the reads that
    // follow.
    const uint32_t status =
        rowset.openRowset(query.c_str(), 0, nullptr, nullptr, CATALOG_QUERY_KIND, false, false, false, 0, ppErrorInfo);
    if (status != DbErr_NoError) return status;
    return rowset.moveFirst(ppErrorInfo);
}

// The texts of the first fields of the current row.
uint32_t ReadTexts(DbRowsetHandle& rowset, DbServerHandle& server, std::initializer_list<SWCharString*> texts,
                   int32_t firstPosition, DbErrorInfo** ppErrorInfo)
{
    // Positions count on from firstPosition in the order of the list, so the list has to follow
    // the column order of the SELECT. On a failure the texts before the failing one have already
    // been overwritten.
    int32_t position = firstPosition;
    for (SWCharString* text : texts) {
        FieldPtr field;
        const uint32_t status = rowset.findDirectField(_variant_t(position++), field, false, ppErrorInfo);
        if (status != DbErr_NoError) return status;
        try {
            *text = GetSchemaFieldText(field);
        } catch (const _com_error& error) {
            // An ADO exception ends here and becomes a status with an error record, so callers
            // only have to test the return value.
            return SetErrorFromAdo(error, rowset.getConnection(), ppErrorInfo, server.locale, DbErr_GeneralFailure,
                                   DB_DATABASE_TYPE_NONE);
        }
    }
    return DbErr_NoError;
}

}  // namespace

// Finds the column through its table and schema and joins its user_type_id to the assembly type,
// so a column of a built-in type gives no row. The SELECT order (length, type name, assembly name)
// is what fetchUdtColumnType reads by position.
SWCharString BuildUdtColumnQuery(const SWCharString& catalog, const SWCharString& columnName,
                                 const SWCharString& tableName, const SWCharString& schema, SChar_t quotePrefix,
                                 SChar_t quoteSuffix)
{
    const SWCharString p = CatalogPrefix(catalog, quotePrefix, quoteSuffix);
    return u"SELECT c.max_length, t.name, t.assembly_qualified_name FROM " + p + u"sys.columns c INNER JOIN " + p +
           u"sys.assembly_types t ON c.user_type_id = t.user_type_id INNER JOIN " + p +
           u"sys.tables tb ON c.object_id = tb.object_id INNER JOIN " + p +
           u"sys.schemas s ON tb.schema_id = s.schema_id WHERE c.name = " + UnicodeLiteral(columnName) +
           u" AND tb.name = " + UnicodeLiteral(tableName) + u" AND s.name = " + UnicodeLiteral(schema);
}

// Takes a finished catalog prefix, which may be empty, where BuildUdtColumnQuery builds its own.
// sys.schemas is joined twice: s is the schema of the table, cs the schema of the collection, and
// the two can differ.
SWCharString BuildXmlCollectionQuery(const SWCharString& p, const SWCharString& tableName,
                                     const SWCharString& columnName, bool restrictSchema, const SWCharString& schema)
{
    // The collection's own schema is what xml_schema_namespace needs; the
    // table's schema only restricts the rows.
    SWCharString query = u"SELECT cs.name, x.name FROM " + p + u"sys.tables tb INNER JOIN " + p +
                         u"sys.columns c ON tb.object_id = c.object_id INNER JOIN " + p +
                         u"sys.schemas s ON tb.schema_id = s.schema_id INNER JOIN " + p +
                         u"sys.xml_schema_collections x ON x.xml_collection_id = c.xml_collection_id INNER JOIN " +
                         p + u"sys.schemas cs ON x.schema_id = cs.schema_id WHERE tb.name = " +
                         UnicodeLiteral(tableName) + u" AND c.name = " + UnicodeLiteral(columnName);
    // Without this condition a table of the same name in another schema matches too, and the
    // caller takes whichever row comes first.
    if (restrictSchema) query += u" AND s.name = " + UnicodeLiteral(schema);
    return query;
}

SWCharString BuildXmlSchemaTextQuery(const SWCharString& p, const SWCharString& collectionSchema,
                                     const SWCharString& collectionName)
{
    // Without a catalog the function is called by its bare name; with one, the prefix and sys. go
    // in front of it.
    const SWCharString function = p.isEmpty() ? SWCharString(u"xml_schema_namespace") : p + u"sys.xml_schema_namespace";
    return u"SELECT " + function + u"(" + UnicodeLiteral(collectionSchema) + u", " + UnicodeLiteral(collectionName) +
           u")";
}

// Runs one catalog query and reads its single expected row: the length first, then both names. The
// outputs are filled step by step, so after a failure maxLength may be new while the names are
// old; use them only when the status is 0.
uint32_t DbServerHandle::fetchUdtColumnType(const DbTableInfo* table, const SWCharString& columnName,
                                            SWCharString& typeName, SWCharString& assemblyQualifiedName,
                                            uint32_t& maxLength, DbErrorInfo** ppErrorInfo)
{
    if (!table || !table->qualifiers || columnName.isEmpty()) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    SWCharString catalog;
    SWCharString schema;
    qualifiersFromTableInfo(table, catalog, schema);
    SChar_t prefix = 0;
    SChar_t suffix = 0;
    QuoteChars(*this, prefix, suffix);
    const SWCharString query = BuildUdtColumnQuery(catalog, columnName, table->name, schema, prefix, suffix);

    DbRowsetHandle rowset(this);
    uint32_t status = OpenFirstRow(rowset, query, ppErrorInfo);
    if (status != DbErr_NoError) return status;

    FieldPtr lengthField;
    // The length is read apart from the names because it needs a conversion to a number, while
    // ReadTexts delivers text only.
    status = rowset.findDirectField(_variant_t(int32_t(0)), lengthField, false, ppErrorInfo);
    if (status != DbErr_NoError) return status;
    try {
        const _variant_t value = lengthField->GetValue();
        VARIANT converted{};
        // Whatever integer type the provider delivers is brought to 32 bits. A value that does not
        // convert, such as NULL, gives 0 and no error; a length of -1, which the catalog uses for
        // max types, arrives as 4294967295.
        maxLength = SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4))
                        ? static_cast<uint32_t>(converted.lVal)
                        : 0;
        VariantClear(&converted);
    } catch (const _com_error& error) {
        return SetErrorFromAdo(error, rowset.getConnection(), ppErrorInfo, locale, DbErr_GeneralFailure,
                               DB_DATABASE_TYPE_NONE);
    }
    // Starts at position 1, since position 0 held the length.
    return ReadTexts(rowset, *this, {&typeName, &assemblyQualifiedName}, 1, ppErrorInfo);
}

// Works in two queries: the first finds the schema and name of the collection bound to the column,
// the second asks the server for the text of that collection. A column without a collection gives
// no row in the first query, so its status is returned and the second never runs.
uint32_t DbServerHandle::fetchXmlSchemaText(const DbTableInfo* table, const SWCharString& columnName,
                                            SWCharString& schemaText, DbErrorInfo** ppErrorInfo)
{
    if (!table || columnName.isEmpty()) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    SChar_t prefix = 0;
    SChar_t suffix = 0;
    QuoteChars(*this, prefix, suffix);
    SWCharString catalog;
    SWCharString schema;
    qualifiersFromTableInfo(table, catalog, schema);
    const SWCharString catalogPrefix = catalog.isEmpty() ? SWCharString() : CatalogPrefix(catalog, prefix, suffix);
    // A table without a known schema is looked up by name alone instead of being compared with an
    // empty schema name, which would match nothing.
    const bool restrictSchema = !schema.isEmpty();

    SWCharString collectionSchema;
    SWCharString collectionName;
    {
        // This rowset lives only in the inner block, so it is destroyed before the second one is
        // opened. Both names are therefore read into strings declared outside the block.
        DbRowsetHandle rowset(this);
        uint32_t status = OpenFirstRow(
            rowset, BuildXmlCollectionQuery(catalogPrefix, table->name, columnName, restrictSchema, schema),
            ppErrorInfo);
        if (status != DbErr_NoError) return status;
        status = ReadTexts(rowset, *this, {&collectionSchema, &collectionName}, 0, ppErrorInfo);
        if (status != DbErr_NoError) return status;
    }
    DbRowsetHandle rowset(this);
    const uint32_t status =
        OpenFirstRow(rowset, BuildXmlSchemaTextQuery(catalogPrefix, collectionSchema, collectionName), ppErrorInfo);
    if (status != DbErr_NoError) return status;
    return ReadTexts(rowset, *this, {&schemaText}, 0, ppErrorInfo);
}
