#include "chart/grid.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/number.h"

namespace torvane {
namespace {

// Every block of the range, one by one: the rule as written, for ranges
// small enough to walk.
std::vector<float> walkEveryBlock(int64_t first, int64_t step, int64_t rangeEnd, int64_t inputSize) {
  std::vector<float> xs;
  for (int64_t p = first; step < 0 ? p >= rangeEnd : p <= rangeEnd; p += step) {
    const float x = static_cast<float>(639.0L * p / inputSize);
    const int64_t column = nearest(x);
    if (column >= 0 && column <= 639 && (xs.empty() || nearest(xs.back()) != column)) xs.push_back(x);
    if (step == 0) break;
  }
  return xs;
}

std::vector<int64_t> columns(const std::vector<float>& xs) {
  std::vector<int64_t> out;
  for (float x : xs) out.push_back(nearest(x));
  return out;
}

TEST(VerticalGridTest, SkippingBlocksDrawsTheSameLinesAsWalkingEveryOne) {
  struct Case { int64_t first, step, rangeEnd, inputSize; } cases[] = {
      {0, 16384, 65536, 65536},                    // 0, 159.75, 319.5, 479.25, 639
      {0, 1024, 10 << 20, 10 << 20},               // ten blocks per column
      {0, 1024, 1 << 20, 1 << 20},                 // 1.6 blocks per column
      {-(1024 << 12), 1024, 1 << 21, 1 << 20},     // starts left of the screen, runs past its right
      {(3 << 20) + 7 * 1024, -3 * 1024, -(5 << 10), 1 << 20},  // leftward, from off the right edge
      {0, 1024, 48 * 1024, 1 << 20},               // a range shorter than the input
      {5 * 1024, 0, 1 << 20, 1 << 20},             // a step that does not advance
      {0, 1000, 999999, 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " step " << c.step << " rangeEnd "
                                    << c.rangeEnd << " inputSize " << c.inputSize);
    EXPECT_EQ(verticalGridXs(c.first, c.step, c.rangeEnd, c.inputSize),
              walkEveryBlock(c.first, c.step, c.rangeEnd, c.inputSize));
  }
  EXPECT_EQ(columns(verticalGridXs(0, 16384, 65536, 65536)), (std::vector<int64_t>{0, 160, 320, 479, 639}));
}

TEST(VerticalGridTest, RangesTooLongToWalkStillCoverEveryColumnOnce) {
  // A 1 KB grid over 1 TB: a billion blocks, one line per column.
  const int64_t terabyte = int64_t{1} << 40;
  const std::vector<int64_t> all = columns(verticalGridXs(0, 1024, terabyte, terabyte));
  ASSERT_EQ(all.size(), 640u);
  for (int64_t i = 0; i < 640; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], i);
  // From the far left of the 64-bit range.
  EXPECT_EQ(verticalGridXs(INT64_MIN / 2, 1024, terabyte, terabyte).size(), 640u);
}

TEST(VerticalGridTest, StepsThatHeadAwayFromTheScreenStop) {
  // A negative step with rangeEnd far below: the lines move left, off the screen.
  EXPECT_EQ(columns(verticalGridXs(0, -1024, INT64_MIN, 1 << 20)), (std::vector<int64_t>{0}));
  // A positive step from off the right edge towards a rangeEnd far beyond it.
  EXPECT_TRUE(verticalGridXs(2 << 20, 1024, INT64_MAX, 1 << 20).empty());
  // Steps beyond the 64-bit range reach no second line.
  EXPECT_EQ(columns(verticalGridXs(0, INT64_MAX, INT64_MAX, 1 << 20)), (std::vector<int64_t>{0}));
  EXPECT_EQ(columns(verticalGridXs(1 << 20, INT64_MIN, INT64_MIN, 1 << 20)), (std::vector<int64_t>{639}));
}

TEST(VerticalGridTest, EmptyInputHasNoLines) {
  EXPECT_TRUE(verticalGridXs(0, 1024, 0, 0).empty());
}

}  // namespace
}  // namespace torvane
