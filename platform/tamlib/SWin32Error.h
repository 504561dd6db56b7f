// Texts of Win32 error codes.
#pragma once

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"

namespace TamLib500 {

// The system's text for an error code the platform reports, without a line
// end; "Unknown error N" for any other code.
SWCharString GetWin32Error(DWORD code);

}  // namespace TamLib500
