/*
 * Runs a job on its own thread, hands its exception to whoever joins, and stops provider calls
 * from another thread. Worker signals the end of the job through done_, while error_ is read after
 * the thread is joined. Canceller keeps the provider objects in use behind a mutex. Both
 * Worker::stop and the watchdog in RunWithTimeout repeat its cancel until the job has ended.
 */
#include "adodb/worker.h"

#include <chrono>

namespace adocore {

void Worker::start(std::function<void()> fn)
{
    // Assigning to a std::thread that is still joinable terminates the process, so an earlier run
    // is waited for first; its exception is dropped.
    join();
    done_.store(false);
    error_ = nullptr;
    thread_ = std::thread([this, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            error_ = std::current_exception();
        }
        done_.store(true, std::memory_order_release);
    });
}

std::exception_ptr Worker::join()
{
    if (thread_.joinable())
        thread_.join();
    return std::exchange(error_, nullptr);
}

std::exception_ptr Worker::stop(Canceller& canceller)
{
    while (running()) {
        canceller.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return join();
}

void Canceller::cancel()
{
    cancelled_ = true;
    std::lock_guard guard(lock_);
    if (command_)
        command_->cancel();
    if (stream_)
        stream_->cancel();
    if (ds_)
        ds_->cancel();
}

void Canceller::track(dbprov::Command* command, dbprov::RowStream* stream)
{
    // Waits for a cancel in progress, so once the pointers are replaced that cancel no longer uses
    // the old objects.
    std::lock_guard guard(lock_);
    command_ = command;
    stream_ = stream;
}

void Canceller::trackDataSource(dbprov::DataSource* ds)
{
    std::lock_guard guard(lock_);
    ds_ = ds;
}

void RunWithTimeout(int32_t seconds, Canceller& canceller, const std::function<void()>& fn)
{
    if (seconds <= 0) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    bool expired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; }))
            return;
        expired = true;
        // Again until fn ends: the statement may not have reached the engine yet.
        while (!finished) {
            // m is released during the cancel so that stop can set finished meanwhile.
            lock.unlock();
            canceller.cancel();
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; });
        }
    });
    auto stop = [&] {
        {
            std::lock_guard lock(m);
            finished = true;
        }
        cv.notify_all();
        watchdog.join();
    };
    try {
        fn();
    } catch (...) {
        // The join makes expired readable without the lock; destroying a joinable watchdog would
        // terminate the process.
        stop();
        if (expired)
            throw dbprov::ProviderError(dbprov::DB_E_ABORTLIMITREACHED, u"Query timeout expired", u"ADODB");
        throw;
    }
    stop();
    if (expired)  // finished just as the time ran out: the cancel may have cut the rows short
        throw dbprov::ProviderError(dbprov::DB_E_ABORTLIMITREACHED, u"Query timeout expired", u"ADODB");
}

}  // namespace adocore
