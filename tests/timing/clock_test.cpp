#include "timing/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>

#include "support/fakes.h"

namespace torvane {
namespace {

using testing::CaptureConsole;
using testing::FakeTimeSource;

TEST(CycleClock, BeforeCalibrationAReadingIsTheRawCount) {
  FakeTimeSource time;
  time.ticks = 123456789012345;
  CycleClock clock(time);
  EXPECT_EQ(clock.counterRate(), 1);
  EXPECT_EQ(clock.readClock(), 123456789012345.0L);
}

// A counter that runs at `rate` against a time of day of its own: a look at
// the time costs `perRead` seconds, a pause `perPause`, and the pause numbered
// `stopAt` (from 1) lasts `stopSeconds` more, as a SIGSTOP or a Ctrl-Z and
// fg during the wait do. The counter runs on through the stop, as the
// processor's does.
class RunningTime : public TimeSource {
 public:
  RunningTime(long double rate, long double perPause) : rate_(rate), perPause_(perPause) {}
  int64_t counter() override {
    ++counterReads;
    return static_cast<int64_t>(std::llround(ticks_));
  }
  long double monotonicSeconds() override {
    const long double at = now_;
    pass(perRead);
    return at;
  }
  void pause() override { pass(perPause_ + (++pauses == stopAt ? stopSeconds : 0)); }

  long double perRead = 0;
  int stopAt = 0;
  long double stopSeconds = 0;
  int pauses = 0;
  int counterReads = 0;

 private:
  void pass(long double seconds) {
    now_ += seconds;
    ticks_ += seconds * rate_;
  }
  long double rate_, perPause_;
  long double now_ = 100, ticks_ = 5000;
};

TEST(CycleClock, CalibrationDividesTheAdvanceByTheTimeThatReallyPassed) {
  struct Case {
    const char* what;
    long double rate, perPause, perRead;
    int stopAt;
    long double stopSeconds;
  } cases[] = {
      {"a wait of whole steps", 2.4e9L, 0.5L, 0, 0, 0},
      // The wait ends up to a pause late: 2.001 s, not 2.
      {"a wait that ends late", 2597303505.0L, 0.0015L, 0, 0, 0},
      {"a wait that overshoots by most of a step", 2e9L, 0.7L, 0, 0, 0},
      {"looks at the time that cost time", 3e9L, 0.001L, 0.00002L, 0, 0},
      {"stopped for 3 s during the wait", 2597303505.0L, 0.001L, 0, 500, 3},
      {"stopped for 3 s in the first pause", 2597303505.0L, 0.001L, 0, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningTime time(c.rate, c.perPause);
    time.perRead = c.perRead;
    time.stopAt = c.stopAt;
    time.stopSeconds = c.stopSeconds;
    CaptureConsole console;
    CycleClock clock(time);
    clock.calibrate(console);
    // Within the counter's rounding to whole ticks and the cost of one look.
    EXPECT_NEAR(static_cast<double>(clock.counterRate() / c.rate - 1), 0.0, 1e-9 + c.perRead)
        << static_cast<double>(clock.counterRate());
    EXPECT_GT(time.pauses, 0);
  }
}

TEST(CycleClock, TheRateIsShownInThePrintedFormOfANumber) {
  struct Case {
    long double rate;
    const char* shown;
  } cases[] = {
      {1500000000.5L, "CPU Clock: 1500000000.5 Hz"},
      {2000000000, "CPU Clock: 2000000000 Hz"},
      // Sixteen digits: the fifteenth is rounded half up on the sixteenth.
      {123456789012345.5L, "CPU Clock: 123456789012346 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    RunningTime time(c.rate, 1);  // two pauses of a second each
    CaptureConsole console;
    CycleClock clock(time);
    clock.calibrate(console);
    EXPECT_EQ(console.text, "Wait, estimating cpu clock...\n" + std::string(c.shown) + "\n\n");
    EXPECT_EQ(clock.counterRate(), c.rate);
    // Two readings for the rate, then a hundred pairs.
    EXPECT_EQ(time.counterReads, 202);
    EXPECT_EQ(clock.readClock(), time.counter() / c.rate);
  }
}

TEST(CycleClock, ACounterSlowerThanOneMegahertzIsError57) {
  RunningTime time(999999, 0.001L);
  CaptureConsole console;
  CycleClock clock(time);
  const FatalError e = testing::failureOf([&] { clock.calibrate(console); });
  EXPECT_EQ(e.number, 57);
  EXPECT_NE(e.reason.find("too slow to time a command (at least 1 MHz is needed)"),
            std::string::npos)
      << e.reason;
  EXPECT_EQ(clock.counterRate(), 1);
  EXPECT_EQ(console.text, "Wait, estimating cpu clock...\n");
}

TEST(CycleClock, ACounterThatDoesNotAdvanceIsError57) {
  for (int64_t step : {int64_t{0}, int64_t{-5}}) {
    FakeTimeSource time;
    time.ticks = 1000;
    time.ticksPerRead = step;
    time.secondsPerRead = 0.5L;
    CaptureConsole console;
    CycleClock clock(time);
    try {
      clock.calibrate(console);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, 57);
      EXPECT_NE(e.reason.find("does not advance"), std::string::npos) << e.reason;
    }
    EXPECT_EQ(clock.counterRate(), 1);
  }
}

long double monotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9L;
}

TEST(CycleClock, CalibratedReadingsAreSeconds) {
  SystemTimeSource time;
  CycleClock clock(time);
  CaptureConsole console;
  clock.calibrate(console);
  long double rate = clock.counterRate();

  long double c1 = clock.readClock(), m1 = monotonicSeconds();
  struct timespec pause{0, 200 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  long double c2 = clock.readClock(), m2 = monotonicSeconds();
  EXPECT_NEAR(static_cast<double>((c2 - c1) / (m2 - m1)), 1.0, 0.01);

  CycleClock again(time);
  again.calibrate(console);
  EXPECT_NEAR(static_cast<double>(again.counterRate() / rate), 1.0, 0.005);
}

}  // namespace
}  // namespace torvane
