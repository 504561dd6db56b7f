/*
 * Allocates, moves and frees ODBC handles, and collects the diagnostic records that a failing call
 * leaves behind. A failed allocation is reported by reading the records of the parent handle and
 * throwing them in an OdbcFailure. Nothing here takes the setup lock itself, so code that
 * allocates or frees an environment holds it around the call.
 */
#include "msdasql/odbchandle.h"

#include "tamlib/strconv.h"

namespace msdasql {

std::mutex& OdbcSetupLock()
{
    static auto* lock = new std::mutex;  // outlives every static destructor
    return *lock;
}

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type)
{
    SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
    if (!SQL_SUCCEEDED(rc)) {
        handle_ = SQL_NULL_HANDLE;
        // A failed allocation leaves its records on the parent.
        std::vector<OdbcDiagRecord> records;
        // An environment has no parent to read from, so its failure carries no records. A
        // connection's parent is an environment and a statement's is a connection.
        if (parent != SQL_NULL_HANDLE)
            records = ReadDiagnostics(type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, parent, false);
        throw OdbcFailure("SQLAllocHandle failed", std::move(records));
    }
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept
{
    if (this != &other) {
        // The old handle has to go before type_ changes, because reset() frees it with the type
        // stored beside it.
        reset();
        type_ = other.type_;
        handle_ = other.handle_;
        other.handle_ = SQL_NULL_HANDLE;
    }
    return *this;
}

void OdbcHandle::reset()
{
    if (handle_ != SQL_NULL_HANDLE) {
        SQLFreeHandle(type_, handle_);
        handle_ = SQL_NULL_HANDLE;
    }
}

std::vector<OdbcDiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool wide)
{
    std::vector<OdbcDiagRecord> records;
    if (handle == SQL_NULL_HANDLE) return records;
    // Records are numbered from 1, and the loop ends at the first number for which the driver has
    // none.
    for (SQLSMALLINT i = 1;; ++i) {
        OdbcDiagRecord rec;
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc;
        if (wide) {
            SQLWCHAR state[6] = {};
            std::u16string text(512, u'\0');
            rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
            // The length excludes the terminator. A message of 600 units does not fit 512, so the
            // buffer becomes 601 and the same record is read again; reading a record does not
            // consume it.
            if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
                text.assign(static_cast<size_t>(length) + 1, u'\0');
                rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
            }
            if (!SQL_SUCCEEDED(rc)) break;
            text.resize(std::min<size_t>(static_cast<size_t>(length), text.size() - 1));
            rec.sqlState.assign(state, TamLib500::WideLength(state));
            rec.message = std::move(text);
        } else {
            SQLCHAR state[6] = {};
            std::string text(1024, '\0');
            rc = SQLGetDiagRec(type, handle, i, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLSMALLINT>(text.size()), &length);
            if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
                text.assign(static_cast<size_t>(length) + 1, '\0');
                rc = SQLGetDiagRec(type, handle, i, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                                   static_cast<SQLSMALLINT>(text.size()), &length);
            }
            if (!SQL_SUCCEEDED(rc)) break;
            text.resize(std::min<size_t>(static_cast<size_t>(length), text.size() - 1));
            rec.sqlState = TamLib500::FromUtf8(reinterpret_cast<const char*>(state));
            rec.message = TamLib500::FromUtf8(text);
        }
        rec.nativeError = native;
        records.push_back(std::move(rec));
    }
    return records;
}

}  // namespace msdasql
