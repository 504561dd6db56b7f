// The logon record a host builds for an ODBC connection string through the
// ODBC provider, for the benchmarks that log on through DbLogonServer.
#pragma once

#include <string>

#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace vxbench {

// Adds Provider=MSDASQL and the connection string as its Extended Properties.
inline void AddOdbcLogonProperties(DbLogonInfo& info, const std::string& connect)
{
    const std::u16string properties[][2] = {{u"Provider", u"MSDASQL"},
                                            {u"Extended Properties", TamLib500::FromUtf8(connect)}};
    for (const auto& [name, value] : properties) {
        DbProperty property;
        property.name = duplicateWideString(name.c_str());
        property.type = stringValue;
        property.setValue(const_cast<WCHAR*>(value.c_str()), 1);
        info.logonProperties->addProperty(&property);
    }
}

}  // namespace vxbench
