// Shared by the file operations: how a failed system call on a named file
// becomes a FatalError.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace torvane {

// Throws FatalError for errnoValue, the reason being `what` (which names the
// file), ": " and the system's description. A missing entry whose directory
// part does not lead to a directory is error 76 (path not found), not 53.
[[noreturn]] void failOnFile(int errnoValue, std::string_view path, const std::string& what,
                             Site where);

// What an entry that is not a regular file is, in the system's words where
// it has some ("Is a directory", "Is a FIFO (named pipe)", ...).
std::string nonRegularKind(mode_t mode);

}  // namespace torvane
