/*
 * Checks drawing into the frame buffer, the areas reported as changed, the text console on top of
 * it and the font. Lines are compared with a slow reference walk, and most other results with
 * pixels or cursor positions worked out by hand. The console draws through a FrameBuffer it is
 * given, so its tests read the result back from that buffer, using the font table as the model.
 * Screen and viewport coordinates start at 0 while text rows and columns start at 1, and rectangle
 * corners are inclusive throughout.
 */
#include "raster/frame_buffer.h"
#include "raster/font.h"
#include "raster/graphics_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "support/pixels.h"

namespace torvane {
namespace {

using testing::litPixels;
using testing::Points;

// Both corners belong to the box, so {5, 5, 5, 5} is one pixel.
struct Box {
  int64_t x1, y1, x2, y2;
};

// Every pixel of the unbounded segment between screen points, walked step by
// step along its longer axis from the end that comes first on it, each step
// taking the nearest pixel (a tie going away from that end); kept where it
// lies inside the box.
Points referenceLine(int64_t ax, int64_t ay, int64_t bx, int64_t by, Box box) {
  const bool xMajor = std::llabs(bx - ax) >= std::llabs(by - ay);
  // Ordering the ends first makes the walk independent of the direction in which the line was
  // given. Without it, ties would round differently for a line and its reverse.
  if (xMajor ? (bx < ax || (bx == ax && by < ay)) : (by < ay || (by == ay && bx < ax))) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const int64_t du = xMajor ? bx - ax : by - ay;
  const int64_t dv = std::llabs(xMajor ? by - ay : bx - ax);
  const int64_t sign = (xMajor ? by >= ay : bx >= ax) ? 1 : -1;
  Points out;
  // The whole segment is walked, even where it lies far outside the box: the steepest case below
  // takes 6,075,018 steps. That keeps the reference simple but rules it out for ends near the
  // 64-bit range.
  for (int64_t u = 0; u <= du; ++u) {
    int64_t k = 0;
    // A single point has no length along either axis, and dividing by it must be avoided.
    if (du > 0) {
      // The product of two 64-bit values can need up to 128 bits.
      const __int128 exact = static_cast<__int128>(u) * dv;
      k = static_cast<int64_t>(exact / du);
      // Rounds to the nearest step with a tie going up. From (0,0) to (4,1) at u = 2, exact is 2
      // and k is 0; twice the remainder is 4, which equals du, so k becomes 1.
      if (2 * (exact - static_cast<__int128>(k) * du) >= du) ++k;
    }
    const int64_t x = xMajor ? ax + u : ax + sign * k;
    const int64_t y = xMajor ? ay + sign * k : ay + u;
    // The box filters finished pixels and never moves the starting point, so clipping cannot alter
    // which pixels a slope passes through.
    if (x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2) out.emplace(x, y);
  }
  return out;
}

struct LineCase {
  const char* what;
  Box viewport;
  int64_t x1, y1, x2, y2;  // viewport coordinates
  bool visible;
};

TEST(FrameBufferLine, MatchesTheNearestPixelWalkAndItsReverse) {
  const Box screen{0, 0, 639, 479};
  const LineCase cases[] = {
      {"shallow", screen, 3, 4, 40, 17, true},
      {"steep", screen, 10, 10, 12, 37, true},
      {"falling", screen, 50, 60, 90, 41, true},
      {"diagonal", screen, 5, 25, 25, 5, true},
      {"single point", screen, 7, 7, 7, 7, true},
      {"horizontal", screen, 630, 479, 700, 479, true},
      {"clipped by a viewport", {100, 50, 139, 79}, -20, -7, 60, 41, true},
      {"steep through a viewport", {100, 50, 139, 79}, 30, -100, 5, 200, true},
      {"entirely off the screen", screen, -100, -100, -10, -50, false},
      {"passing beside the viewport", {100, 50, 139, 79}, 41, -5, 90, 20, false},
      {"ends beyond 16 bits", {300, 200, 339, 239}, -69981, -51988, 70533, 52396, true},
      {"steep, ends beyond 16 bits", {300, 200, 339, 239}, -39980, -3000002, 41023, 3075015, true},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Box& v = c.viewport;
    FrameBuffer forward, reverse;
    forward.setViewport(v.x1, v.y1, v.x2, v.y2);
    reverse.setViewport(v.x1, v.y1, v.x2, v.y2);
    forward.line(c.x1, c.y1, c.x2, c.y2, 5);
    reverse.line(c.x2, c.y2, c.x1, c.y1, 5);
    // The line is given relative to the viewport, while litPixels and the box are in screen
    // coordinates, so the viewport's corner is added to both ends.
    const Points expected = referenceLine(c.x1 + v.x1, c.y1 + v.y1, c.x2 + v.x1, c.y2 + v.y1, v);
    // Checks the table itself: an empty result on both sides would otherwise pass unnoticed in a
    // case meant to draw something.
    EXPECT_EQ(!expected.empty(), c.visible);
    EXPECT_EQ(litPixels(forward), expected);
    EXPECT_EQ(litPixels(reverse), expected);
  }
}

TEST(FrameBufferLine, HalfwayStepsGoAwayFromTheFirstEnd) {
  FrameBuffer fb;
  // Drawn from the right, yet the first end is (0,0), the one with the smaller x. At x = 2 the
  // exact height is 0.5 and goes to 1, away from that end; counting from (4,1) would have given
  // (2,0).
  fb.line(4, 1, 0, 0, 3);
  EXPECT_EQ(litPixels(fb), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
}

TEST(FrameBufferLine, FarOffEndsThatCannotBeWalkedStillDrawTheirVisiblePart) {
  // A horizontal and a vertical line with ends near the 64-bit range, and a
  // slope of exactly 1 through the origin.
  FrameBuffer fb;
  fb.line(-4e18L, 10, 4e18L, 10, 2);
  fb.line(20, -4e18L, 20, 4e18L, 2);
  fb.line(-1e15L, -1e15L, 1e15L, 1e15L, 2);
  for (int64_t x = 0; x < kScreenWidth; ++x) EXPECT_EQ(fb.at(x, 10), 2) << x;
  for (int64_t y = 0; y < kScreenHeight; ++y) EXPECT_EQ(fb.at(20, y), 2) << y;
  for (int64_t i = 0; i < kScreenHeight; ++i) EXPECT_EQ(fb.at(i, i), 2) << i;
  // The lines cross at (20,10), (10,10) and (20,20). Each crossing is one pixel counted twice,
  // hence the 3 taken off.
  EXPECT_EQ(litPixels(fb).size(), size_t(640 + 480 + 480 - 3));
}

TEST(FrameBuffer, RealCoordinatesGoToTheNearestTiesToEven) {
  FrameBuffer fb;
  fb.line(2.5L, 0, 2.5L, 3, 1);   // column 2
  fb.line(3.5L, 5, 3.5L, 5, 2);   // column 4
  fb.line(6.49L, 7.5L, 6.49L, 7.5L, 3);  // (6, 8)
  EXPECT_EQ(litPixels(fb), (Points{{2, 0}, {2, 1}, {2, 2}, {2, 3}, {4, 5}, {6, 8}}));
}

TEST(FrameBuffer, ViewportMakesCoordinatesRelativeAndClips) {
  FrameBuffer fb;
  fb.setViewport(100, 50, 199, 149);
  fb.line(0, 0, 0, 0, 4);
  fb.fillRect(10, 10, -10, -10, 6);  // corners in any order, clipped at the top left
  fb.fillRect(95, 95, 300, 300, 9);
  // The point drawn in colour 4 lies under the first rectangle, and the later drawing wins.
  EXPECT_EQ(fb.at(100, 50), 6);
  EXPECT_EQ(fb.at(110, 60), 6);
  EXPECT_EQ(fb.at(111, 60), 0);
  EXPECT_EQ(fb.at(199, 149), 9);
  EXPECT_EQ(fb.at(200, 149), 0);
  EXPECT_EQ(fb.at(199, 150), 0);
  EXPECT_EQ(fb.at(99, 50), 0);
  // Clipping leaves 0 to 10 of the first rectangle on each axis, 11 by 11, and 95 to 99 of the
  // second, 5 by 5.
  EXPECT_EQ(litPixels(fb).size(), size_t(11 * 11 + 5 * 5));

  // Resetting changes only how later coordinates are read; what is already drawn stays.
  fb.resetViewport();
  fb.line(639, 479, 639, 479, 2);
  EXPECT_EQ(fb.at(639, 479), 2) << "screen coordinates again";
  EXPECT_EQ(fb.at(100, 50), 6);
}

TEST(FrameBuffer, ViewportOffTheScreenIsError5) {
  // Besides corners just off the screen, the last two boxes have their corners in reverse order.
  // fillRect accepts that, but setViewport refuses it.
  const Box bad[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 640, 10}, {0, 0, 10, 480},
                     {10, 0, 5, 10},  {0, 10, 10, 5}};
  FrameBuffer fb;
  for (const Box& b : bad) {
    try {
      fb.setViewport(b.x1, b.y1, b.x2, b.y2);
      // Reached only when setViewport did not throw. A FatalError goes to the handler, which
      // checks its number.
      ADD_FAILURE() << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, kIllegalFunctionCall);
    }
  }
  fb.setViewport(0, 0, 639, 479);
  fb.setViewport(5, 5, 5, 5);  // a single pixel
  fb.fillRect(0, 0, 1, 0, 3);
  EXPECT_EQ(litPixels(fb), (Points{{5, 5}}));
}

TEST(FrameBuffer, ExclusiveOrOfAGlyphFlipsTheColoursUnderIt) {
  FrameBuffer fb;
  const uint8_t under[] = {0, 6, 7, 8};
  for (int x = 0; x < 4; ++x) fb.set(x + 10, 20, under[x]);
  fb.set(14, 20, 5);
  const Image glyph = fb.copy(10, 20, 14, 20);  // the colours as they stand
  EXPECT_EQ(glyph.width, 5);
  EXPECT_EQ(glyph.height, 1);
  EXPECT_EQ(glyph.pixels, (std::vector<uint8_t>{0, 6, 7, 8, 5}));

  // The image is one pixel narrower than the copied strip, so the fifth pixel must keep its 5.
  // Under a 7 the others turn from 0, 6, 7 and 8 into 7, 1, 0 and 15.
  fb.putXor(10, 20, Image{4, 1, {7, 7, 7, 7}});
  EXPECT_EQ(fb.at(10, 20), 7);
  EXPECT_EQ(fb.at(11, 20), 1);
  EXPECT_EQ(fb.at(12, 20), 0);
  EXPECT_EQ(fb.at(13, 20), 15);
  EXPECT_EQ(fb.at(14, 20), 5);
}

TEST(FrameBuffer, CopyAndPlacementOffTheScreenAreError5) {
  FrameBuffer fb;
  const Image small{4, 2, std::vector<uint8_t>(8, 7)};
  // Takes the operation as a callable so that it runs inside the try block.
  auto expect5 = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, kIllegalFunctionCall);
    }
  };
  // Lines and rectangles are clipped, but copy and putXor refuse anything that does not lie wholly
  // on the screen. Corners are inclusive, so 640 and 480 are each one too far.
  expect5([&] { fb.copy(0, 0, 640, 0); });
  expect5([&] { fb.copy(-1, 0, 5, 5); });
  expect5([&] { fb.copy(0, 470, 5, 480); });
  expect5([&] { fb.putXor(637, 0, small); });
  expect5([&] { fb.putXor(0, 479, small); });
  expect5([&] { fb.putXor(-1, 0, small); });
  // Four columns from 636 end at 639 and two rows from 478 end at 479. One column further, or one
  // row lower, is refused above.
  fb.putXor(636, 478, small);  // just fits
  EXPECT_EQ(fb.at(639, 479), 7);
}

struct CountingObserver : ScreenObserver {
  void screenChanged() override { ++changes; }
  int changes = 0;
};

TEST(FrameBuffer, DrawingTellsTheObserver) {
  FrameBuffer fb;
  CountingObserver observer;
  fb.setObserver(&observer);
  fb.line(0, 0, 10, 10, 1);
  fb.fillRect(0, 0, 1, 1, 2);
  fb.putXor(0, 0, Image{1, 1, {3}});
  // One notification for each operation, however many pixels it touched.
  EXPECT_EQ(observer.changes, 3);
}

// The live window copies only the changed area: a pixel changed outside it
// would stay stale there. Each operation is told with an area that holds
// every pixel it changed, and no more than its own rectangle.
struct AreaObserver : ScreenObserver {
  explicit AreaObserver(const FrameBuffer& fb) : fb(fb) {}
  // The area is read during the notification and added to those before it, so an operation that
  // notifies more than once is still judged by all it told.
  void screenChanged() override { told.add(fb.changedArea()); }
  const FrameBuffer& fb;
  ScreenArea told;
};

TEST(FrameBuffer, TheChangedAreaHoldsEveryChangedPixel) {
  struct Case {
    const char* what;
    std::function<void(FrameBuffer&, GraphicsConsole&)> draw;
    ScreenArea bound;  // the most the area may be
  } cases[] = {
      {"a line", [](FrameBuffer& fb, GraphicsConsole&) { fb.line(10, 300, 200, 20, 5); }, {10, 20, 200, 300}},
      {"a line cut by the viewport",
       [](FrameBuffer& fb, GraphicsConsole&) {
         // The ends lie far beyond 64-bit integers. The middle of the line passes through the
         // viewport, so its visible part must still be found.
         fb.setViewport(100, 100, 199, 199);
         fb.line(-1e30L, -100, 1e30L, 200, 3);
       },
       {100, 100, 199, 199}},
      {"a rectangle", [](FrameBuffer& fb, GraphicsConsole&) { fb.fillRect(630, 470, 700, 500, 9); }, {630, 470, 639, 479}},
      {"an exclusive-or",
       [](FrameBuffer& fb, GraphicsConsole&) { fb.putXor(300, 200, fb.copy(0, 0, 49, 9)); },
       {300, 200, 349, 209}},
      {"a character", [](FrameBuffer&, GraphicsConsole& c) {
         // Row 3 and column 5 begin at pixel row 32 and pixel column 32, which gives the 8 by 16
         // bound below.
         c.locate(3, 5);
         c.print("A");
       }, {32, 32, 39, 47}},
      {"the console's scroll",
       [](FrameBuffer&, GraphicsConsole& c) {
         // A line end on row 29 scrolls rows 1 to 29. At 16 pixels each that is 464 pixel rows, 0
         // to 463, and row 30 stays out of the area.
         c.locate(29, 1);
         c.lineEnd();
       },
       {0, 0, 639, 463}},
      {"a clear", [](FrameBuffer& fb, GraphicsConsole&) { fb.clear(); }, kWholeScreen},
      {"a whole screen put back",
       [](FrameBuffer& fb, GraphicsConsole&) {
         FrameBuffer::Pixels kept{};
         kept[kept.size() - 1] = 4;
         fb.setAll(kept);
         fb.changed();
       },
       kWholeScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBuffer fb;
    GraphicsConsole console(fb);
    // A different colour in every cell, so that any moved or cleared pixel
    // shows.
    for (int64_t y = 0; y < kScreenHeight; ++y)
      for (int64_t x = 0; x < kScreenWidth; ++x) fb.set(x, y, static_cast<uint8_t>(1 + (x / 8 + y / 16) % 15));
    // The pattern is announced before the observer is attached, so that painting it does not count
    // towards the case. Its colours run from 1 to 15 and never 0, so clearing a pixel or combining
    // it with a copied one always shows as a change.
    fb.changed();
    const auto before = fb.pixels();
    AreaObserver observer(fb);
    fb.setObserver(&observer);
    c.draw(fb, console);
    int64_t outside = 0, changed = 0;
    for (int64_t y = 0; y < kScreenHeight; ++y)
      for (int64_t x = 0; x < kScreenWidth; ++x) {
        if (fb.at(x, y) == before[static_cast<size_t>(y * kScreenWidth + x)]) continue;
        ++changed;
        const ScreenArea& a = observer.told;
        if (x < a.left || x > a.right || y < a.top || y > a.bottom) ++outside;
      }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0) << "of " << changed << " changed pixels";
    // Reporting the whole screen every time would pass the check above, so the area must also stay
    // inside the case's bound.
    EXPECT_GE(observer.told.left, c.bound.left);
    EXPECT_GE(observer.told.top, c.bound.top);
    EXPECT_LE(observer.told.right, c.bound.right);
    EXPECT_LE(observer.told.bottom, c.bound.bottom);
  }
}

// What the window paints: a few points far apart stay a few pixels, not
// the rows between them.
TEST(ScreenAreas, AreasApartStayApartAndAreasThatMeetBecomeOne) {
  // Areas meet when they touch, not only when they overlap: columns 3 and 4 become one rectangle.
  // A merge can set off another, as when columns 10 to 19 join 0 to 9 with 20 to 29.
  struct Case {
    const char* what;
    std::vector<ScreenArea> added;
    std::vector<ScreenArea> expected;  // in any order
  } cases[] = {
      {"a block size's three points", {{3, 479, 3, 479}, {3, 48, 3, 48}, {3, 0, 3, 0}},
       {{3, 479, 3, 479}, {3, 48, 3, 48}, {3, 0, 3, 0}}},
      {"the next block size's beside them", {{3, 0, 3, 0}, {3, 479, 3, 479}, {4, 0, 4, 0}, {4, 479, 4, 479}},
       {{3, 0, 4, 0}, {3, 479, 4, 479}}},
      {"overlapping", {{10, 10, 20, 20}, {15, 15, 30, 30}}, {{10, 10, 30, 30}}},
      {"one joining two", {{0, 0, 9, 9}, {20, 0, 29, 9}, {10, 5, 19, 5}}, {{0, 0, 29, 9}}},
      {"an empty one", {{0, 0, 1, 1}, ScreenArea{}}, {{0, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenAreas areas;
    for (const ScreenArea& a : c.added) areas.add(a);
    // The order of the rectangles is not promised, so both sides become arrays, which can be
    // sorted and compared.
    std::vector<std::array<int64_t, 4>> got, expected;
    for (const ScreenArea& a : areas) got.push_back({a.left, a.top, a.right, a.bottom});
    for (const ScreenArea& a : c.expected) expected.push_back({a.left, a.top, a.right, a.bottom});
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

TEST(ScreenAreas, HoldEveryAddedPixelInAtMostTheirNumberOfRectanglesThatDoNotMeet) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(26);
  for (int round = 0; round < 50; ++round) {
    ScreenAreas areas;
    std::vector<ScreenArea> added;
    for (int i = 0; i < 40; ++i) {
      const int64_t x = random() % kScreenWidth, y = random() % kScreenHeight;
      const ScreenArea a{x, y, std::min<int64_t>(kScreenWidth - 1, x + random() % 6),
                         std::min<int64_t>(kScreenHeight - 1, y + random() % 3)};
      added.push_back(a);
      areas.add(a);
      // The limit must hold after every addition, not just at the end of the round.
      ASSERT_LE(areas.size(), ScreenAreas::kMost);
    }
    for (const ScreenArea& a : added) {
      // One rectangle alone must contain the whole added area; being covered by several together
      // does not count.
      bool held = false;
      for (const ScreenArea& r : areas)
        held = held || (r.left <= a.left && r.top <= a.top && r.right >= a.right && r.bottom >= a.bottom);
      EXPECT_TRUE(held) << a.left << "," << a.top;
    }
    // The + 1 makes rectangles that merely touch count as meeting: a right edge at 3 meets a left
    // edge at 4. A remaining pair like that should have been merged.
    for (const ScreenArea* p = areas.begin(); p != areas.end(); ++p)
      for (const ScreenArea* q = p + 1; q != areas.end(); ++q)
        EXPECT_FALSE(p->left <= q->right + 1 && q->left <= p->right + 1 && p->top <= q->bottom + 1 &&
                     q->top <= p->bottom + 1);
  }
}

// --- Console ---------------------------------------------------------------

// The cell at text row r, column c shows the glyph in `colour` on 0.
bool cellShows(const FrameBuffer& fb, int64_t row, int64_t column, uint8_t character, uint8_t colour) {
  for (int64_t y = 0; y < 16; ++y)
    for (int64_t x = 0; x < 8; ++x) {
      // The highest bit of a font row is the leftmost pixel.
      const bool on = kFont8x16[character][y] & (0x80 >> x);
      // Rows and columns count from 1: row 2, column 3 covers pixel columns 16 to 23 and pixel
      // rows 16 to 31. Unlit pixels must be 0, so a leftover background fails too.
      if (fb.at(8 * (column - 1) + x, 16 * (row - 1) + y) != (on ? colour : 0)) return false;
    }
  return true;
}

TEST(GraphicsConsole, ACharacterRewritesItsWholeCell) {
  FrameBuffer fb;
  // A background other than 0 shows whether the unlit pixels of a cell are written as well.
  fb.fillRect(0, 0, 639, 479, 8);
  fb.setViewport(200, 200, 300, 300);  // text ignores the viewport
  GraphicsConsole console(fb);
  console.setColour(7);
  console.locate(2, 3);
  console.print("A");
  EXPECT_TRUE(cellShows(fb, 2, 3, 'A', 7));
  // The pixels just right and just left of the cell, at columns 24 and 15.
  EXPECT_EQ(fb.at(24, 16), 8);  // the next cell is untouched
  EXPECT_EQ(fb.at(15, 31), 8);
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 4);

  console.setColour(12);
  console.print(codePage437ToUtf8(0x18));
  EXPECT_TRUE(cellShows(fb, 2, 4, 0x18, 12));
}

TEST(GraphicsConsole, ItemsWrapByTheLineRule) {
  struct Case {
    const char* what;
    int64_t column;
    std::string text;
    int64_t row, columnAfter;  // cursor afterwards
  };
  // Column 81 means that the line is full and the wrap is still pending. In the last case 6
  // characters fill row 1 from column 75, 80 fill row 2 and 4 start row 3, leaving the cursor at
  // column 5.
  const Case cases[] = {
      {"fits the rest of the line", 71, std::string(10, 'x'), 1, 81},
      {"fits a line: goes to the next one first", 75, std::string(10, 'x'), 2, 11},
      {"a whole line from column 2", 2, std::string(80, 'x'), 2, 81},
      {"longer than a line: wraps where it reaches column 80", 75, std::string(90, 'x'), 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBuffer fb;
    GraphicsConsole console(fb);
    console.locate(1, c.column);
    console.print(c.text);
    EXPECT_EQ(console.row(), c.row);
    EXPECT_EQ(console.column(), c.columnAfter);
  }
  FrameBuffer fb;
  GraphicsConsole console(fb);
  console.locate(1, 75);
  console.print("abcdefghij");
  // Glyph 0 has no lit pixel, so this asks for an empty cell whatever the colour.
  EXPECT_TRUE(cellShows(fb, 1, 75, 0, 7));  // left blank
  EXPECT_TRUE(cellShows(fb, 2, 1, 'a', 7));
  console.locate(3, 79);
  // Two characters fit on row 3, 80 fill row 4 and the last one opens row 5.
  console.print(std::string(83, 'y'));
  EXPECT_TRUE(cellShows(fb, 3, 80, 'y', 7));
  EXPECT_TRUE(cellShows(fb, 4, 80, 'y', 7));
  EXPECT_TRUE(cellShows(fb, 5, 1, 'y', 7));
  EXPECT_TRUE(cellShows(fb, 5, 2, 0, 7));
  console.locate(10, 80);
  console.print("z");
  console.lineEnd();  // the pending wrap and the line end are one step
  EXPECT_EQ(console.row(), 11);
  EXPECT_EQ(console.column(), 1);
}

TEST(GraphicsConsole, LineEndOnRow29Or30ScrollsRowsAboveTheBottomOne) {
  // A line end on row 30 behaves like one on row 29: the same rows scroll and the cursor lands on
  // row 29.
  for (int64_t lastRow : {29, 30}) {
    SCOPED_TRACE(lastRow);
    FrameBuffer fb;
    GraphicsConsole console(fb);
    console.locate(5, 1);
    console.print("A");
    console.locate(30, 1);
    console.print("B");
    fb.line(0, 463, 639, 463, 6);  // the last pixel row of text row 29
    fb.line(0, 0, 639, 0, 6);      // the top row leaves the screen
    console.locate(lastRow, 1);
    console.lineEnd();
    EXPECT_EQ(console.row(), 29);
    EXPECT_EQ(console.column(), 1);
    EXPECT_TRUE(cellShows(fb, 4, 1, 'A', 7));
    EXPECT_TRUE(cellShows(fb, 5, 1, 0, 7));
    EXPECT_TRUE(cellShows(fb, 30, 1, 'B', 7));
    // The mark at pixel row 463 has moved up by one text row of 16 pixels; the 16 rows it came
    // from must now be clear.
    EXPECT_EQ(fb.at(100, 447), 6);
    for (int64_t y = 448; y < 464; ++y) EXPECT_EQ(fb.at(100, y), 0) << y;
    EXPECT_EQ(fb.at(100, 0), 0);
  }
}

TEST(GraphicsConsole, TextPositionOffTheGridIsError5) {
  FrameBuffer fb;
  GraphicsConsole console(fb);
  const std::pair<int64_t, int64_t> bad[] = {{0, 1}, {31, 1}, {1, 0}, {1, 81}, {-5, 200}};
  for (auto [row, column] : bad) {
    try {
      console.locate(row, column);
      ADD_FAILURE() << row << "," << column;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, kIllegalFunctionCall);
    }
  }
  // The largest position on the grid, one short of the refused row 31 and column 81.
  console.locate(30, 80);
  EXPECT_EQ(console.row(), 30);
  EXPECT_EQ(console.column(), 80);
}

TEST(Font, HoldsTheLettersAndTheTwoArrows) {
  auto blank = [](uint8_t c) {
    for (uint8_t row : kFont8x16[c])
      if (row) return false;
    return true;
  };
  // Compares all 16 rows of the two glyphs.
  auto same = [](uint8_t a, uint8_t b) { return std::equal(kFont8x16[a], kFont8x16[a] + 16, kFont8x16[b]); };
  EXPECT_FALSE(blank('A'));
  EXPECT_FALSE(blank('?'));
  EXPECT_TRUE(blank(' '));
  EXPECT_TRUE(blank(0));
  EXPECT_FALSE(same('A', 'B'));
  EXPECT_FALSE(same(0x18, 0x19));
  // Both arrows must be drawn as themselves, not as a question mark.
  EXPECT_FALSE(same(0x18, '?'));
  EXPECT_FALSE(same(0x19, '?'));
  EXPECT_FALSE(blank(0x18));
  EXPECT_FALSE(blank(0x19));
  EXPECT_EQ(kFont8x16[0xDB][0], 0xFF);  // the full block
  // 0xF0 lights the four high bits, which are the left four of the eight pixels.
  EXPECT_EQ(kFont8x16[0xDD][8], 0xF0);  // the left half
}

}  // namespace
}  // namespace torvane
