// The worker thread of an asynchronous Open or Execute, and the canceller that
// reaches the provider object running a statement.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "adodb/provider.h"

namespace adocore {

class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { join(); }

    // Runs fn on a new thread; what it throws is kept for join.
    void start(std::function<void()> fn);
    // Started and not yet joined; safe to ask from any thread.
    bool active() const { return active_.load(std::memory_order_acquire); }
    // Started and still running.
    bool running() const { return active() && !done_.load(std::memory_order_acquire); }
    // Waits for the thread; gives what it threw (null when it did not).
    std::exception_ptr join();
    // Cancels through the canceller until the thread ends (a cancel that comes
    // before the provider call starts would be lost), then joins.
    std::exception_ptr stop(class Canceller& canceller);

private:
    std::thread thread_;
    std::atomic<bool> active_{false};
    std::atomic<bool> done_{false};
    std::exception_ptr error_;
};

// Lets another thread (Cancel, the time-out watchdog, a destructor) stop the
// provider call in progress.
class Canceller {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    const std::atomic<bool>& flag() const { return cancelled_; }
    void reset() { cancelled_ = false; }
    void track(dbprov::Command* command, dbprov::RowStream* stream);
    void trackDataSource(dbprov::DataSource* ds);

private:
    std::mutex lock_;
    std::atomic<bool> cancelled_{false};
    dbprov::Command* command_ = nullptr;
    dbprov::RowStream* stream_ = nullptr;
    dbprov::DataSource* ds_ = nullptr;
};

// Runs fn; when seconds > 0 and fn is still running after them, cancels it
// through the canceller and turns what fn then throws into a time-out.
void RunWithTimeout(int32_t seconds, Canceller& canceller, const std::function<void()>& fn);

// Runs fn on a helper thread and waits for it, since a server that stops
// answering keeps a driver call (and the driver's own cancel) waiting without
// bound. When `stop` is cancelled or seconds (> 0) pass, fn's provider calls
// are cancelled through the canceller it is handed, from a thread of their
// own; fn that has not ended a grace period later is given up: it runs on
// alone, so it must own (or share) all it uses, and what it throws is lost.
// Throws what fn threw, EngineError(adErrOperationCancelled) after a stop, or
// DB_E_ABORTLIMITREACHED after the time limit.
void RunDetachable(int32_t seconds, const Canceller& stop, std::function<void(Canceller&)> fn);

}  // namespace adocore
