// Taking identifier quotes off a part of a qualified table name.
#pragma once

#include "tamlib/SWCharString.h"

// The text without one enclosing quote pair (double quote, grave accent or
// square brackets). A closing character is taken off only after an opening
// one, so a name that merely ends in one keeps it.
TamLib500::SWCharString UnquoteIdentifier(const TamLib500::SWCharString& text);
