/*
 * Checks how chart quantities become pixel positions: byte offsets to columns, sizes, times and
 * memory to rows, and strip height to the first label row. Each test builds a geometry through
 * chartGeometry and compares hand-computed positions, many on exact halves, where the even
 * neighbour must win. Values outside the scale must run on past the edge, not be clamped.
 */
#include "chart/scale.h"

#include <gtest/gtest.h>

#include "chart/frame.h"
#include "support/chart_geometry.h"

namespace torvane {
namespace {

using testing::chartGeometry;

TEST(ScaleTest, XForBytesRoundsTiesToEven) {
  const ChartGeometry g = chartGeometry({.inputSize = 1278});  // two bytes per column
  // A column is 639 * p / 1278, so 3 bytes give 1.5 and 5 give 2.5, both landing on 2.
  struct Case { int64_t p, x; } cases[] = {
      {0, 0}, {1, 0}, {3, 2}, {5, 2}, {639, 320}, {1278, 639}, {2556, 1278}, {-3, -2},
  };
  for (const auto& c : cases) EXPECT_EQ(g.xForBytes(c.p), c.x) << "p " << c.p;
}

TEST(ScaleTest, YForSizeRunsFromTopRowToBottomRow) {
  const ChartGeometry g = chartGeometry({.inputSize = 1000});
  struct Case { int64_t s, y; } cases[] = {
      {0, 0}, {1000, 479}, {500, 240} /* 239.5 */, {2000, 958},
  };
  for (const auto& c : cases) EXPECT_EQ(g.yForSize(c.s), c.y) << "s " << c.s;
  // The diagonal: with inputSize = chartHeight a size is its own row.
  const ChartGeometry square = chartGeometry({.inputSize = 379, .memStripHeight = 100});
  for (int64_t s = 0; s <= 379; ++s) ASSERT_EQ(square.yForSize(s), s) << "s " << s;
}

TEST(ScaleTest, YForTimeRisesFromBottomRowAndKeepsTheFraction) {
  const ChartGeometry g = chartGeometry({.inputSize = 1000, .pxPerSecond = 2});
  // At 2 pixels a second, 0.25 s is 0.5 pixels; rounding that to 0 before subtracting from 479
  // would give row 479.
  struct Case { long double t; int64_t y; } cases[] = {
      {0, 479}, {0.25L, 478} /* 478.5: the product was not rounded first */, {0.75L, 478},
      {239.5L, 0}, {240, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(g.yForTimePixels(g.pxPerSecond * c.t), c.y) << "t " << static_cast<double>(c.t);
  EXPECT_EQ(g.yForTimePixels(0.5L), 478);
  EXPECT_EQ(g.yForTimePixels(479), 0);
}

TEST(ScaleTest, YForMemoryRunsFromRowZeroToStripHeight) {
  const ChartGeometry g = chartGeometry({.inputSize = 1000, .memStripHeight = 100, .memBaseline = 1000});
  // Rows grow with memory used: 985 left of 1000 is 15 used, 100 * 15 / 1000 = 1.5. More memory
  // than the baseline gives a negative row.
  struct Case { int64_t memAfter, y; } cases[] = {
      {1000, 0}, {0, 100}, {995, 0} /* 0.5 */, {985, 2} /* 1.5 */, {1100, -10},
  };
  for (const auto& c : cases) EXPECT_EQ(g.yForMemory(c.memAfter), c.y) << "memAfter " << c.memAfter;
}

TEST(ScaleTest, UndefinedScalesAnswerZeroInsteadOfDividingByZero) {
  const ChartGeometry empty = chartGeometry({.inputSize = 0});
  EXPECT_EQ(empty.xForBytes(4096), 0);
  EXPECT_EQ(empty.yForSize(4096), 0);
  const ChartGeometry noMemory = chartGeometry({.inputSize = 1000, .memStripHeight = 100});
  EXPECT_EQ(noMemory.yForMemory(0), 0);
  EXPECT_EQ(noMemory.yForMemory(-5), 0);
}

TEST(ScaleTest, FirstLabelRowGoesToTheEvenNeighbourOnTies) {
  // The expected rows fit 5 + (memStripHeight - 1) / 16, so 25 gives 6.5 and goes down to 6.
  struct Case { int64_t memStripHeight, row; } cases[] = {
      {0, 5}, {1, 5}, {9, 6} /* 5.5 */, {16, 6} /* 5.9375 */, {25, 6} /* 6.5 */, {100, 11}, {346, 27},
  };
  for (const auto& c : cases)
    EXPECT_EQ(firstLabelRowFor(c.memStripHeight), c.row) << "memStripHeight " << c.memStripHeight;
}

}  // namespace
}  // namespace torvane
