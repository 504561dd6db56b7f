// Process-wide state of the driver module, alive from load to unload.
#pragma once

#include <cstdint>

#include "com/comtypes.h"
#include "win32/wintypes.h"

class QueryBuilderDll;

// The driver module's own handle, kept when the module is loaded.
HMODULE DriverModuleHandle();
// The host mode of the first DbInitialize's record (DbHostMode_...).
uint32_t GetHostMode();

// Passed where ADO takes an omitted optional argument: VT_ERROR holding
// DISP_E_PARAMNOTFOUND.
extern VARIANT g_vtMissing;

// The query-builder loader, made by the first DbInitialize and destroyed by
// the last DbTerminate.
extern QueryBuilderDll* g_queryBuilder;
