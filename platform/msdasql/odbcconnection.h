// One ODBC connection over unixODBC, through the wide API for drivers that
// have wide entry points and the narrow API with UTF-8 for the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "msdasql/odbchandle.h"

namespace msdasql {

class OdbcConnection {
public:
    OdbcConnection() = default;
    ~OdbcConnection() { close(); }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Connects with a complete ODBC connection string, never prompting.
    // `secrets` are texts (passwords) that must never appear in a diagnostic.
    // A negative login timeout keeps the driver's default. Connects and
    // disconnects run one at a time in the process (OdbcSetupLock).
    void open(const std::u16string& connectString, std::vector<std::u16string> secrets, int32_t loginTimeoutSeconds = -1);
    void close();
    bool isOpen() const { return connected_; }
    bool isWide() const { return wide_; }
    SQLHDBC handle() const { return dbc_.get(); }
    // Whether SQLGetData may read bound columns, in any column order.
    bool getsBoundData() const { return getsBoundData_; }
    // Whether SQLGetData may read a row of a block once SQLSetPos has moved to it.
    bool getsBlockData() const { return getsBlockData_; }

    // SQLGetInfo answers; empty or nullopt when the driver gives none.
    std::u16string infoText(SQLUSMALLINT what) const;
    std::optional<uint32_t> infoU32(SQLUSMALLINT what) const;
    std::optional<uint16_t> infoU16(SQLUSMALLINT what) const;

    // Diagnostics of a handle of this connection, with every secret masked.
    std::vector<OdbcDiagRecord> diagnostics(SQLSMALLINT type, SQLHANDLE handle) const;
    // Throws OdbcFailure for a failed call on a handle of this connection.
    [[noreturn]] void raise(const char* what, SQLSMALLINT type, SQLHANDLE handle) const;


private:
    OdbcHandle env_;
    OdbcHandle dbc_;
    bool wide_ = true;
    bool connected_ = false;
    bool getsBoundData_ = false;
    bool getsBlockData_ = false;
    std::vector<std::u16string> secrets_;
};

}  // namespace msdasql
