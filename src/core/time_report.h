// The time report, TORVANE.TIM: a command's own run time as the count of the
// processor's counter (the one the clock reads) over the run, in 8 bytes,
// signed, little-endian. Bytes after the eighth are not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane {

inline constexpr size_t kTimeReportBytes = 8;

std::array<unsigned char, kTimeReportBytes> encodeTimeReport(int64_t ticks);

// The count in the first 8 bytes; nothing when there are fewer.
std::optional<int64_t> decodeTimeReport(std::string_view bytes);

}  // namespace torvane
