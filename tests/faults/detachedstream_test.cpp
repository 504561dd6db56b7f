// A provider stream read on helper threads, one of whose calls was given up
// on while it still waits (as on a server that stopped answering): what the
// recordset asks of the stream afterwards must not reach into the provider's
// stream, which the call given up on is still moving on. Run under
// ThreadSanitizer as well as plainly.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "adodb/detachedstream.h"

namespace {

// What the stream shares with the test: a gate its nextResult waits on, and
// whether it was read while it waited.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> waiting{false};
    std::atomic<bool> readWhileWaiting{false};
    std::atomic<bool> ended{false};
};

// A provider's stream whose next result waits until the gate opens.
class GatedStream final : public dbprov::RowStream {
public:
    explicit GatedStream(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    const std::vector<dbprov::ColumnInfo>& columns() const override { return columns_; }
    bool next() override { return false; }
    void cell(uint32_t, dbprov::Cell& out) override { out.setNull(); }
    bool nextResult() override
    {
        gate_->waiting = true;
        std::unique_lock hold(gate_->lock);
        gate_->opened.wait(hold, [&] { return gate_->open; });
        gate_->waiting = false;
        return false;
    }
    int64_t rowsAffected() const override
    {
        if (gate_->waiting) gate_->readWhileWaiting = true;
        return 3;
    }
    ~GatedStream() override { gate_->ended = true; }

private:
    std::shared_ptr<Gate> gate_;
    std::vector<dbprov::ColumnInfo> columns_;
};

// The count of rows affected was read from the provider's stream while the
// next result given up on still ran in it on the helper.
TEST(DetachedStreamGivenUp, RowsAffectedLeavesTheProvidersStreamAlone)
{
    auto gate = std::make_shared<Gate>();
    auto stop = std::make_shared<adocore::Canceller>();
    {
        adocore::DetachedStream stream(std::make_unique<GatedStream>(gate), stop, 1);
        EXPECT_EQ(stream.rowsAffected(), 3);
        EXPECT_ANY_THROW(stream.nextResult());  // given up on at the time limit
        EXPECT_TRUE(gate->waiting);
        EXPECT_EQ(stream.rowsAffected(), -1);  // unknown: the call given up on still moves it on
        EXPECT_FALSE(gate->readWhileWaiting);
    }
    {
        std::lock_guard hold(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    // The call given up on lets go of the provider's stream once it ends.
    while (!gate->ended) std::this_thread::yield();
}

}  // namespace
