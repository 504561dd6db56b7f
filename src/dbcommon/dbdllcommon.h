// Common driver services: error records and the small helpers shared by the
// whole driver.
#pragma once

#include <cstdint>

#include "vxdb_shared/dberror.h"

// The status for a single sign-on failure of the given kind (1000 to 1004 for
// kinds 0 to 4, otherwise a general failure).
uint32_t mapSessionErrorKind(int32_t kind);

// Frees a buffer made by the value conversion routines (array new of bytes).
uint32_t freeConvertedValue(void* buffer);
