// The calibration's two-second wait, skipped: the counter and the monotonic clock
// both move on by two seconds at its first pause, the counter by its own rate
// measured over 10 ms of the real clock. The rate the calibration then finds
// is the counter's within about a part in a thousand, so a time report of
// torvane-tick (the real counter) reads as it really took, and a run costs
// only its steps. Steps are timed on the real counter, as in the program.
#pragma once

#include <time.h>

#include <cstdint>

namespace torvane::testing {

class QuickCalibration {
 public:
  int64_t counter(int64_t real) const { return real + skippedTicks_; }
  long double monotonicSeconds(long double real) const { return real + skippedSeconds_; }

  // `readCounter` and `readClock` give the real counter and seconds.
  template <typename Counter, typename Clock>
  void pause(Counter readCounter, Clock readClock) {
    if (rate_ == 0) {
      const long double t0 = readClock();
      const int64_t c0 = readCounter();
      long double t1 = t0;
      while (t1 < t0 + 0.01L) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
        t1 = readClock();
      }
      rate_ = static_cast<long double>(readCounter() - c0) / (t1 - t0);
    }
    skippedTicks_ += static_cast<int64_t>(2 * rate_);
    skippedSeconds_ += 2;
  }

 private:
  long double rate_ = 0;
  int64_t skippedTicks_ = 0;
  long double skippedSeconds_ = 0;
};

}  // namespace torvane::testing
