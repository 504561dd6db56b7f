// The row order that OLE DB promises for the schema rowsets whose readers
// group consecutive rows (an index's columns, a key's column pairs) or read
// one object's rows together. Providers put their rows in it before handing
// the rowset out.
#pragma once

#include "adodb/provider.h"

namespace dbprov {

// Sorts the rows of a schema rowset built in memory (stable):
// - COLUMNS by table catalog, schema and name;
// - INDEXES by UNIQUE (unique ones first), TYPE, index catalog, schema and
//   name, then the table and ORDINAL_POSITION;
// - FOREIGN_KEYS by the primary-key table, the foreign-key table, FK_NAME and
//   ORDINAL (the rows of unnamed keys keep their order);
// - PROCEDURE_PARAMETERS and PROCEDURE_COLUMNS by procedure catalog, schema
//   and name, each procedure's rows keeping their order.
// Nulls come first; texts compare by code unit. Other rowsets stay as they are.
void PutInSchemaOrder(SchemaEnum schema, MemoryRowStream& rows);

}  // namespace dbprov
