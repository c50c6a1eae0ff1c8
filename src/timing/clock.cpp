#include "timing/clock.h"

#include "core/number.h"

namespace torvane {

long double CycleClock::readClock() {
  return static_cast<long double>(time_.counter()) / counterRate_;
}

void CycleClock::calibrate(Console& console, Site where) {
  console.print("Wait, estimating cpu clock...");
  console.lineEnd();

  const long double r1 = readClock();
  const long double end = time_.timeOfDay() + 2;
  while (time_.timeOfDay() < end) time_.pause();
  const long double r2 = readClock();

  // The divisor is the nominal length of the wait, not the measured one.
  const long double rate = (r2 - r1) / 2;
  if (!(rate > 0)) {
    fail(kDeviceIoError,
         "the processor's cycle counter does not advance: it moved by" + numberText(r2 - r1) +
             " ticks over two seconds",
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
