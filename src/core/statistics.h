// The summary of repeated measurements: median, mean, extremes and spread,
// in extended precision so that nothing is rounded before the pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace torvane {

struct Summary {
  int64_t count = 0;
  long double median = 0;  // the mean of the two middle values for an even count
  long double mean = 0;
  long double min = 0;
  long double max = 0;
  // Sample standard deviation (divided by count - 1); none for a single value.
  std::optional<long double> standardDeviation;
};

// Nothing for no values.
std::optional<long double> median(std::span<const long double> values);
std::optional<Summary> summarize(std::span<const long double> values);

// The median of the values' distances from their median: half the values lie
// at most this far from it, however far the others are.
std::optional<long double> medianAbsoluteDeviation(std::span<const long double> values);

// The median absolute deviation over the median: how far the runs spread
// around their median, as a fraction of it. Nothing for no values or a
// median of 0 or below (a time report may give such times).
std::optional<long double> relativeSpread(std::span<const long double> values);

}  // namespace torvane
