// The driver's own module search path: ";"-separated directories that may
// refer to environment variables as %NAME%.
#pragma once

#include <cstdint>

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"

// Replaces each %NAME% by the variable's value (nothing when unset; "%%" gives
// nothing) and expands the result again while it still holds references, for
// at most ENV_EXPANSION_ROUNDS rounds, so that self-references end.
inline constexpr int ENV_EXPANSION_ROUNDS = 16;
void ExpandEnvironmentReferences(const TamLib500::SWCharString& text, TamLib500::SWCharString& out);

// Appends the expanded path's directories in order, each trimmed of blanks,
// without empty ones and ending in "/". Always 0.
uint32_t SplitSearchPath(const TamLib500::SWCharString& searchPath,
                         TamLib500::SIArray<TamLib500::SWCharString>& directories);

// Loads the module from the first directory of the search path that has it;
// with an empty search path from `baseDirectory`. Relative directories resolve
// against `baseDirectory` (never the working directory), and the loader's own
// search is never used. Null when no directory gives a module.
HMODULE LoadModuleFromSearchPath(const TamLib500::SWCharString& fileName, const TamLib500::SWCharString& searchPath,
                                 const TamLib500::SWCharString& baseDirectory);
