#include "timing/clock.h"

#include "core/number.h"

namespace torvane {

namespace {

// A counter slower than this cannot time a command: every run would be a
// handful of ticks.
constexpr long double kLowestRate = 1e6L;

}  // namespace

long double CycleClock::readClock() {
  return static_cast<long double>(time_.counter()) / counterRate_;
}

void CycleClock::calibrate(Console& console, Site where) {
  console.print("Wait, estimating cpu clock...");
  console.lineEnd();

  // The two counter readings lie between two readings of the monotonic clock,
  // and the count is divided by the time that really passed between those:
  // a wait that ends late, or a stop (Ctrl-Z, SIGSTOP) during it, is in
  // both the count and the time, and cannot skew the rate.
  const long double t0 = time_.monotonicSeconds();
  const long double r1 = readClock();
  while (time_.monotonicSeconds() < t0 + 2) time_.pause();
  const long double r2 = readClock();
  const long double t1 = time_.monotonicSeconds();

  const long double ticks = r2 - r1;
  const long double seconds = t1 - t0;
  if (!(ticks > 0)) {
    fail(kDeviceIoError,
         "the processor's cycle counter does not advance: it moved by" + numberText(ticks) +
             " ticks over" + numberText(seconds) + " seconds",
         where);
  }
  const long double rate = ticks / seconds;
  if (!(rate >= kLowestRate)) {
    fail(kDeviceIoError,
         "the processor's cycle counter runs at" + numberText(rate) +
             " ticks a second, too slow to time a command (at least 1 MHz is needed)",
         where);
  }
  counterRate_ = rate;

  console.print("CPU Clock:");
  printNumber(console, counterRate_);
  console.print("Hz");
  console.lineEnd();
  console.lineEnd();

  // A hundred pairs of back-to-back readings, their differences not kept:
  // they warm the counter's reading path before the first measured run.
  for (int i = 0; i < 100; ++i) {
    volatile long double first = readClock();
    volatile long double second = readClock();
    (void)first;
    (void)second;
  }
}

}  // namespace torvane
