// Shared by the file operations: how a failed system call on a named file
// becomes a FatalError.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace torvane {

// Throws FatalError for errnoValue, the reason being `what` (which names the
// file), ": " and the system's description. A missing entry whose directory
// part does not lead to a directory is error 76 (path not found), not 53.
[[noreturn]] void failOnFile(int errnoValue, std::string_view path, const std::string& what,
                             Site where);

}  // namespace torvane
