// Helpers that the structured-column units share; not used elsewhere.
#pragma once

#include <cstdint>

#include "com/comtypes.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"
#include "vxdb_shared/dbrecords.h"

// A new child table record of the parent: name and description
// "<parent name>/<suffix>", qualified name "<parent qualified name>/<suffix>",
// the parent's first two qualifiers, a table usable in SQL. Stored in `*made`
// before it is filled; 0 or 10.
uint32_t NewChildTableInfo(const DbTableInfo& parent, const TamLib500::SWCharString& suffix, DbTableInfo** made);

// Appends a property of that name and value to the record's collection: 0 or 10.
uint32_t AddBooleanTableProperty(DbTableInfo& table, const WCHAR* name, bool value);
uint32_t AddStringTableProperty(DbTableInfo& table, const WCHAR* name, const TamLib500::SWCharString& value);

// A failing call of a component, with the error object it left, as an error
// chain: default code 11.
uint32_t ReportComponentFailure(HRESULT hr, const TamLib500::SWCharString& locale, DbErrorInfo** ppErrorInfo);
// A refusal of the driver's own as such a failure, with this text.
uint32_t ReportRefusal(const WCHAR* text, const TamLib500::SWCharString& locale, DbErrorInfo** ppErrorInfo);
