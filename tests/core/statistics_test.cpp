// The summary of repeated runs, and a run's figures as the chart and the
// exports show them.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/run_figures.h"
#include "core/statistics.h"

namespace torvane {
namespace {

TEST(Statistics, SummaryOfATable) {
  struct Case {
    std::vector<long double> values;
    long double median, mean, min, max;
    long double deviation;  // -1: none
  } cases[] = {
      {{2.5L}, 2.5L, 2.5L, 2.5L, 2.5L, -1},
      {{3, 1}, 2, 2, 1, 3, std::sqrt(2.0L)},
      {{5, 1, 4}, 4, 10.0L / 3, 1, 5, std::sqrt(13.0L / 3)},
      // Even count: the mean of the two middle ones, whatever the order.
      {{9, 1, 2, 4}, 3, 4, 1, 9, std::sqrt(38.0L / 3)},
      {{1, 1, 1, 1, 100}, 1, 20.8L, 1, 100, std::sqrt(7840.8L / 4)},
      {{-1, 1}, 0, 0, -1, 1, std::sqrt(2.0L)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>(c.values.begin(), c.values.end())));
    const std::optional<Summary> s = summarize(c.values);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->count, static_cast<int64_t>(c.values.size()));
    EXPECT_EQ(s->median, c.median);
    EXPECT_EQ(*median(c.values), c.median);
    EXPECT_DOUBLE_EQ(static_cast<double>(s->mean), static_cast<double>(c.mean));
    EXPECT_EQ(s->min, c.min);
    EXPECT_EQ(s->max, c.max);
    if (c.deviation == -1) {
      EXPECT_FALSE(s->standardDeviation);
    } else {
      ASSERT_TRUE(s->standardDeviation);
      EXPECT_NEAR(static_cast<double>(*s->standardDeviation), static_cast<double>(c.deviation),
                  1e-12);
    }
  }
  EXPECT_FALSE(summarize({}));
  EXPECT_FALSE(median({}));
  // The two middle ones near the top of the range do not overflow.
  const long double top = std::numeric_limits<long double>::max();
  EXPECT_EQ(*median(std::vector<long double>{top, top}), top);
}

TEST(Statistics, CloseValuesKeepTheirSpreadInExtendedPrecision) {
  // Seconds of a few runs of a fast command: the spread is tiny beside the value.
  const std::vector<long double> values = {1000.000001L, 1000.000002L, 1000.000003L};
  EXPECT_NEAR(static_cast<double>(*summarize(values)->standardDeviation), 1e-6, 1e-12);
}

// The spread is robust: one far run moves it no more than a near one would.
TEST(Statistics, SpreadIsTheMedianAbsoluteDeviationOverTheMedian) {
  struct Case {
    std::vector<long double> values;
    long double deviation;
    long double spread;  // -1: none
  } cases[] = {
      {{4, 4, 4}, 0, 0},
      {{1, 2, 3}, 1, 0.5L},                    // t to 2t... around 2: half of it
      {{4, 5, 6, 7, 8}, 1, 1.0L / 6},          // evenly from t to 2t: a sixth
      {{10, 10, 10, 11, 1000}, 0, 0},          // one far run is not a spread
      {{2, 4, 4, 6}, 1, 0.25L},                // even count: medians of the middle two
      {{0, 0, 5}, 0, -1},                      // a median of 0
      {{-3, -2, -1}, 1, -1},                   // a time report below 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>(c.values.begin(), c.values.end())));
    EXPECT_EQ(*medianAbsoluteDeviation(c.values), c.deviation);
    const std::optional<long double> spread = relativeSpread(c.values);
    if (c.spread == -1) {
      EXPECT_FALSE(spread);
    } else {
      ASSERT_TRUE(spread);
      EXPECT_EQ(*spread, c.spread);
    }
  }
  EXPECT_FALSE(medianAbsoluteDeviation({}));
  EXPECT_FALSE(relativeSpread({}));
}

RunResult run(long double seconds, std::optional<int64_t> reportedTicks = std::nullopt) {
  RunResult r;
  r.seconds = seconds;
  r.reportedTicks = reportedTicks;
  return r;
}

StepFailure failure(int64_t step, int exitStatus, int signal, bool notFound) {
  StepFailure f;
  f.step = step;
  f.exitStatus = exitStatus;
  f.signal = signal;
  f.notFound = notFound;
  return f;
}

TEST(RunFigures, SecondsAndTicksAsTheChartTakesThem) {
  const long double rate = 3e9L;
  struct Case {
    RunResult run;
    long double seconds;
    int64_t ticks;
  } cases[] = {
      {run(0.5L), 0.5L, 1500000000},
      {run(0.5L, 300), 300 / rate, 300},  // the report wins
      {run(1.5L / 3e9L), 1.5L / 3e9L, 2},  // a half tick: away from 0
      {run(1e10L), 1e10L, std::numeric_limits<int64_t>::max()},
      {run(-1e10L), -1e10L, std::numeric_limits<int64_t>::min()},
      {run(2, -6), -6 / rate, -6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plottedSeconds(c.run, rate), c.seconds);
    EXPECT_EQ(runTicks(c.run, rate), c.ticks);
  }
}

TEST(RunFigures, AFailingStepInTheFailureListsWords) {
  struct Case {
    StepFailure failure;
    std::string reason;
  } cases[] = {
      {failure(0, 1, 0, false), "exit status 1"},
      {failure(2, 255, 0, false), "exit status 255"},
      {failure(0, 0, SIGKILL, false), "killed by signal 9 (Killed)"},
      {failure(1, 127, 0, true), "program not found (exit status 127)"},
  };
  for (const Case& c : cases) EXPECT_EQ(stepFailureReason(c.failure), c.reason);
}

}  // namespace
}  // namespace torvane
