// The JSON export: the benchmark's description and every measured run, with
// a summary per block size and command line.
#pragma once

#include <string>

#include "core/error.h"
#include "export/record.h"

namespace torvane {

// The document, indented by two spaces, ending in a line end. Texts are
// UTF-8 (exportText); times are the figures the chart plots.
std::string jsonExport(const BenchmarkRecord& record);

// Saves jsonExport(record) as the file `name` (save.h).
void writeJsonExport(const BenchmarkRecord& record, const std::string& name,
                     Site where = Site::current());

}  // namespace torvane
