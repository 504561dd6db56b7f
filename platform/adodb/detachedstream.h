// A provider stream read a batch of rows at a time on a helper thread, so
// that a fetch waiting on a server that stopped answering can be given up on
// through a cancel or the time limit, as an execution can.
#pragma once

#include <atomic>
#include <memory>

#include "adodb/cursor.h"
#include "adodb/worker.h"

namespace adocore {

class DetachedStream final : public RowStream {
public:
    // Reads inner; a fetch gives up when stop is cancelled or after seconds
    // (> 0) without its batch, with the errors of RunDetachable. A fetch given
    // up on keeps inner until the driver returns.
    DetachedStream(std::unique_ptr<RowStream> inner, std::shared_ptr<Canceller> stop, int32_t seconds);

    // The canceller of the recordset that now reads this stream.
    void setStop(std::shared_ptr<Canceller> stop) { stop_ = std::move(stop); }

    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool next() override;
    // The current row's cell, valid until the next move.
    void cell(uint32_t col, Cell& out) override;
    bool nextResult() override;
    // As the inner stream said after the last call that ended; -1 once a call
    // was given up on (which may still be moving the inner stream on).
    int64_t rowsAffected() const override { return rowsAffected_; }
    // A call failed or was given up on: the results that were left, and the
    // output values that come after them, are lost.
    bool lost() const { return givenUp_; }

private:
    // Raises when a fetch given up on still holds inner, which one thread at
    // a time may use.
    void requireIdle() const;

    std::shared_ptr<RowStream> inner_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Canceller> stop_;
    int32_t seconds_;
    std::vector<ColumnInfo> columns_;
    std::shared_ptr<RowSet> batch_;
    uint32_t pos_ = 0;
    bool atEnd_ = false;
    bool givenUp_ = false;  // a call failed or was given up on: its rows are lost
    int64_t rowsAffected_ = -1;
};

}  // namespace adocore
