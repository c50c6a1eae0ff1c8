// The processor's counter and a monotonic clock in seconds.
#pragma once

#include <cstdint>

namespace torvane {

// The 64-bit time-stamp counter (RDTSC on x86-64; CLOCK_MONOTONIC_RAW in
// nanoseconds where there is none). Programs started by the benchmark read
// the same counter the same way, or through torvane-tick.
int64_t readCounter();

// Seconds on CLOCK_MONOTONIC: fine-grained, never wraps at midnight.
long double monotonicSeconds();

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual int64_t counter() = 0;
  virtual long double monotonicSeconds() = 0;
  // Waits a little while the clock is polled (the calibration's wait).
  virtual void pause() = 0;
};

class SystemTimeSource : public TimeSource {
 public:
  int64_t counter() override { return readCounter(); }
  long double monotonicSeconds() override { return torvane::monotonicSeconds(); }
  void pause() override;
};

}  // namespace torvane
