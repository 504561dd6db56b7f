// Builders of the logon dialog's meta-properties ("PropInfo_..."): each adds
// deep copies; the caller keeps what it passed in.
#pragma once

#include <cstdint>

#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbproperty.h"

using DbTextList = TamLib500::SIArray<TamLib500::SWCharString>;

// 0, or 10 when the sub-collection cannot be made; a null meta-property adds nothing.
uint32_t AddPropInfoSubProperty(DbProperty* property, const DbProperty* metaProperty);
void AddPropInfoUiControlType(DbProperty* property, uint32_t controlType);
void AddPropInfoRequestHandler(DbProperty* property, uint32_t handler);
void AddPropInfoFileBrowseFilter(DbProperty* property, const WCHAR* filter);
void AddPropInfoListValues(DbProperty* property, const DbTextList& values);

// Update entries: a property named entryName whose sub-collection holds the
// message type and the value to update to, appended to the collection.
void AddPropInfoUpdateList(DbPropertyCollection* collection, const WCHAR* entryName, const DbTextList& values);
void AddPropInfoUpdateBoolean2(DbPropertyCollection* collection, const WCHAR* entryName, uint8_t flag);
void AddPropInfoUpdateBoolean(DbPropertyCollection* collection, const WCHAR* entryName, uint8_t flag);
void AddPropInfoUpdateBoolean4(DbPropertyCollection* collection, const WCHAR* entryName, uint8_t flag);
void AddPropInfoUpdateProperties(DbPropertyCollection* collection, const WCHAR* entryName, const DbProperty* property);
void AddPropInfoUpdateBoolean7(DbPropertyCollection* collection, const WCHAR* entryName);
