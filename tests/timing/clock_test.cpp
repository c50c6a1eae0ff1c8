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

TEST(CycleClock, CalibrationTakesTheAdvanceOverTheWaitDividedByTwo) {
  struct Case {
    int64_t ticksPerRead;
    long double secondsPerRead;  // how far the time of day moves per look
    const char* shown;
  } cases[] = {
      {3000000001, 0.25L, "CPU Clock: 1500000000.5 Hz"},
      {4000000000, 0.0549L, "CPU Clock: 2000000000 Hz"},
      // A wait that overshoots: the divisor is still 2.
      {4000000000, 0.7L, "CPU Clock: 2000000000 Hz"},
      // Sixteen digits: the fifteenth is rounded half up on the sixteenth.
      {246913578024691, 0.5L, "CPU Clock: 123456789012346 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    FakeTimeSource time;
    time.ticks = 1000;
    time.ticksPerRead = c.ticksPerRead;
    time.seconds = 100;
    time.secondsPerRead = c.secondsPerRead;
    CaptureConsole console;
    CycleClock clock(time);
    clock.calibrate(console);
    EXPECT_EQ(clock.counterRate(), static_cast<long double>(c.ticksPerRead) / 2);
    EXPECT_EQ(console.text, "Wait, estimating cpu clock...\n" + std::string(c.shown) + "\n\n");
    // Two readings for the rate, then a hundred pairs.
    EXPECT_EQ(time.counterReads, 202);
    EXPECT_GT(time.pauses, 0);

    time.ticks = 9000000000;
    EXPECT_EQ(clock.readClock(), 9000000000.0L / clock.counterRate());
  }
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
