// The child tables of one table, printed after its own record.
#pragma once

#include "driver.h"
#include "session.h"
#include "vxdb_shared/dbapi.h"

namespace vxdb {

// Prints "child tables: N" and each child table with its fields as an
// aligned text table; a failing export is printed with its error chain.
// Answers an exit code.
int PrintChildTables(Driver& driver, Session& session, const DbTableInfo* table);

}  // namespace vxdb
