// The JSON export: the benchmark's description and every measured run, with
// a summary per block size and command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "export/record.h"
#include "platform/disk.h"

namespace torvane {

// The layout of the document, "format": a reader that knows this one
// draws the chart again from it. Raised when a member changes meaning.
inline constexpr int kJsonFormat = 1;

// The document, indented by two spaces, ending in a line end: the
// benchmark's description, "results" (a point for each command line and
// block size that has runs, in the order measured), then how the sweep
// ended ("ended", "end_signal", "error"). Texts are UTF-8 (exportText);
// times are the figures the chart plots, each beside its exact long double
// as a C99 hexadecimal constant ("seconds_hex", "counter_rate_hz_hex"). It is written in three parts, so
// that each point can be written as it is measured: the text of jsonHead,
// jsonPoint for each point, and jsonTail is the document.
std::string jsonExport(const BenchmarkRecord& record);

// Everything before the first point, up to the opening of "results".
std::string jsonHead(const BenchmarkRecord& record);
// One point of "results", with the separator in front of it (`first`:
// the first point, which has none). `plotted`: the chart drew it (a point
// cut short by Ctrl-C or a fatal error is exported with its finished runs
// but not drawn).
std::string jsonPoint(int64_t blockBytes, int64_t command, std::span<const RunResult> runs,
                      long double counterRate, bool first, bool plotted = true);
// The close of "results" and everything after it; `anyPoint` tells whether
// a point was written.
std::string jsonTail(const BenchmarkRecord& record, bool anyPoint);

// Saves jsonExport(record) as the file `name` (save.h).
void writeJsonExport(Disk& disk, const BenchmarkRecord& record, const std::string& name,
                     Site where = Site::current());

}  // namespace torvane
