// A sources rowset over rows held in memory: IRowset and IAccessor with
// row-data accessors. Columns: SOURCES_NAME, SOURCES_PARSENAME,
// SOURCES_DESCRIPTION (DBTYPE_WSTR), SOURCES_TYPE (DBTYPE_UI2),
// SOURCES_ISPARENT (DBTYPE_BOOL, always false), SOURCES_CLSID (DBTYPE_WSTR, null when the
// source has no class id). Texts bind as DBTYPE_WSTR only; the numbers as
// DBTYPE_I2, I4, UI2, UI4 or BOOL.
#pragma once

#include <string>
#include <vector>

#include "oledb/oledb.h"

namespace oledb {

struct SourceRow {
    std::u16string name;
    std::u16string parseName;
    std::u16string description;
    uint16_t type = DBSOURCETYPE_DATASOURCE;
    std::u16string clsid;  // braced text, empty for none
};

// Checks the arguments of ISourcesRowset::GetSourcesRowset (no outer object,
// no property sets) and hands out a rowset over the rows.
HRESULT OpenSourcesRowset(std::vector<SourceRow> rows, IUnknown* outer, REFIID riid, ULONG propertySetCount,
                          IUnknown** out);

}  // namespace oledb
