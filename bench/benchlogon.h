// The logon record a host builds, for an ODBC connection string through the
// ODBC provider or for any provider's properties, for the benchmarks that log
// on through DbLogonServer.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace vxbench {

// Adds each (name, text) pair as a logon property.
inline void AddLogonProperties(DbLogonInfo& info, std::initializer_list<std::pair<std::u16string, std::u16string>> pairs)
{
    for (const auto& [name, value] : pairs) {
        DbProperty property;
        property.name = duplicateWideString(name.c_str());
        property.type = stringValue;
        property.setValue(const_cast<WCHAR*>(value.c_str()), 1);
        info.logonProperties->addProperty(&property);
    }
}

// Adds Provider=MSDASQL and the connection string as its Extended Properties.
inline void AddOdbcLogonProperties(DbLogonInfo& info, const std::string& connect)
{
    AddLogonProperties(info, {{u"Provider", u"MSDASQL"}, {u"Extended Properties", TamLib500::FromUtf8(connect)}});
}

}  // namespace vxbench
