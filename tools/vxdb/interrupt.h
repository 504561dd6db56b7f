// Ctrl-C. Outside a cancellable step the tool ends at once with 130, as a
// shell reports an interrupted program. Inside one (an execution and the
// reading of its records) the first Ctrl-C only raises a flag: the step's
// loop sees it, cancels the running statement through DbCancelQuery, so that
// the server stops it too, and ends with 130. A second Ctrl-C ends at once.
#pragma once

namespace vxdb {

constexpr int ExitCode_Interrupted = 130;

// Installs the SIGINT handler; once, at start.
void InstallInterruptHandler();

// Whether Ctrl-C was pressed during the current cancellable step.
bool Interrupted();

// Marks a cancellable step for its lifetime.
class CancellableStep {
public:
    CancellableStep();
    ~CancellableStep();
    CancellableStep(const CancellableStep&) = delete;
    CancellableStep& operator=(const CancellableStep&) = delete;
};

}  // namespace vxdb
