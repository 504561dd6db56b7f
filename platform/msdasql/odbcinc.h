// The unixODBC headers, included over this platform's own Windows base types
// so that SQLWCHAR is our WCHAR (char16_t) and nothing is defined twice.
#pragma once

#include "com/comtypes.h"
#include "win32/wintypes.h"

#ifndef ALREADY_HAVE_WINDOWS_TYPE
#define ALREADY_HAVE_WINDOWS_TYPE
#endif
#ifndef FAR
#define FAR
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef SQL_API
#define SQL_API
#endif

using HWND = void*;
using UCHAR = unsigned char;
using SCHAR = signed char;
using SQLSCHAR = SCHAR;
using SDWORD = int32_t;
using UDWORD = uint32_t;
using SWORD = int16_t;
using UWORD = uint16_t;
using SLONG = long;
using SSHORT = short;
using SDOUBLE = double;
using LDOUBLE = double;
using SFLOAT = float;
using PTR = void*;
using RETCODE = short;
using SQLHWND = void*;
using LPDWORD = DWORD*;

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

static_assert(sizeof(SQLWCHAR) == sizeof(WCHAR));
