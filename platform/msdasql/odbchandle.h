// Owned ODBC handles and the diagnostics read from them.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "msdasql/odbcinc.h"

namespace msdasql {

// One diagnostic record of a failing call.
struct OdbcDiagRecord {
    std::u16string sqlState;
    int32_t nativeError = 0;
    std::u16string message;
};

// A failing ODBC call: a short description of what failed plus every
// diagnostic record the driver left on the handle.
class OdbcFailure : public std::runtime_error {
public:
    OdbcFailure(const std::string& what, std::vector<OdbcDiagRecord> records)
        : std::runtime_error(what), records_(std::move(records)) {}
    const std::vector<OdbcDiagRecord>& records() const { return records_; }
    // The SQLSTATE of the first record, empty without records.
    std::u16string sqlState() const { return records_.empty() ? std::u16string() : records_.front().sqlState; }

private:
    std::vector<OdbcDiagRecord> records_;
};

// Owns one ODBC handle of any type and frees it on destruction.
class OdbcHandle {
public:
    OdbcHandle() = default;
    // Allocates a handle of `type` under `parent` (SQL_NULL_HANDLE for an environment).
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~OdbcHandle() { reset(); }
    OdbcHandle(OdbcHandle&& other) noexcept : type_(other.type_), handle_(other.handle_)
    {
        other.handle_ = SQL_NULL_HANDLE;
    }
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    void reset();

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Held around what the driver manager and the drivers cannot do on several
// threads at once: allocating and freeing an environment (it sets the driver
// manager's globals unlocked), connecting and disconnecting (the driver
// manager and the drivers read odbc.ini and odbcinst.ini through static
// buffers; psqlODBC also sets the process locale), and every other read of
// those files. Never taken by a thread that already holds it.
std::mutex& OdbcSetupLock();

// Reads every diagnostic record of a handle, through the wide or the narrow API.
std::vector<OdbcDiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool wide);

}  // namespace msdasql
