/*
 * Keeps the state of Ctrl-C in two flags shared by the signal handler and CancellableStep:
 * g_cancellable decides whether a press is recorded or ends the program, and g_interrupted holds a
 * recorded press until the next step starts.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace vxdb {

namespace {

volatile sig_atomic_t g_cancellable = 0;
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int)
{
    // _exit may be called from a signal handler, which exit may not; buffered output is not
    // flushed.
    if (!g_cancellable || g_interrupted) _exit(ExitCode_Interrupted);
    g_interrupted = 1;
}

}  // namespace

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

CancellableStep::CancellableStep()
{
    // Cleared before g_cancellable is raised, since the other order could wipe out a press that
    // arrives in between.
    g_interrupted = 0;
    g_cancellable = 1;
}

CancellableStep::~CancellableStep() { g_cancellable = 0; }

}  // namespace vxdb
