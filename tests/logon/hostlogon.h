// Logon infos as a host builds them, on the heap so that DbFreeLogonInfo can
// take them.
#pragma once

#include <unistd.h>

#include <initializer_list>
#include <string>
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

// What one logon through the export leaves with the host.
struct HostLogon {
    HostLogon() = default;
    HostLogon(const HostLogon&) = delete;
    HostLogon& operator=(const HostLogon&) = delete;
    // Logs off and frees it all.
    ~HostLogon()
    {
        DbLogoffServer(handle, nullptr);
        DbFreeLogonInfo(used);
        DbFreeErrorInfo(errors);
    }
    uint32_t status = 0;
    DbServerHandle* handle = nullptr;
    DbLogonInfo* used = nullptr;
    DbErrorInfo* errors = nullptr;
    // Polls that handed back a logon info (none should).
    int pollsWithLogonInfo = 0;
};

// One logon; an asynchronous one is polled through the export until it is no
// longer pending (or about ten seconds have gone).
inline void LogOn(HostLogon& logon, const DbLogonInfo* info, bool asynchronous, const std::u16string& start,
                  const char16_t* locale)
{
    DbLogonOptions options;
    options.asyncExecution = asynchronous ? 1 : 0;
    logon.status = DbLogonServer(info, &logon.used, &options, start.c_str(), locale, &logon.handle, &logon.errors);
    for (int i = 0; logon.status == 300 && logon.handle && i < 5000; ++i) {
        usleep(2000);
        DbLogonInfo* polled = nullptr;
        logon.status = DbLogonServer(info, &polled, &options, start.c_str(), locale, &logon.handle, &logon.errors);
        if (polled) {
            ++logon.pollsWithLogonInfo;
            DbFreeLogonInfo(polled);
        }
    }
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
