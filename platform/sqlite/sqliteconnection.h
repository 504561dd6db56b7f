// State shared by the SQLite provider's data source, commands and streams: the
// engine connection and what cancels or times out the statement running on it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "adodb/provider.h"
#include "sqlite/sqlitehandle.h"

namespace VxSqlite {

extern const char16_t* const PROVIDER_SOURCE;  // the Source of every error record

struct TableListMemo;  // the catalog's, in sqlitecatalog.cpp

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the database, once; fails with a ProviderError. A cancel from
    // another thread ends a wait for a locked file.
    void open(const std::string& path, bool readOnly);
    sqlite3* db() const { return db_.get(); }

    // Safe from any thread, during open too: stops what runs now and any busy wait.
    void cancel();
    bool closed() const { return closed_.load(); }
    void markClosed() { closed_.store(true); }

    // Arms the timeout (seconds, 0 none) for the statement about to run and
    // forgets an earlier cancel; the guard disarms it again.
    class RunGuard {
    public:
        RunGuard(Connection& c, int32_t timeoutSeconds);
        ~RunGuard();
        RunGuard(const RunGuard&) = delete;
        RunGuard& operator=(const RunGuard&) = delete;

    private:
        Connection& c_;
    };

    // Throws the connection's last failure (or `rc` when the connection has no
    // record of it) as a ProviderError.
    [[noreturn]] void fail(int rc) const;

    // The table list that the catalog last read, kept for its lookups by name.
    std::shared_ptr<TableListMemo>& tableListMemo() { return tableListMemo_; }

private:
    static int onProgress(void* self);
    static int onBusy(void* self, int count);

    Database db_;
    std::atomic<bool> opened_{false};  // db_ is set: other threads may interrupt it
    std::atomic<bool> closed_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> timedOut_{false};
    std::atomic<int64_t> deadline_{0};  // steady-clock nanoseconds, 0 none
    std::shared_ptr<TableListMemo> tableListMemo_;
};

// A schema rowset of the connection, in the layer's column order.
std::unique_ptr<dbprov::RowStream> OpenSchema(Connection& c, SchemaEnum schema,
                                              std::span<const dbprov::Value> restrictions);

}  // namespace VxSqlite
