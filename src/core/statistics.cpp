#include "core/statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace torvane {

std::optional<long double> median(std::span<const long double> values) {
  if (values.empty()) return std::nullopt;
  std::vector<long double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const size_t middle = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[middle];
  // Halved apart, so that two values near the top of the range cannot overflow.
  return sorted[middle - 1] / 2 + sorted[middle] / 2;
}

std::optional<Summary> summarize(std::span<const long double> values) {
  if (values.empty()) return std::nullopt;
  Summary s;
  s.count = static_cast<int64_t>(values.size());
  s.median = *median(values);
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  s.min = *low;
  s.max = *high;
  long double sum = 0;
  for (long double v : values) sum += v;
  s.mean = sum / static_cast<long double>(values.size());
  if (values.size() > 1) {
    // Two passes: the deviations from the mean, not the difference of two
    // large sums, which loses the spread of close values.
    long double squares = 0;
    for (long double v : values) squares += (v - s.mean) * (v - s.mean);
    s.standardDeviation = std::sqrt(squares / static_cast<long double>(values.size() - 1));
  }
  return s;
}

std::optional<long double> medianAbsoluteDeviation(std::span<const long double> values) {
  const std::optional<long double> middle = median(values);
  if (!middle) return std::nullopt;
  std::vector<long double> distances;
  distances.reserve(values.size());
  for (long double v : values) distances.push_back(std::fabs(v - *middle));
  return median(distances);
}

std::optional<long double> relativeSpread(std::span<const long double> values) {
  const std::optional<long double> middle = median(values);
  if (!middle || !(*middle > 0)) return std::nullopt;
  return *medianAbsoluteDeviation(values) / *middle;
}

}  // namespace torvane
