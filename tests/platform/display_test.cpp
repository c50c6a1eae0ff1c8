#include "platform/display.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "support/fakes.h"
#include "support/pixels.h"

namespace torvane {
namespace {

using testing::litPixels;
using testing::Points;

struct WindowLog {
  int opened = 0;
  int closed = 0;
};

struct FakeWindow : Window {
  explicit FakeWindow(WindowLog& log) : log_(log) {}
  void close() override { ++log_.closed; }
  WindowLog& log_;
};

// The context must be the WindowLog given to setWindowOpener, since the cast from void* checks
// nothing.
Window* openFakeWindow(FrameBuffer&, void* context) {
  auto* log = static_cast<WindowLog*>(context);
  ++log->opened;
  return new FakeWindow(*log);
}

TEST(Display, ModesClearTheScreenAndResetTheViewport) {
  testing::CaptureConsole text;
  WindowLog log;
  {
    Display display(text);
    display.setWindowOpener(&openFakeWindow, &log);
    EXPECT_FALSE(display.inGraphics());
    display.graphicsMode();
    EXPECT_TRUE(display.inGraphics());
    EXPECT_EQ(&display.console(), static_cast<Console*>(&display.graphicsConsole()));
    EXPECT_EQ(log.opened, 1);

    // Leaves a line, a narrow viewport and a moved cursor behind, so that the second
    // graphicsMode() has each of them to undo.
    display.screen().line(0, 0, 639, 479, 9);
    display.screen().setViewport(10, 10, 20, 20);
    display.console().locate(7, 7);
    display.graphicsMode();
    EXPECT_EQ(log.opened, 1);  // the open window stays
    EXPECT_TRUE(litPixels(display.screen()).empty());
    // Pixel (639, 479) lies outside the viewport of 10 to 20 set above, so it takes the colour
    // only if that viewport is gone.
    display.screen().fillRect(639, 479, 639, 479, 1);
    EXPECT_EQ(display.screen().at(639, 479), 1) << "the viewport is the whole screen";
    EXPECT_EQ(display.graphicsConsole().row(), 1);
    EXPECT_EQ(display.graphicsConsole().column(), 1);

    display.screen().setViewport(10, 10, 20, 20);
    display.textMode();
    EXPECT_FALSE(display.inGraphics());
    EXPECT_EQ(&display.console(), static_cast<Console*>(&text));
    EXPECT_EQ(log.closed, 0);  // the window stays until it is closed
    EXPECT_EQ(text.clears, 1);
    display.screen().fillRect(639, 479, 639, 479, 2);
    EXPECT_EQ(display.screen().at(639, 479), 2) << "the viewport is the whole screen";

    display.closeWindow();
    EXPECT_EQ(log.closed, 1);
    display.closeWindow();  // nothing open: nothing happens
    EXPECT_EQ(log.closed, 1);
    display.graphicsMode();
    EXPECT_EQ(log.opened, 2);
  }
  EXPECT_EQ(log.closed, 2);  // the display closes its window when it goes
}

TEST(Display, BackInTextTheWindowShowsTheKeptChartAgain) {
  testing::CaptureConsole text;
  WindowLog log;
  Display display(text);
  display.setWindowOpener(&openFakeWindow, &log);
  display.graphicsMode();
  display.screen().line(0, 0, 639, 479, 9);
  display.screen().fillRect(100, 100, 200, 150, 14);
  const Points chart = litPixels(display.screen());
  display.keepChart();
  // Lights every pixel, so the match below needs textMode() to bring back what keepChart() took.
  display.screen().fillRect(0, 0, 639, 479, 7);  // as the picture's save leaves it
  display.textMode();
  EXPECT_EQ(litPixels(display.screen()), chart);
  EXPECT_EQ(log.closed, 0);
}

}  // namespace
}  // namespace torvane
