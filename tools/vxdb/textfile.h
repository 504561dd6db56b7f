// Reading the files the tool is given (query definitions, dialog steps).
#pragma once

#include <string>

namespace vxdb {

// The whole file at `path` in `text`. False with `error` set ("cannot read
// PATH: Is a directory") when it cannot be opened or read to its end: a
// directory, a missing file, a read error.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace vxdb
