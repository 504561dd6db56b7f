#include "sqlite/sqliteconnection.h"

#include <thread>

#include "tamlib/strconv.h"

namespace VxSqlite {

const char16_t* const PROVIDER_SOURCE = u"SQLite";

namespace {

// How long a statement waits for another connection's lock before it fails
// as busy, and how often a running statement looks at its deadline.
constexpr int BUSY_WAIT_MS = 5000;
constexpr int PROGRESS_OPS = 1000;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Connection::open(const std::string& path, bool readOnly)
{
    SqliteError error;
    if (!db_.open(path, readOnly, error)) {
        std::string text = readOnly ? "The database cannot be opened for reading: " : "The database cannot be opened: ";
        throw dbprov::ProviderError(E_FAIL, TamLib500::FromUtf8(text + error.message), PROVIDER_SOURCE, u"",
                                    error.code);
    }
    sqlite3_busy_handler(db_.get(), &Connection::onBusy, this);
    sqlite3_progress_handler(db_.get(), PROGRESS_OPS, &Connection::onProgress, this);
    opened_.store(true);
    // The engine opens files lazily: read the file's header now, so that a file
    // that is no database fails here and not at the first statement. The schema
    // itself is read by the first statement that needs it.
    Statement probe;
    int rc = probe.prepare(db_.get(), "PRAGMA schema_version");
    if (rc == SQLITE_OK) rc = probe.step();
    if (rc != SQLITE_ROW) fail(rc);
}

void Connection::cancel()
{
    cancelled_.store(true);
    if (opened_.load()) db_.interrupt();
}

Connection::RunGuard::RunGuard(Connection& c, int32_t timeoutSeconds) : c_(c)
{
    c.cancelled_.store(false);
    c.timedOut_.store(false);
    c.deadline_.store(timeoutSeconds > 0 ? NowNs() + int64_t{timeoutSeconds} * 1000000000 : 0);
}

Connection::RunGuard::~RunGuard() { c_.deadline_.store(0); }

int Connection::onProgress(void* self)
{
    auto* c = static_cast<Connection*>(self);
    int64_t deadline = c->deadline_.load(std::memory_order_relaxed);
    if (deadline != 0 && NowNs() > deadline) {
        c->timedOut_.store(true);
        return 1;
    }
    return 0;
}

int Connection::onBusy(void* self, int count)
{
    auto* c = static_cast<Connection*>(self);
    // Short sleeps at first, 20 ms later; `count` sleeps have been made so far.
    int waited = count < 20 ? count * (count + 1) / 2 : 210 + (count - 20) * 20;
    if (c->cancelled_.load() || waited >= BUSY_WAIT_MS) return 0;
    int64_t deadline = c->deadline_.load();
    if (deadline != 0 && NowNs() > deadline) {
        c->timedOut_.store(true);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 20 ? count + 1 : 20));
    return 1;
}

void Connection::fail(int rc) const
{
    // The code the failing call returned is the one that counts; the message
    // is the connection's, which belongs to that call.
    SqliteError error = db_.lastError();
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) error.code = rc;
    if (error.message.empty() || (error.code & 0xFF) == SQLITE_OK) error.message = sqlite3_errstr(error.code);
    int primary = error.code & 0xFF;
    HRESULT hr = E_FAIL;
    std::u16string state;
    if (primary == SQLITE_INTERRUPT || (primary == SQLITE_BUSY && (timedOut_.load() || cancelled_.load()))) {
        if (timedOut_.load()) {
            throw dbprov::ProviderError(dbprov::DB_E_ABORTLIMITREACHED, u"The statement ran longer than its timeout allows.",
                                        PROVIDER_SOURCE, u"HYT00", error.code);
        }
        throw dbprov::ProviderError(dbprov::DB_E_CANCELED, u"The statement was cancelled.", PROVIDER_SOURCE, u"HY008",
                                    error.code);
    }
    if (primary == SQLITE_ERROR) {
        hr = dbprov::DB_E_ERRORSINCOMMAND;
        state = u"42000";
    } else if (primary == SQLITE_CONSTRAINT) {
        hr = dbprov::DB_E_INTEGRITYVIOLATION;
        state = u"23000";
    } else if (primary == SQLITE_READONLY) {
        hr = dbprov::DB_SEC_E_PERMISSIONDENIED;
    }
    throw dbprov::ProviderError(hr, TamLib500::FromUtf8(error.message), PROVIDER_SOURCE, state, error.code);
}

}  // namespace VxSqlite
