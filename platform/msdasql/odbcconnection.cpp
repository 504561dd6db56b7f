/*
 * Opens and closes a connection through the ODBC driver manager, answers questions about its
 * driver and turns failed calls into OdbcFailure. open picks wide or narrow calls from the named
 * driver, and infoText and diagnostics follow that choice afterwards. It also collects the secrets
 * that diagnostics masks, so they are in place before the first call that can fail. Environment
 * and connection handles are set up and torn down under OdbcSetupLock, with the connection always
 * released before its environment.
 */
#include "msdasql/odbcconnection.h"

#include <mutex>

#include "msdasql/odbcconnectstring.h"
#include "tamlib/strconv.h"

namespace msdasql {

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

void OdbcConnection::open(const std::u16string& logonString, std::vector<std::u16string> secrets,
                          int32_t loginTimeoutSeconds)
{
    close();
    const std::u16string connectString = WithStreamingOptions(logonString);
    secrets_ = std::move(secrets);
    const std::vector<OdbcAttribute> attributes = ParseOdbcConnectString(connectString);
    // A password inside the connection string is masked as well as those the caller passes.
    for (const auto& a : attributes)
        if (TamLib500::EqualsNoCase(a.key, u"PWD") && !a.value.empty()) secrets_.push_back(a.value);
    wide_ = DriverHasWideEntryPoints(attributes);
    // Taken only here because close, WithStreamingOptions and DriverHasWideEntryPoints can take
    // this lock themselves.
    std::unique_lock serial(OdbcSetupLock());

    env_ = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    SQLRETURN rc = SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(rc)) raise("SQLSetEnvAttr failed", SQL_HANDLE_ENV, env_.get());
    dbc_ = OdbcHandle(SQL_HANDLE_DBC, env_.get());
    // Set before connecting, as it governs the connect itself. 0 is passed on and means no time
    // limit in ODBC; the result is not checked, so a refusal does not stop the connect.
    if (loginTimeoutSeconds >= 0)
        SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    SQLSMALLINT outLength = 0;
    if (wide_) {
        std::u16string out(1024, u'\0');
        rc = SQLDriverConnectW(dbc_.get(), nullptr, const_cast<SQLWCHAR*>(connectString.c_str()),
                               static_cast<SQLSMALLINT>(connectString.size()), out.data(),
                               static_cast<SQLSMALLINT>(out.size()), &outLength, SQL_DRIVER_NOPROMPT);
    } else {
        std::string in = ToUtf8(connectString);
        std::string out(2048, '\0');
        rc = SQLDriverConnect(dbc_.get(), nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                              static_cast<SQLSMALLINT>(in.size()), reinterpret_cast<SQLCHAR*>(out.data()),
                              static_cast<SQLSMALLINT>(out.size()), &outLength, SQL_DRIVER_NOPROMPT);
    }
    if (!SQL_SUCCEEDED(rc)) {
        // The records live on the connection handle, so they are read before it is released.
        auto records = diagnostics(SQL_HANDLE_DBC, dbc_.get());
        dbc_.reset();
        env_.reset();
        throw OdbcFailure("SQLDriverConnect failed", std::move(records));
    }
    serial.unlock();
    connected_ = true;
    // A driver that does not answer counts as having no extensions.
    const uint32_t extensions = infoU32(SQL_GETDATA_EXTENSIONS).value_or(0);
    const uint32_t needed = SQL_GD_BOUND | SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER;
    // All three bits must be set; block reads below require these and SQL_GD_BLOCK as well.
    getsBoundData_ = (extensions & needed) == needed;
    getsBlockData_ = getsBoundData_ && (extensions & SQL_GD_BLOCK) != 0;
}

void OdbcConnection::close()
{
    std::unique_lock serial(OdbcSetupLock(), std::defer_lock);
    // Without an environment there is nothing to tear down, so a repeated close, or one on an
    // object never opened, does not wait for the lock.
    if (env_) serial.lock();
    // ODBC requires the disconnect before the connection handle is freed.
    if (connected_) SQLDisconnect(dbc_.get());
    connected_ = false;
    getsBoundData_ = false;
    getsBlockData_ = false;
    dbc_.reset();
    env_.reset();
}

std::u16string OdbcConnection::infoText(SQLUSMALLINT what) const
{
    SQLSMALLINT length = 0;
    if (wide_) {
        std::u16string text(256, u'\0');
        SQLRETURN rc = SQLGetInfoW(dbc_.get(), what, text.data(), static_cast<SQLSMALLINT>(text.size() * 2), &length);
        if (!SQL_SUCCEEDED(rc)) return {};
        // SQLGetInfoW counts bytes, without the null. A length of 600 means 300 characters, too
        // many for 256, so the second call gets room for 301.
        if (static_cast<size_t>(length) / 2 >= text.size()) {
            text.assign(static_cast<size_t>(length) / 2 + 1, u'\0');
            rc = SQLGetInfoW(dbc_.get(), what, text.data(), static_cast<SQLSMALLINT>(text.size() * 2), &length);
            if (!SQL_SUCCEEDED(rc)) return {};
        }
        // Cuts off the padding and the null, and never goes past the buffer if the second answer
        // is longer than the first.
        text.resize(std::min(static_cast<size_t>(length) / 2, text.size() - 1));
        return text;
    }
    std::string text(512, '\0');
    SQLRETURN rc = SQLGetInfo(dbc_.get(), what, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    if (!SQL_SUCCEEDED(rc)) return {};
    if (static_cast<size_t>(length) >= text.size()) {
        text.assign(static_cast<size_t>(length) + 1, '\0');
        rc = SQLGetInfo(dbc_.get(), what, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
        if (!SQL_SUCCEEDED(rc)) return {};
    }
    text.resize(std::min(static_cast<size_t>(length), text.size() - 1));
    return FromUtf8(text);
}

// The caller must ask only for items that ODBC defines as 32-bit; infoU16 serves the 16-bit ones.
std::optional<uint32_t> OdbcConnection::infoU32(SQLUSMALLINT what) const
{
    SQLUINTEGER value = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc_.get(), what, &value, sizeof value, nullptr))) return std::nullopt;
    return value;
}

std::optional<uint16_t> OdbcConnection::infoU16(SQLUSMALLINT what) const
{
    SQLUSMALLINT value = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc_.get(), what, &value, sizeof value, nullptr))) return std::nullopt;
    return value;
}

std::vector<OdbcDiagRecord> OdbcConnection::diagnostics(SQLSMALLINT type, SQLHANDLE handle) const
{
    auto records = ReadDiagnostics(type, handle, wide_);
    for (auto& r : records)
        for (const auto& secret : secrets_) {
            // An empty text is found at every position, so the loop below would never end.
            if (secret.empty()) continue;
            // The search resumes after the four asterisks, so a secret that itself consists of
            // asterisks cannot match its own mask forever.
            for (size_t at = r.message.find(secret); at != std::u16string::npos; at = r.message.find(secret, at + 4))
                r.message.replace(at, secret.size(), u"****");
        }
    return records;
}

void OdbcConnection::raise(const char* what, SQLSMALLINT type, SQLHANDLE handle) const
{
    throw OdbcFailure(what, diagnostics(type, handle));
}


}  // namespace msdasql
