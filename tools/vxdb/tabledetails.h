// vxdb table's details: the fields, indexes, foreign keys and parameters of
// one table record, each printed as an aligned text table.
#pragma once

#include "driver.h"
#include "session.h"
#include "vxdb_shared/dbapi.h"

namespace vxdb {

// Each prints its section and answers an exit code; a failing export is
// printed with its error chain.
int PrintTableFields(Driver& driver, Session& session, const DbTableInfo* table);
int PrintTableIndexes(Driver& driver, Session& session, const DbTableInfo* table);
// The keys the table holds and the keys that refer to it.
int PrintTableKeys(Driver& driver, Session& session, const DbTableInfo* table);
int PrintTableParameters(Driver& driver, Session& session, const DbTableInfo* table);

}  // namespace vxdb
