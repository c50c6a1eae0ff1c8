/*
 * Turns a tick count into bytes, lowest first, and back, by shifts rather than a memory copy, so
 * the host's byte order does not matter.
 */
#include "core/time_report.h"

namespace torvane {

std::array<unsigned char, kTimeReportBytes> encodeTimeReport(int64_t ticks) {
  std::array<unsigned char, kTimeReportBytes> bytes{};
  const uint64_t u = static_cast<uint64_t>(ticks);
  for (size_t i = 0; i < kTimeReportBytes; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
  return bytes;
}

std::optional<int64_t> decodeTimeReport(std::string_view bytes) {
  if (bytes.size() < kTimeReportBytes) return std::nullopt;
  uint64_t u = 0;
  // From the highest byte down: 01 02 and six zeros give 0x201.
  for (size_t i = kTimeReportBytes; i-- > 0;) u = (u << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<int64_t>(u);
}

}  // namespace torvane
