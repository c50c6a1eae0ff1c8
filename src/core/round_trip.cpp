/*
 * Words a mismatch found elsewhere, adding one to the offset so that a difference at offset 0
 * reads as byte 1.
 */
#include "core/round_trip.h"

#include "core/work_files.h"

namespace torvane {

std::string roundTripFailureReason(const RoundTripDifference& difference) {
  return "decompressed output differs from " + std::string(kTestFileName) + " at byte " +
         std::to_string(difference.offset + 1) + " (length " + std::to_string(difference.length) +
         " against " + std::to_string(difference.expectedLength) + ")";
}

}  // namespace torvane
