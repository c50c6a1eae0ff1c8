// The status line on standard error while the chart is up: which block size
// and command are running, how long the sweep has taken and about how long
// it has left, rewritten in place ("\r", the text, erase to the end of the
// line). Only when standard error is a terminal; otherwise the status line
// writes nothing, and the program's own messages go out as plain lines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/progress.h"

namespace torvane {

// What the status line shows, as plain values.
struct SweepPosition {
  int64_t blockBytes = 0;
  int64_t blockIndex = 0;    // from 0
  int64_t blockCount = -1;   // -1: the range has no end
  int64_t command = 0;       // from 0
  int64_t commandCount = 0;
  std::string label;
  long double elapsedSeconds = 0;
  std::optional<long double> secondsLeft;
  int64_t run = 0;     // the command's run at this block size, from 0, the warm-ups first
  int64_t runs = 1;    // measured runs of each command line at each block size
  int64_t warmup = 0;  // and the warm-ups before them
  bool runsOn = false;  // --min-time: the measured runs may go on past `runs`
};

// "torvane: block 64K (3/40), command 2/5 gzip -9, 12s elapsed, ~2m left";
// with repeated runs ", run 2/5" or ", warm-up 1/2" after the label; with
// --min-time ", run 2/5" too, and ", run 7" past them.
// Control characters of the label are shown as "?", so that a label cannot
// send the terminal a command.
std::string statusText(const SweepPosition& position);

// "12s", "2m 05s", "1h 02m".
std::string durationText(long double seconds);

// Estimates the time the sweep has left from the block sizes finished so far:
// a block's time (all its runs, warm-ups too) is fitted as a + b x its size,
// which holds for compressors (a fixed start-up cost, then a cost per byte),
// and the sizes still to come follow from the step. Nothing until one block
// size is done.
// Only the sums of the fit are kept, not the block sizes: a sweep of any
// length costs it the same memory.
class SweepEstimate {
 public:
  void reset() { *this = SweepEstimate(); }
  // Every block size takes at least this long (with --min-time, each command
  // line's runs add up to it there); 0: no such bound.
  void setLeastBlockSeconds(long double seconds) { leastBlock_ = seconds; }
  // A command of block size `blockIndex` starts at `now` (seconds).
  void runStarted(int64_t blockIndex, int64_t blockBytes, long double now);
  std::optional<long double> secondsLeft(int64_t blockCount, long double now) const;

 private:
  struct BlockStart {
    int64_t blockBytes = 0;
    long double at = 0;
  };
  int64_t seen_ = 0;         // block sizes seen
  int64_t firstBytes_ = 0;   // the first one's size
  int64_t secondBytes_ = 0;  // and the second's: the step
  BlockStart current_;       // the last one seen, still running
  // Over the finished ones: their count, and the sums of size x, time y,
  // x x, x y.
  long double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
  long double leastBlock_ = 0;
};

// What the status line says while the program waits for a key at the end.
inline constexpr const char* kFinalWaitText = "Press a key to end.";

class StatusLine : public ProgressObserver {
 public:
  using Seconds = std::function<long double()>;  // a monotonic clock

  // `ticking`: a thread of its own rewrites the line once a second, so that
  // the elapsed time moves while a long command runs, and writes a change
  // held back by the rate limit as soon as it is due.
  StatusLine(std::FILE* err, bool isTerminal, Seconds clock = {}, bool ticking = true);
  ~StatusLine() override;
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void sweepStarted(int64_t blockCount, int64_t commandCount, int64_t runs,
                    int64_t warmup) override;
  void runsUntil(long double seconds) override;
  void runStarted(int64_t blockBytes, int64_t blockIndex, int64_t command,
                  const std::string& label, int64_t run) override;
  void sweepEnded() override;
  void message(const std::string& text) override;
  // While the final wait lasts the line reads kFinalWaitText.
  void finalWait(bool waiting) override;

  // Removes a status line from the terminal, for a signal handler that ends
  // the program at once: only write(2) on standard error.
  static void emergencyClear();

 private:
  void show(bool force);  // with mutex_ held
  void clearLine();       // with mutex_ held
  void write(const std::string& bytes);
  void tickLoop();
  void stopTicking();

  std::FILE* err_;
  bool isTerminal_;
  Seconds clock_;
  bool ticking_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool sweeping_ = false;
  bool runSeen_ = false;
  bool shown_ = false;
  bool stopTicker_ = false;
  bool pending_ = false;  // a rewrite was held back by the rate limit
  long double sweepStart_ = 0;
  long double lastWrite_ = -1e30L;
  SweepPosition position_;
  SweepEstimate estimate_;
};

}  // namespace torvane
