// The records the host and the driver exchange through the exports. Each
// begins with its own size. A host may hand in an older, shorter record: a copy
// reads a trailing field only when the source's size covers it and otherwise
// keeps the constructor's default. Strings and arrays are new[]-allocated and
// owned; copies are deep; a null source gives a default record.
//
// The records come in families, one header each; this one gathers them.
#pragma once

#include "vxdb_shared/dblogonrecords.h"
#include "vxdb_shared/dbtablerecords.h"
#include "vxdb_shared/dbcatalogrecords.h"
#include "vxdb_shared/dbqueryrecords.h"
