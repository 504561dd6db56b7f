// Counts the blocks that operator new has handed out and operator delete has
// not yet taken back, so that a test can see a free function reach everything
// without the sanitizer's leak check.
#pragma once

namespace vxtest {

// Blocks from every form of operator new still live in the process.
long LiveAllocations();

}  // namespace vxtest
