#include "adodb/worker.h"

#include <chrono>
#include <deque>
#include <map>
#include <utility>

#include "adodb/cursor.h"

namespace adocore {

void Worker::start(std::function<void()> fn)
{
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
    active_.store(true, std::memory_order_release);
}

std::exception_ptr Worker::join()
{
    if (thread_.joinable()) {
        thread_.join();
        active_.store(false, std::memory_order_release);
    }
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

namespace {

using Clock = std::chrono::steady_clock;

// One thread waits for every time limit of the process, since a thread per
// limited call would cost more than a short query or a logon to a local file.
// When a limit runs out, the operation gets a thread of its own that cancels it
// again every 20 ms until it ends (the statement may not have reached the
// engine yet, and a cancel may block on a server that does not answer).
class Watchdog {
public:
    struct Entry;
    using Entries = std::multimap<Clock::time_point, Entry*>;
    struct Entry {
        explicit Entry(Canceller& c) : canceller(c) {}
        Canceller& canceller;
        Entries::iterator where{};
        bool expired = false;  // set once, under the watchdog's lock
        std::thread cancelling;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };

    static Watchdog& instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    void add(Clock::time_point deadline, Entry& entry)
    {
        std::lock_guard guard(lock_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        entry.where = entries_.emplace(deadline, &entry);
        // Woken only when it would sleep past the new limit: limits that come
        // and go before the earliest one wake nobody.
        if (deadline < waitingUntil_) wake_.notify_one();
    }

    // Once it returns, nothing touches the entry or its canceller any more.
    // Answers whether the limit ran out.
    bool remove(Entry& entry)
    {
        {
            std::lock_guard guard(lock_);
            if (!entry.expired) {
                entries_.erase(entry.where);
                return false;
            }
        }
        {
            std::lock_guard guard(entry.lock);
            entry.finished = true;
        }
        entry.done.notify_one();
        entry.cancelling.join();
        return true;
    }

private:
    Watchdog() = default;
    ~Watchdog()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    static void cancelUntilFinished(Entry& entry)
    {
        std::unique_lock lock(entry.lock);
        while (!entry.finished) {
            lock.unlock();
            entry.canceller.cancel();
            lock.lock();
            entry.done.wait_for(lock, std::chrono::milliseconds(20), [&] { return entry.finished; });
        }
    }

    void run()
    {
        std::unique_lock lock(lock_);
        while (!stopping_) {
            if (entries_.empty()) {
                waitingUntil_ = Clock::time_point::max();
                wake_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            // A copy: the entry may be removed while the watchdog waits.
            const Clock::time_point deadline = first->first;
            if (Clock::now() < deadline) {
                waitingUntil_ = deadline;
                wake_.wait_until(lock, deadline);
                continue;
            }
            Entry& entry = *first->second;
            entries_.erase(first);
            entry.expired = true;
            entry.cancelling = std::thread([&entry] { cancelUntilFinished(entry); });
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    Entries entries_;
    Clock::time_point waitingUntil_ = Clock::time_point::max();  // when the thread wakes by itself
    std::thread thread_;
    bool stopping_ = false;
};

}  // namespace

void RunWithTimeout(int32_t seconds, Canceller& canceller, const std::function<void()>& fn)
{
    if (seconds <= 0) {
        fn();
        return;
    }
    Watchdog& watchdog = Watchdog::instance();
    Watchdog::Entry entry(canceller);
    watchdog.add(Clock::now() + std::chrono::seconds(seconds), entry);
    try {
        fn();
    } catch (...) {
        if (watchdog.remove(entry))
            throw dbprov::ProviderError(dbprov::DB_E_ABORTLIMITREACHED, u"Query timeout expired", u"ADODB");
        throw;
    }
    // Finished just as the time ran out: the cancel may have cut the rows short.
    if (watchdog.remove(entry))
        throw dbprov::ProviderError(dbprov::DB_E_ABORTLIMITREACHED, u"Query timeout expired", u"ADODB");
}

namespace {

// Idle threads that take the next detachable call, so that a short query does
// not pay for a new thread. A thread given up on leaves the pool for as long as
// its call runs; an idle one ends after a while.
class HelperThreads {
public:
    static HelperThreads& instance()
    {
        static HelperThreads* threads = new HelperThreads;  // never destroyed: detached threads use it at exit
        return *threads;
    }

    // Runs work on an idle thread (a new one when none is idle), then finish
    // once that thread counts as idle again, so that a caller woken by finish
    // finds it for its next call.
    void post(std::function<void()> work, std::function<void()> finish)
    {
        std::lock_guard guard(lock_);
        tasks_.push_back({std::move(work), std::move(finish)});
        // Every waiting task has an idle thread of its own, or a new one.
        if (idle_ < tasks_.size())
            std::thread([this] { serve(); }).detach();
        else
            wake_.notify_one();
    }

private:
    struct Task {
        std::function<void()> work, finish;
    };

    void serve()
    {
        std::unique_lock lock(lock_);
        ++idle_;
        for (;;) {
            if (!wake_.wait_for(lock, std::chrono::seconds(10), [&] { return !tasks_.empty(); })) {
                --idle_;
                return;
            }
            --idle_;
            ++busy_;
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task.work();
            lock.lock();
            ++idle_;
            task.finish();
            lock.unlock();
            task = {};  // what the task held may take long to let go of
            lock.lock();
            if (--busy_ == 0)
                drained_.notify_all();
        }
    }

public:
    // Waits at most `limit` for the calls still running: at exit, a call
    // given up on that the server has let go on ends before the drivers'
    // own teardown runs under it.
    void drain(std::chrono::seconds limit)
    {
        std::unique_lock lock(lock_);
        drained_.wait_for(lock, limit, [&] { return busy_ == 0; });
    }

private:

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    size_t idle_ = 0;
    size_t busy_ = 0;
    std::condition_variable drained_;
};

// Run by exit before the drivers' libraries are finalised.
struct DrainAtExit {
    ~DrainAtExit() { HelperThreads::instance().drain(std::chrono::seconds(5)); }
} g_drainAtExit;

// One detachable call, shared by the waiter, the helper thread and the
// thread that cancels it.
struct DetachedCall {
    std::function<void(Canceller&)> fn;
    Canceller canceller;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
};

// A cancel may block (the driver's cancel request waits for the server), so
// it runs on a helper of its own, again every 20 ms until the call ends.
void CancelUntilDone(const std::shared_ptr<DetachedCall>& call)
{
    std::unique_lock lock(call->lock);
    while (!call->done) {
        lock.unlock();
        call->canceller.cancel();
        lock.lock();
        call->ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return call->done; });
    }
}

constexpr auto GRACE = std::chrono::seconds(2);  // for a provider cancel to take effect

}  // namespace

void RunDetachable(int32_t seconds, const Canceller& stop, std::function<void(Canceller&)> fn)
{
    auto call = std::make_shared<DetachedCall>();
    call->fn = std::move(fn);
    HelperThreads::instance().post(
        [call] {
            try {
                call->fn(call->canceller);
            } catch (...) {
                call->error = std::current_exception();  // read by the waiter only once done is set
            }
            // What the call holds (a statement, the connection) is let go of
            // before the waiter wakes: were it last released here later, it
            // would be freed while the waiter uses the connection again.
            call->fn = nullptr;
        },
        [call] {
            {
                std::lock_guard guard(call->lock);
                call->done = true;
            }
            call->ended.notify_all();
        });

    const Clock::time_point deadline =
        seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
    enum class Why { None, Stopped, TimedOut } why = Why::None;
    Clock::time_point giveUp{};
    std::unique_lock lock(call->lock);
    while (!call->done) {
        const Clock::time_point now = Clock::now();
        if (why == Why::None && (stop.cancelled() || now >= deadline)) {
            why = stop.cancelled() ? Why::Stopped : Why::TimedOut;
            giveUp = now + GRACE;
            // Not under the call's lock, which a helper takes under the pool's.
            lock.unlock();
            HelperThreads::instance().post([call] { CancelUntilDone(call); }, [] {});
            lock.lock();
        } else if (why != Why::None && now >= giveUp) {
            break;
        }
        call->ended.wait_for(lock, std::chrono::milliseconds(20));
    }
    const bool finished = call->done;
    // Moved out, so that the helper, which may release the call last, never
    // frees an exception this thread has read: still the helper's otherwise.
    std::exception_ptr error = finished ? std::move(call->error) : nullptr;
    lock.unlock();
    if (finished && why == Why::None) {
        if (error)
            std::rethrow_exception(error);
        return;
    }
    if (why == Why::Stopped)
        throw EngineError(adErrOperationCancelled, u"Operation has been cancelled by the user.");
    throw dbprov::ProviderError(dbprov::DB_E_ABORTLIMITREACHED, u"Query timeout expired", u"ADODB");
}

}  // namespace adocore
