// The child tables of one table, printed after its own record.
#pragma once

#include "driver.h"
#include "vxdb_shared/dbapi.h"

namespace vxdb {

// Prints "child tables: N" and each child table with its fields; a failure
// prints its error records. An exit code.
int PrintChildTables(Driver& driver, DbServerHandle* handle, const DbTableInfo* table);

}  // namespace vxdb
