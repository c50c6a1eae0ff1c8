// The CSV export: one row per measured run, fields quoted as RFC 4180 says.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "export/record.h"
#include "platform/disk.h"

namespace torvane {

inline constexpr std::string_view kCsvHeader =
    "block_bytes,block_kb,command,label,run,seconds,ticks,time_reported,output_bytes,"
    "peak_memory_bytes,status,user_seconds,system_seconds,verified";

// The field as written: in double quotes, its quotes doubled, when it holds a
// comma, a double quote, a CR or an LF; else as it is.
std::string csvField(std::string_view text);

// The header and one row per run, each line ending in CR LF. Texts are UTF-8
// (exportText); `status` is "ok" or the failing step's reason, else the
// failed round trip's (runFailureReason); `verified` is "true" or "false" for
// a run whose TORVANE.DEC was checked, else empty.
std::string csvExport(const BenchmarkRecord& record);

// The rows of one point, as csvExport writes them: the runs of command
// `command` (from 0), labelled `label`, at one block size. The header and
// the rows of each point as it is measured are the file.
std::string csvRows(int64_t blockBytes, int64_t command, std::string_view label,
                    std::span<const RunResult> runs, long double counterRate);

// Saves csvExport(record) as the file `name` (save.h).
void writeCsvExport(Disk& disk, const BenchmarkRecord& record, const std::string& name,
                    Site where = Site::current());

}  // namespace torvane
