// The Win32 services of this platform, all in one include.
#pragma once

#include "win32/critsec.h"
#include "win32/globalmem.h"
#include "win32/lasterror.h"
#include "win32/logon.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/version.h"
#include "win32/wintypes.h"
