// torvane-quick: the program as it is built, but for the clock of
// platform/time.cpp, which this file stands in for (the linker takes
// time.cpp's functions from here and never loads that file, so a function
// added there must be added here too, or the link fails with it defined
// twice): the counter and the monotonic clock are the same readings, and the
// calibration's wait is skipped (support/quick_calibration.h). The tests
// that start the program for its process, its terminal, its signals or its
// window start this one, unless the calibration's wait is part of what they
// test.
#include <time.h>

#include "platform/time.h"
#include "support/quick_calibration.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define TORVANE_HAVE_RDTSC 1
#endif

namespace torvane {

namespace {

testing::QuickCalibration quick;

// The readings of platform/time.cpp.
int64_t realCounter() {
#ifdef TORVANE_HAVE_RDTSC
  return static_cast<int64_t>(__rdtsc());
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#endif
}

long double realMonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long double>(ts.tv_sec) + static_cast<long double>(ts.tv_nsec) / 1e9L;
}

}  // namespace

int64_t readCounter() { return quick.counter(realCounter()); }

long double monotonicSeconds() { return quick.monotonicSeconds(realMonotonicSeconds()); }

void SystemTimeSource::pause() { quick.pause(realCounter, realMonotonicSeconds); }

}  // namespace torvane
