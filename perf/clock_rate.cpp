// How far the calibrated counter rate lies from the rate the kernel keeps
// time by: each calibration (two seconds, as the program's) against the
// counter's advance over CLOCK_MONOTONIC_RAW across a longer interval that
// brackets all of them, and against the kernel's own figure for the
// counter (tsc_khz, from "tsc: Refined TSC clocksource calibration" or
// "tsc: Detected ... MHz" in the kernel log) when the log can be read. The
// goal: every calibration within 10 ppm of the kernel's figure.
//
// usage: clock_rate [CALIBRATIONS]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "timing/clock.h"

namespace {

long double rawSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9L;
}

// The kernel's figure in Hz, from its log; nothing when it cannot be read.
std::optional<long double> kernelRate() {
  FILE* log = popen("dmesg 2>/dev/null | grep -E 'tsc: (Refined TSC clocksource calibration|Detected)'", "r");
  if (!log) return std::nullopt;
  char line[512];
  std::optional<long double> rate;
  while (std::fgets(line, sizeof line, log)) {
    const std::string text = line;
    const size_t mhz = text.find(" MHz");
    if (mhz == std::string::npos) continue;
    const size_t start = text.rfind(' ', mhz - 1);
    if (start == std::string::npos) continue;
    const long double value = std::strtold(text.c_str() + start + 1, nullptr);
    if (value > 0) rate = value * 1e6L;  // the refined figure comes last and wins
  }
  pclose(log);
  return rate;
}

double ppm(long double rate, long double reference) { return static_cast<double>((rate / reference - 1) * 1e6L); }

}  // namespace

int main(int argc, char** argv) {
  const int calibrations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  torvane::SystemTimeSource time;
  torvane::testing::CaptureConsole console;
  std::vector<long double> rates;
  const long double t0 = rawSeconds();
  const int64_t c0 = torvane::readCounter();
  for (int i = 0; i < calibrations; ++i) {
    torvane::CycleClock clock(time);
    clock.calibrate(console);
    rates.push_back(clock.counterRate());
  }
  const int64_t c1 = torvane::readCounter();
  const long double t1 = rawSeconds();
  const long double raw = (c1 - c0) / (t1 - t0);
  const std::optional<long double> kernel = kernelRate();

  std::printf("%d calibrations of 2 s; the counter over CLOCK_MONOTONIC_RAW for %.1f s: %.1Lf Hz\n",
              calibrations, static_cast<double>(t1 - t0), raw);
  if (kernel) std::printf("the kernel's figure (tsc_khz, from its log): %.0Lf Hz\n", *kernel);
  double worst = 0;
  for (long double rate : rates) {
    const double off = kernel ? ppm(rate, *kernel) : ppm(rate, raw);
    worst = std::max(worst, std::fabs(off));
    std::printf("  %.1Lf Hz: %+8.2f ppm against the raw clock", rate, ppm(rate, raw));
    if (kernel) std::printf(", %+8.2f ppm against the kernel's figure", ppm(rate, *kernel));
    std::printf("\n");
  }
  std::printf("  largest: %.2f ppm against %s (goal: within 10 ppm: %s)\n", worst,
              kernel ? "the kernel's figure" : "the raw clock", worst <= 10 ? "met" : "NOT met");
  return 0;
}
