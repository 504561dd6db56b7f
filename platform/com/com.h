// The whole COM and OLE Automation layer.
#pragma once

#include "com/bstr.h"
#include "com/comdef.h"
#include "com/comtypes.h"
#include "com/errorinfo.h"
#include "com/guid.h"
#include "com/objbase.h"
#include "com/oleauto.h"
#include "com/safearray.h"
#include "com/unknown.h"
#include "com/variant.h"
