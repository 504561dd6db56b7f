// How the common driver library reports a failed check: to the logger, and the
// code goes on. The expression is its source text, or "FALSE"/"false" for a
// branch that should not be reached.
#pragma once

#include "dbcommon/dbtrace.h"

#define DB_ASSERT_FAILED(expression) ((void)AssertToLogfileIfEnabled(__FILE__, __LINE__, (expression)))
#define DB_ASSERT(condition, expression)          \
    do {                                          \
        if (!(condition)) DB_ASSERT_FAILED(expression); \
    } while (0)
