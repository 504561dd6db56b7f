// The product's settings key, under which the driver, the logger and the
// other modules keep their values.
#pragma once

#include "win32/wintypes.h"

inline constexpr const WCHAR* PRODUCT_REGISTRY_KEY =
    u"Software\\Orlix Quendar\\Varnex Reports for .NET Framework 4.0\\Varnex Reports";
