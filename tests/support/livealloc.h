// Counts the blocks that operator new has handed out and operator delete has
// not yet taken back, so that a test can see a free function reach everything
// without the sanitizer's leak check; and fails an allocation on request, so
// that a test can see a function give back all it made when memory runs out.
// A test program that links livealloc.cpp has these allocation functions.
#pragma once

namespace vxtest {

// Blocks from every form of operator new still live in the process.
long LiveAllocations();

// The allocation after the next `n` fails (operator new throws, the nothrow
// forms give null); a negative `n` fails none, as at the start.
void FailAllocationAfter(long n);

// Whether an allocation asked to fail has not failed yet.
bool AllocationFailurePending();

}  // namespace vxtest
