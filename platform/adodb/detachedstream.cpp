#include "adodb/detachedstream.h"

namespace adocore {

namespace {

// Rows fetched per hand-over: large enough that the hand-over costs little
// beside the copy, small enough for the first row to come soon.
constexpr int64_t BATCH = 512;

}  // namespace

DetachedStream::DetachedStream(std::unique_ptr<RowStream> inner, std::shared_ptr<Canceller> stop, int32_t seconds)
    : inner_(std::move(inner)), stop_(std::move(stop)), seconds_(seconds), columns_(inner_->columns())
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
    auto rows = std::make_shared<std::shared_ptr<RowSet>>();
    // The stream is not cancelled through the driver: a driver may take a
    // cancel during a fetch for closing the cursor under it. The fetch given
    // up on stops at its next row.
    RunDetachable(seconds_, *stop_, [inner = inner_, rows](Canceller& canceller) {
        *rows = RowSet::Fill(*inner, BATCH, &canceller.flag());
    });
    batch_ = std::move(*rows);
    pos_ = 0;
    if (batch_->rowCount() < BATCH)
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
    auto more = std::make_shared<bool>(false);
    RunDetachable(seconds_, *stop_, [inner = inner_, more](Canceller&) { *more = inner->nextResult(); });
    columns_ = inner_->columns();
    atEnd_ = !*more;
    return *more;
}

}  // namespace adocore
