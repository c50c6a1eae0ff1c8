// The live window, under a real X server (Xvfb): what it shows is read back
// from the server and compared with the frame buffer, pixel for pixel once
// scaled back; keys and the close button go in as a user's would. The
// program is torvane-quick, whose calibration does not wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/window_sdl.h"
#include "support/fakes.h"
#include "support/run_program.h"
// Last: the X headers define macros with common names.
#include "app/live_program.h"

namespace torvane {
namespace {

using testing::LiveProgram;
using testing::RgbImage;

// The picture's colour table, 0xRRGGBB.
constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85400, 0xA8A8A8,
    0x545454, 0x5454FC, 0x54FC54, 0x54FCFC, 0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC,
};

using Screen = std::vector<uint8_t>;  // 640 x 480 colour indices

Screen screenOf(const FrameBuffer& fb) { return Screen(fb.pixels().begin(), fb.pixels().end()); }

// The colour indices a saved picture holds (4-bit, bottom row first).
Screen screenOfPicture(const std::string& bmp) {
  Screen screen(static_cast<size_t>(kScreenWidth * kScreenHeight));
  if (bmp.size() != 153718) return {};
  for (int64_t r = 0; r < kScreenHeight; ++r)
    for (int64_t i = 0; i < kScreenWidth / 2; ++i) {
      const auto byte = static_cast<uint8_t>(bmp[static_cast<size_t>(118 + r * 320 + i)]);
      const size_t at = static_cast<size_t>((kScreenHeight - 1 - r) * kScreenWidth + 2 * i);
      screen[at] = byte >> 4;
      screen[at + 1] = byte & 0x0F;
    }
  return screen;
}

// The screen as a window of w x h must show it: each pixel a square of the
// largest whole factor that fits, the picture centred, black around it.
RgbImage windowOf(const Screen& screen, int64_t w, int64_t h) {
  RgbImage image{w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), 0)};
  const int64_t s = windowScale(w, h);
  const int64_t left = (w - kScreenWidth * s) / 2, top = (h - kScreenHeight * s) / 2;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = x - left, sy = y - top;
      if (sx >= 0 && sy >= 0 && sx < kScreenWidth * s && sy < kScreenHeight * s)
        image.pixels[static_cast<size_t>(y * w + x)] =
            kPalette[screen[static_cast<size_t>((sy / s) * kScreenWidth + sx / s)]];
    }
  return image;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  const double deadline = testing::monotonicSeconds() + seconds;
  for (;;) {
    if (done()) return true;
    if (testing::monotonicSeconds() > deadline) return false;
    testing::sleepSeconds(0.05);
  }
}

// Sets an environment variable for the test's own process, and puts the old
// value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string whyNoWindowTest() {
#if !TORVANE_HAVE_SDL2
  return "the build has no SDL2 (libsdl2-dev), so there is no window";
#endif
#ifndef TORVANE_TEST_HAVE_X11_HEADERS
  return "the X11 headers (libx11-dev) are missing";
#endif
  if (!testing::onPath("Xvfb")) return "Xvfb is not installed (package xvfb)";
  if (!testing::onPath("xdotool")) return "xdotool is not installed (package xdotool)";
  return {};
}

// A chart that does not change: no command lines, and a step of 0 so that
// the sweep goes on until a key ends it.
const char kStillConfig[] =
    "input.txt\r\n64\r\n0.5\r\n0\r\nFileSize\r\n0\r\n100\r\n48\r\n";

void writeInput() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  testing::writeFile("input.txt", text);
}

#ifdef TORVANE_TEST_HAVE_X11_HEADERS

// Everything a window test needs: the server, a client reading it, and
// xdotool pointed at it.
class LiveX {
 public:
  LiveX() : client_(server_.display()) {}
  bool up() const { return !server_.display().empty() && client_.ok(); }
  const std::string& display() const { return server_.display(); }
  testing::XClient& client() { return client_; }
  void crashServer() {
    client_.disconnect();
    server_.stop(SIGKILL);
  }

  std::string xdotool(const std::string& arguments) {
    return testing::commandOutput("DISPLAY=" + display() + " xdotool " + arguments + " 2>/dev/null");
  }
  // The program's window, 0 while there is none.
  unsigned long torvaneWindow() {
    return std::strtoul(xdotool("search --name '^Torvane'").c_str(), nullptr, 10);
  }
  void pressKey(unsigned long window, const std::string& key) {
    xdotool("windowfocus --sync " + std::to_string(window) + " key " + key);
  }
  void resize(unsigned long window, int w, int h) {
    // Kept on the screen: the server gives out the pixels of a whole window only.
    xdotool("windowmove --sync " + std::to_string(window) + " 0 0");
    xdotool("windowsize --sync " + std::to_string(window) + " " + std::to_string(w) + " " + std::to_string(h));
  }
  // The window's picture once it has been painted (a chart is never one
  // colour all over; a window not yet painted is) and two readings in a row
  // agree. After a resize, `before` is the picture from before it: the
  // server keeps the old picture in the window's corner until the window is
  // painted again, and a repainted chart sits elsewhere.
  std::optional<RgbImage> settled(unsigned long window, int64_t w, int64_t h,
                                  const RgbImage* before = nullptr) {
    std::optional<RgbImage> last, now;
    auto painted = [](const RgbImage& image) {
      return std::any_of(image.pixels.begin(), image.pixels.end(),
                         [&](uint32_t p) { return p != image.pixels.front(); });
    };
    auto stillBefore = [&](const RgbImage& image) {
      if (!before || before->width > image.width || before->height > image.height) return false;
      for (int64_t y = 0; y < before->height; ++y)
        for (int64_t x = 0; x < before->width; ++x)
          if (image.at(x, y) != before->at(x, y)) return false;
      return true;
    };
    waitFor(
        [&] {
          last = std::move(now);
          now = client_.grab(window);
          return now && last && *now == *last && now->width == w && now->height == h &&
                 painted(*now) && !stillBefore(*now);
        },
        20);
    return now;
  }

 private:
  testing::XvfbServer server_;
  testing::XClient client_;
};

#define SKIP_WITHOUT_WINDOW()                                                 \
  do {                                                                        \
    const std::string why = whyNoWindowTest();                                \
    if (!why.empty()) GTEST_SKIP() << why;                                    \
  } while (0)

TEST(WindowTest, ShowsTheScreenScaledAndTakesKeysAndTheCloseButton) {
  SKIP_WITHOUT_WINDOW();
  LiveX x;
  if (!x.up()) GTEST_SKIP() << "Xvfb did not start, or libX11 could not be loaded";
  ScopedEnv display("DISPLAY", x.display().c_str());
  ScopedEnv compose("XCOMPOSEFILE", nullptr);

  FrameBuffer fb;
  for (int c = 0; c < 16; ++c) fb.fillRect(40 * c, 0, 40 * c + 39, 239, c);
  TerminalKeyboard keyboard;
  std::unique_ptr<Window> window(openLiveWindow(fb, &keyboard));
  ASSERT_NE(window, nullptr);
  // The window's start leaves the compose table out, and the environment
  // as it was.
  EXPECT_EQ(std::getenv("XCOMPOSEFILE"), nullptr);
  unsigned long id = 0;
  ASSERT_TRUE(waitFor([&] { return (id = x.torvaneWindow()) != 0; }, 10));

  auto shows = [&](int64_t w, int64_t h) {
    return waitFor(
        [&] {
          auto image = x.client().grab(id);
          return image && image->width == w && image->height == h && *image == windowOf(screenOf(fb), w, h);
        },
        10);
  };
  // The server's screen is 1600 x 1200: twice 640 x 480 is the most that fits.
  EXPECT_TRUE(shows(1280, 960)) << "the first picture";
  fb.line(0, 479, 639, 240, 12);  // drawing goes on: the window follows it
  fb.putXor(100, 100, fb.copy(0, 0, 99, 99), Site::current());
  EXPECT_TRUE(shows(1280, 960)) << "after more drawing";
  x.resize(id, 1300, 1000);  // whole factor 2, 10 and 20 pixels of black around
  EXPECT_TRUE(shows(1300, 1000)) << "after the resize";
  x.resize(id, 700, 500);  // whole factor 1, black around
  EXPECT_TRUE(shows(700, 500)) << "after the resize to less than twice";

  std::optional<std::string> key;
  x.pressKey(id, "a");
  EXPECT_TRUE(waitFor([&] { return (key = keyboard.poll()).has_value(); }, 10));
  EXPECT_EQ(key.value_or("none"), "a");
  EXPECT_TRUE(keyboard.present());

  // The close button is a key too, and the window goes.
  x.client().requestClose(id);
  EXPECT_TRUE(waitFor([&] { return (key = keyboard.poll()).has_value(); }, 10));
  EXPECT_EQ(key.value_or("none"), "\x1b");
  EXPECT_TRUE(keyboard.lastKeyClosedWindow());
  EXPECT_TRUE(waitFor([&] { return x.torvaneWindow() == 0; }, 10));
  if (!terminal::stdinIsTerminal()) {
    EXPECT_FALSE(keyboard.present());
  }
  window->close();
  window->close();  // every way out may close it again
  window.reset();
  fb.line(0, 0, 639, 479, 15);  // the screen has no observer any more

  // A second window in the same process; closed from the program's side.
  // A compose table the user names is theirs.
  ScopedEnv named("XCOMPOSEFILE", "/nonexistent/Compose");
  window.reset(openLiveWindow(fb, &keyboard));
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), "/nonexistent/Compose");
  EXPECT_TRUE(waitFor([&] { return x.torvaneWindow() != 0; }, 10));
  window->close();
  window.reset();
  EXPECT_TRUE(waitFor([&] { return x.torvaneWindow() == 0; }, 10));
  if (!terminal::stdinIsTerminal()) {
    EXPECT_FALSE(keyboard.present());
  }
}

LiveProgram::Options windowed(const std::string& display) {
  LiveProgram::Options options;
  options.set = {"DISPLAY=" + display};
  options.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  return options;
}

TEST(WindowTest, ProgramWindowMatchesThePictureAndAKeyEndsTheSweep) {
  SKIP_WITHOUT_WINDOW();
  LiveX x;
  if (!x.up()) GTEST_SKIP() << "Xvfb did not start, or libX11 could not be loaded";
  testing::ScopedTempDir dir;
  writeInput();
  testing::writeFile("still.cfg", kStillConfig);

  LiveProgram program(testing::programPath("torvane-quick"), {"--export-json", "ended.json", "still.cfg"},
                      windowed(x.display()));
  unsigned long id = 0;
  // The chart is up once the sweep has cut the test file.
  ASSERT_TRUE(waitFor([&] { return testing::fileExists("TORVANE.TST") && (id = x.torvaneWindow()) != 0; }, 60));
  std::optional<RgbImage> opened = x.settled(id, 1280, 960);
  ASSERT_TRUE(opened);
  x.resize(id, 1300, 1000);
  std::optional<RgbImage> large = x.settled(id, 1300, 1000, &*opened);
  ASSERT_TRUE(opened && large);
  EXPECT_TRUE(program.running());
  x.pressKey(id, "space");
  EXPECT_EQ(program.waitForExit(30), std::optional<int>(0)) << testing::readFile("out.txt") << testing::readFile("err.txt");
  EXPECT_NE(testing::readFile("out.txt").find("Look at graph1.bmp. There must be something..."), std::string::npos);
  EXPECT_NE(testing::readFile("ended.json").find("\"ended\": \"key\""), std::string::npos);

  const Screen picture = screenOfPicture(testing::readFile("graph1.bmp"));
  ASSERT_FALSE(picture.empty());
  EXPECT_TRUE(*opened == windowOf(picture, 1280, 960));
  EXPECT_TRUE(*large == windowOf(picture, 1300, 1000));

  // Without a display the same run is headless; its picture is the same but
  // for what measures the machine. With a strip of 48 rows the first label
  // row is nearest((48 + 15) / 16 + 4) = 8: "Freq:" is on text row 10. The
  // strip itself follows the available memory: its title ("AvailRAM="), where
  // the title starts, and the spacing of its grid, whose lines run from row 0
  // to row 48 inclusive (one lands on row 48 when the spacing divides 48).
  testing::ProgramOptions headless;
  headless.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::rename("graph1.bmp", "windowed.bmp");
  testing::ProgramRun run = testing::runProgram(testing::programPath("torvane-quick"), {"still.cfg"}, headless);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const Screen alone = screenOfPicture(testing::readFile("graph1.bmp"));
  ASSERT_FALSE(alone.empty());
  auto measuringRow = [](int64_t y) { return y <= 48 || y / 16 + 1 == 10; };
  int64_t differing = 0;
  std::string firstDifference;
  for (int64_t y = 0; y < kScreenHeight; ++y) {
    if (measuringRow(y)) continue;
    for (int64_t x = 0; x < kScreenWidth; ++x) {
      const size_t at = static_cast<size_t>(y * kScreenWidth + x);
      if (picture[at] == alone[at]) continue;
      if (differing++ == 0)
        firstDifference = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  EXPECT_EQ(differing, 0) << firstDifference;
}

TEST(WindowTest, ClosingTheProgramWindowEndsTheSweep) {
  SKIP_WITHOUT_WINDOW();
  LiveX x;
  if (!x.up()) GTEST_SKIP() << "Xvfb did not start, or libX11 could not be loaded";
  testing::ScopedTempDir dir;
  writeInput();
  testing::writeFile("still.cfg", kStillConfig);

  LiveProgram program(testing::programPath("torvane-quick"), {"--export-json", "ended.json", "still.cfg"},
                      windowed(x.display()));
  unsigned long id = 0;
  ASSERT_TRUE(waitFor([&] { return testing::fileExists("TORVANE.TST") && (id = x.torvaneWindow()) != 0; }, 60));
  EXPECT_TRUE(program.running());
  x.client().requestClose(id);
  EXPECT_EQ(program.waitForExit(30), std::optional<int>(0));
  EXPECT_TRUE(testing::fileExists("graph1.bmp"));
  EXPECT_NE(testing::readFile("ended.json").find("\"ended\": \"window\""), std::string::npos);
  EXPECT_EQ(x.torvaneWindow(), 0u);
}

// With a user at a terminal the program waits for a key at the end: the
// window stays open through that wait, showing the saved chart again (not
// the grey the save paints), its title saying that a key or closing it ends
// the program, and a key in it, or closing it, ends the wait.
TEST(WindowTest, AfterTheSaveTheWindowShowsTheChartThroughTheFinalWait) {
  SKIP_WITHOUT_WINDOW();
  LiveX x;
  if (!x.up()) GTEST_SKIP() << "Xvfb did not start, or libX11 could not be loaded";
  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "a key ends the wait" : "closing the window ends the wait");
    testing::ScopedTempDir dir;
    writeInput();
    testing::writeFile("still.cfg", kStillConfig);
    LiveProgram::Options options = windowed(x.display());
    options.terminalInput = true;
    LiveProgram program(testing::programPath("torvane-quick"), {"still.cfg"}, options);
    unsigned long id = 0;
    ASSERT_TRUE(waitFor([&] { return testing::fileExists("TORVANE.TST") && (id = x.torvaneWindow()) != 0; }, 60));
    const std::optional<RgbImage> chart = x.settled(id, 1280, 960);
    ASSERT_TRUE(chart && chart->width == 1280 && chart->height == 960);
    x.pressKey(id, "space");  // ends the sweep; the picture is saved

    ASSERT_TRUE(waitFor([] { return testing::fileExists("graph1.bmp"); }, 30));  // complete once it is there
    const RgbImage saved = windowOf(screenOfPicture(testing::readFile("graph1.bmp")), 1280, 960);
    EXPECT_TRUE(saved == *chart);
    EXPECT_TRUE(waitFor([&] { auto now = x.client().grab(id); return now && *now == saved; }, 10))
        << "the window does not show the saved chart";
    testing::sleepSeconds(0.5);
    EXPECT_TRUE(program.running()) << "the final wait did not wait";
    EXPECT_NE(x.torvaneWindow(), 0u);
    // The title says what the wait is for.
    EXPECT_TRUE(waitFor([&] { return x.xdotool("getwindowname " + std::to_string(id)) == std::string(kFinishedWindowTitle) + "\n"; }, 10))
        << x.xdotool("getwindowname " + std::to_string(id));

    if (byKey)
      x.pressKey(id, "space");
    else
      x.client().requestClose(id);
    EXPECT_EQ(program.waitForExit(30), std::optional<int>(0)) << testing::readFile("err.txt");
    EXPECT_NE(testing::readFile("out.txt").find("Look at graph1.bmp. There must be something..."), std::string::npos);
    EXPECT_EQ(x.torvaneWindow(), 0u);
  }
}

TEST(WindowTest, WhenTheServerGoesTheSweepGoesOnWithoutTheWindow) {
  SKIP_WITHOUT_WINDOW();
  LiveX x;
  if (!x.up()) GTEST_SKIP() << "Xvfb did not start, or libX11 could not be loaded";
  testing::ScopedTempDir dir;
  writeInput();
  // Twelve block sizes of 16 KB; each run notes its size.
  testing::writeFile("sizes.cfg",
                     "input.txt\r\n64\r\n0.5\r\n16\r\n192\r\n16\r\n100\r\n0\r\n"
                     "echo %KBlkSize% >>sizes.txt; sleep 0.3\r\n");

  LiveProgram program(testing::programPath("torvane-quick"), {"sizes.cfg"}, windowed(x.display()));
  ASSERT_TRUE(waitFor([&] { return testing::fileExists("sizes.txt") && x.torvaneWindow() != 0; }, 60));
  x.crashServer();
  EXPECT_EQ(program.waitForExit(60), std::optional<int>(0)) << testing::readFile("err.txt");
  EXPECT_NE(testing::readFile("out.txt").find("Look at graph1.bmp. There must be something..."), std::string::npos);
  // Xlib's own words on a broken connection come before its exit.
  const std::string err = testing::readFile("err.txt");
  EXPECT_EQ(err.find("X connection"), std::string::npos) << err;
  EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
  std::string all;
  for (int kb = 16; kb <= 192; kb += 16) all += std::to_string(kb) + "\n";
  EXPECT_EQ(testing::readFile("sizes.txt"), all);
  EXPECT_FALSE(screenOfPicture(testing::readFile("graph1.bmp")).empty());
  EXPECT_FALSE(testing::fileExists("TORVANE.TST"));
}

#endif  // TORVANE_TEST_HAVE_X11_HEADERS

TEST(WindowTest, WithoutADisplayThereIsNoWindow) {
  ScopedEnv x11("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), driver("SDL_VIDEODRIVER", nullptr);
  FrameBuffer fb;
  TerminalKeyboard keyboard;
  EXPECT_EQ(openLiveWindow(fb, &keyboard), nullptr);
  // A display that cannot be reached is no display either.
  ScopedEnv unreachable("DISPLAY", ":987654");
  EXPECT_EQ(openLiveWindow(fb, &keyboard), nullptr);
}

// The window library is loaded only for a window: without a display the
// program does not map it (linked in, it doubled the resident size).
TEST(WindowTest, WithoutADisplayTheWindowLibraryIsNotLoaded) {
#if !TORVANE_HAVE_SDL2
  GTEST_SKIP() << "the build has no SDL2 (libsdl2-dev), so there is no window library";
#endif
  testing::ScopedTempDir dir;
  writeInput();
  testing::writeFile("still.cfg", kStillConfig);
  LiveProgram::Options headless;
  headless.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  headless.terminalInput = true;  // a keyboard, so that the sweep runs until a key
  LiveProgram program(testing::programPath("torvane-quick"), {"still.cfg"}, headless);
  // The sweep has begun once the test file is cut.
  ASSERT_TRUE(waitFor([] { return testing::fileExists("TORVANE.TST"); }, 60));
  const std::string maps = testing::readFile("/proc/" + std::to_string(program.pid()) + "/maps");
  ASSERT_NE(maps.find("torvane"), std::string::npos);
  EXPECT_EQ(maps.find("libSDL2"), std::string::npos);
}

TEST(WindowTest, ScaleIsTheLargestWholeFactorThatFits) {
  struct Case {
    int64_t w, h, scale;
  } cases[] = {{640, 480, 1}, {1279, 960, 1}, {1280, 959, 1}, {1280, 960, 2}, {1300, 1000, 2},
               {3000, 1000, 2}, {1920, 1440, 3}, {100, 100, 1}};
  for (const Case& c : cases) EXPECT_EQ(windowScale(c.w, c.h), c.scale) << c.w << " x " << c.h;
}

TEST(WindowTest, KeysAreTheBytesATerminalSends) {
  struct Case {
    WindowKey key;
    std::string bytes;
  } cases[] = {
      {{'a', false, false}, "a"}, {{'a', true, false}, "A"}, {{'c', false, true}, "\x03"},
      {{'1', true, false}, "1"},  {{'\r', false, false}, "\r"}, {{'\x1b', false, false}, "\x1b"},
      {{' ', false, false}, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(windowKeyBytes(c.key), c.bytes) << c.key.key;
}

}  // namespace
}  // namespace torvane
