// Structured columns: a column of a user-defined type or a schema-bound XML
// column is expanded into child tables whose fields are the type's members
// or the schema's items. CObjectField is the family's interface; CUDTField
// and CXMLField the two kinds.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "ado/query/rowseth.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"
#include "vxdb_shared/dbrecords.h"

class DbServerHandle;
struct IUdtMetadata;
struct IXmlSchemaReader;
struct IXmlSchemaTable;

// One child table of an expansion and its fields; the records are new and
// pass to whoever holds the entry.
struct DbChildTableEntry {
    DbTableInfo* table = nullptr;
    std::list<DbFieldInfo*> fields;
};
using DbChildTableList = std::list<DbChildTableEntry>;

// Destroys every table and field record of the list and empties it.
void FreeChildTableEntries(DbChildTableList& entries);

class CObjectField {
public:
    virtual ~CObjectField() = default;
    // Appends the column's child tables to `results`: 0 (also when none were
    // appended) or a status with its record in `*ppErrorInfo`. Entries
    // appended before a failure stay for the caller to free.
    virtual uint32_t expandColumn(DbServerHandle* server, const DbTableInfo* parent, const DbFieldEntry& column,
                                  DbChildTableList& results, DbErrorInfo** ppErrorInfo) = 0;
};

// A node of a user-defined type's member tree.
struct DbUdtMemberNode {
    TamLib500::SWCharString name;  // the column's name for the root
    uint32_t adoType = 202;        // adVarWChar
    uint32_t size = 256;
    uint8_t isRoot = 0;
    uint32_t childCount = 0;
    std::vector<DbUdtMemberNode> children;
    uint8_t done = 0;  // every field below it has been handed out
};

// The fields of one child table while the tables are built: the members
// whose parent has this path.
struct DbUdtFieldGroup {
    TamLib500::SWCharString path;
    std::list<DbFieldInfo*> fields;
};

// Members nested deeper than this, or a type or member with more members
// than this, are refused.
constexpr int UDT_MAX_DEPTH = 64;
constexpr int32_t UDT_MAX_MEMBERS = 10000;

class CUDTField : public CObjectField {
public:
    ~CUDTField() override = default;
    uint32_t expandColumn(DbServerHandle* server, const DbTableInfo* parent, const DbFieldEntry& column,
                          DbChildTableList& results, DbErrorInfo** ppErrorInfo) override;

    uint8_t multiLevel = 0;
    // The locale of the handle being expanded, for error records.
    TamLib500::SWCharString locale;
};

// Fills `node` with the members of `object` (a type or member), recursing
// into members when multiLevel is set; `depth` is the node's. Releases
// `object`. 0, 12 without object or node, 10 for memory, 11 for a component
// failure or a tree deeper or wider than allowed (with its record).
uint32_t readUdtMembers(CUDTField& field, IUdtMetadata* object, DbUdtMemberNode* node, int depth,
                        DbErrorInfo** ppErrorInfo);

// One step of the depth-first walk: the next leaf below `node` as a new field
// in `*field` (null when the node is done) and, in `path`, the path of its
// parent. 0, 12 without a node, 10 for memory, 600 for an ADO type that has no
// value type.
uint32_t buildUdtFieldPaths(CUDTField& field, DbUdtMemberNode* node, TamLib500::SWCharString& path,
                            DbFieldInfo** fieldInfo);

// One child table per group, in order, each taking over its group's fields.
// 0, 11 without a parent table, 10 for memory. Groups whose fields were taken
// are left empty.
uint32_t buildUdtTables(CUDTField& field, std::list<DbUdtFieldGroup>& groups, const DbTableInfo* parent,
                        DbChildTableList& results, DbErrorInfo** ppErrorInfo);

// The catalog query of a user-defined-type column. Catalog, table, column
// and schema are outside input: the catalog is written as an identifier
// between the quote characters (the closing one doubled inside), the others
// as Unicode literals with their quotes doubled. An empty catalog gives
// unqualified catalog views.
TamLib500::SWCharString BuildUdtColumnQuery(const TamLib500::SWCharString& catalog,
                                            const TamLib500::SWCharString& columnName,
                                            const TamLib500::SWCharString& tableName,
                                            const TamLib500::SWCharString& schema, TamLib500::SChar_t quotePrefix = u'[',
                                            TamLib500::SChar_t quoteSuffix = u']');

// The two catalog queries of an XML column: the schema and name of the
// column's schema collection (the collection's own schema), then the
// collection's text. `catalogPrefix` is a delimited catalog and "." or empty;
// `schema` restricts the table's schema unless `restrictSchema` is false.
TamLib500::SWCharString BuildXmlCollectionQuery(const TamLib500::SWCharString& catalogPrefix,
                                                const TamLib500::SWCharString& tableName,
                                                const TamLib500::SWCharString& columnName, bool restrictSchema,
                                                const TamLib500::SWCharString& schema);
TamLib500::SWCharString BuildXmlSchemaTextQuery(const TamLib500::SWCharString& catalogPrefix,
                                                const TamLib500::SWCharString& collectionSchema,
                                                const TamLib500::SWCharString& collectionName);

// A catalog name as a delimited identifier followed by ".", the closing
// delimiter doubled inside; empty for an empty name.
TamLib500::SWCharString CatalogPrefix(const TamLib500::SWCharString& catalog, TamLib500::SChar_t quotePrefix,
                                      TamLib500::SChar_t quoteSuffix);
// N'text' with every single quote doubled.
TamLib500::SWCharString UnicodeLiteral(const TamLib500::SWCharString& text);

class CXMLField : public CObjectField {
public:
    ~CXMLField() override = default;
    uint32_t expandColumn(DbServerHandle* server, const DbTableInfo* parent, const DbFieldEntry& column,
                          DbChildTableList& results, DbErrorInfo** ppErrorInfo) override;
};

// The component's tables as child tables of the column: `results` is
// emptied first. A table without items drops itself and every table below
// it; a table whose items give no fields drops only itself. 0, 11 without
// component or parent table, 10 for memory; single tables that fail are
// reported as assertions and skipped.
uint32_t buildXmlSchemaTables(CXMLField& field, IXmlSchemaReader* component, const DbTableInfo* parent,
                              const TamLib500::SWCharString& columnName, DbChildTableList& results,
                              DbErrorInfo** ppErrorInfo);

// The fields of one component table; `fields` is emptied first and
// `itemCount` receives the number of items the table lists. 0, 11 without
// table, 10 for memory.
uint32_t readXmlSchemaItems(CXMLField& field, IXmlSchemaTable* table, const DbTableInfo& childTable,
                            std::list<DbFieldInfo*>& fields, int32_t& itemCount, DbErrorInfo** ppErrorInfo);
