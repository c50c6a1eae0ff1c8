// The round-trip check: a run may leave its decompressed output as
// TORVANE.DEC, which is compared byte for byte with TORVANE.TST. What the
// comparison found where the two differ, and the words for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torvane {

struct RoundTripDifference {
  // Where the two first differ, from 0: the first byte whose values differ,
  // or the length of the shorter file when it is the other's beginning.
  int64_t offset = 0;
  int64_t length = 0;          // of TORVANE.DEC
  int64_t expectedLength = 0;  // of TORVANE.TST
};

struct WorkFileComparison {
  std::optional<RoundTripDifference> difference;  // nothing when the two are the same
};

// "decompressed output differs from TORVANE.TST at byte 65536 (length 65535
// against 262144)": bytes are counted from 1, as cmp counts them, so the
// byte named is the first that differs or is missing.
std::string roundTripFailureReason(const RoundTripDifference& difference);

}  // namespace torvane
