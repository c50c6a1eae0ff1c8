// Byte-for-byte comparison of a work file a step leaves (TORVANE.DEC) with
// another file (TORVANE.TST), for the round-trip check.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/round_trip.h"

namespace torvane {

// Compares the work file `name` with the file `expected`, each read once in
// large blocks and only up to the first difference. Nothing when no regular
// file, or link to one, is at `name` (a dangling link is none); error 75 when
// a directory, FIFO, device or socket is there, which is not opened.
std::optional<WorkFileComparison> compareWorkFile(std::string_view name, std::string_view expected,
                                                  Site where = Site::current());

}  // namespace torvane
