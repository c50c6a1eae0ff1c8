#include "platform/time.h"

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define TORVANE_HAVE_RDTSC 1
#endif

namespace torvane {

int64_t readCounter() {
#ifdef TORVANE_HAVE_RDTSC
  return static_cast<int64_t>(__rdtsc());
#else
  // No time-stamp counter: nanoseconds of the raw monotonic clock stand in;
  // programs started by the benchmark can read the same clock themselves.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#endif
}

long double monotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long double>(ts.tv_sec) + static_cast<long double>(ts.tv_nsec) / 1e9L;
}

void SystemTimeSource::pause() {
  // The calibration polls the monotonic clock; sleeping between polls keeps the
  // wait from spinning a processor for two seconds.
  struct timespec ts{0, 1000000};
  nanosleep(&ts, nullptr);
}

}  // namespace torvane
