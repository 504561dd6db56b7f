// Smart pointers of the tests and the void** out-parameter they fill.
#pragma once

#include "com/comdef.h"

namespace oledbtest {

template <class T>
using Ptr = _com_ptr_t<T>;

template <class T>
void** Out(Ptr<T>& ptr)
{
    return reinterpret_cast<void**>(&ptr);
}

}  // namespace oledbtest
