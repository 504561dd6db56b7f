// Logon infos as a host builds them, on the heap so that DbFreeLogonInfo can
// take them.
#pragma once

#include <initializer_list>
#include <utility>

#include "adodb/ado.h"
#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrecords.h"

namespace vxtest {

// A property of any value type; `data` is copied.
inline DbProperty* TypedProperty(const char16_t* name, uint32_t type, const void* data)
{
    auto* p = new DbProperty();
    p->name = duplicateWideString(name);
    p->type = type;
    p->setValue(const_cast<void*>(data), 1);
    return p;
}

inline DbProperty* StringProperty(const char16_t* name, const char16_t* value)
{
    return TypedProperty(name, stringValue, value);
}

inline void AddProperty(DbLogonInfo& info, DbProperty* property)
{
    info.logonProperties->addProperty(property);
    delete property;
}

inline DbLogonInfo* NewLogon(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties)
{
    auto* info = new DbLogonInfo();
    for (const auto& [name, value] : properties) AddProperty(*info, StringProperty(name, value));
    return info;
}

// The handle's connection as DbGetNativeConnectionPtr hands it out; null
// without one.
inline _ConnectionPtr NativeConnection(DbServerHandle* handle)
{
    IUnknown* unknown = nullptr;
    if (DbGetNativeConnectionPtr(handle, &unknown, nullptr) != 0 || !unknown) return _ConnectionPtr();
    _Connection* raw = nullptr;
    unknown->QueryInterface(_Connection::interfaceId, reinterpret_cast<void**>(&raw));
    unknown->Release();
    return _ConnectionPtr(raw, false);
}

}  // namespace vxtest
