#include "adodb/detachedstream.h"

namespace adocore {

namespace {

// Rows fetched per hand-over: large enough that the hand-over costs little
// beside the copy, small enough for the first row to come soon; and no row
// more once a batch holds BATCH_BYTES, so that long values are not held by
// hundreds at a time.
constexpr int64_t BATCH = 512;
constexpr size_t BATCH_BYTES = size_t{4} << 20;

// Marks the stream busy for as long as the call that holds it runs.
struct Busy {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Busy() { flag->store(false, std::memory_order_release); }
};

}  // namespace

void DetachedStream::requireIdle() const
{
    // The rows of a batch given up on are gone: reading on would skip them.
    if (givenUp_)
        throw EngineError(adErrOperationCancelled, u"A fetch of this rowset was given up on; its rows cannot be read.");
    if (busy_->load(std::memory_order_acquire))
        throw EngineError(adErrOperationCancelled, u"The fetch that was given up on still waits on the server.");
}

DetachedStream::DetachedStream(std::unique_ptr<RowStream> inner, std::shared_ptr<Canceller> stop, int32_t seconds)
    : inner_(std::move(inner)), stop_(std::move(stop)), seconds_(seconds), columns_(inner_->columns()),
      rowsAffected_(inner_->rowsAffected())
{
}

bool DetachedStream::next()
{
    if (batch_ && pos_ + 1 < batch_->rowCount()) {
        ++pos_;
        return true;
    }
    batch_.reset();
    if (atEnd_)
        return false;
    requireIdle();
    busy_->store(true, std::memory_order_relaxed);
    auto rows = std::make_shared<std::shared_ptr<RowSet>>();
    auto ended = std::make_shared<bool>(false);
    // The stream is not cancelled through the driver: a driver may take a
    // cancel during a fetch for closing the cursor under it. The fetch given
    // up on stops at its next row.
    try {
        RunDetachable(seconds_, *stop_, [inner = inner_, rows, ended, busy = busy_](Canceller& canceller) {
            const Busy held{busy};
            *rows = RowSet::Fill(*inner, BATCH, &canceller.flag(), BATCH_BYTES, ended.get());
        });
    } catch (...) {
        givenUp_ = true;
        rowsAffected_ = -1;
        throw;
    }
    batch_ = std::move(*rows);
    pos_ = 0;
    if (*ended)
        atEnd_ = true;
    if (batch_->rowCount() == 0) {
        batch_.reset();
        return false;
    }
    return true;
}

void DetachedStream::cell(uint32_t col, Cell& out)
{
    if (!batch_) {
        out.setNull();
        return;
    }
    batch_->cell(pos_, col, out);
}

bool DetachedStream::nextResult()
{
    batch_.reset();
    // Nothing more can come from a stream that a call was given up on.
    if (givenUp_ || busy_->load(std::memory_order_acquire))
        return false;
    busy_->store(true, std::memory_order_relaxed);
    auto more = std::make_shared<bool>(false);
    try {
        RunDetachable(seconds_, *stop_, [inner = inner_, more, busy = busy_](Canceller&) {
            const Busy held{busy};
            *more = inner->nextResult();
        });
    } catch (...) {
        givenUp_ = true;
        rowsAffected_ = -1;
        throw;
    }
    columns_ = inner_->columns();
    rowsAffected_ = inner_->rowsAffected();
    atEnd_ = !*more;
    return *more;
}

}  // namespace adocore
