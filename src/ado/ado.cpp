// The driver's exported functions.
#include "vxdb_shared/dbexport.h"

#include <cstdint>

VXDB_EXPORT int32_t IsThreadSafe() { return 1; }
