// How far the sweep has got, for the terminal status line.
#pragma once

#include <cstdint>
#include <string>

namespace torvane {

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // blockCount is the number of block sizes the range holds, or -1 when it
  // has no end (a step of 0); each command line runs `warmup` times and then
  // `runs` times at each.
  virtual void sweepStarted(int64_t blockCount, int64_t commandCount, int64_t runs,
                            int64_t warmup) = 0;
  // With --min-time, after sweepStarted: a command line runs on past its
  // `runs` at a block size until its measured runs add up to `seconds`.
  virtual void runsUntil(long double seconds) { (void)seconds; }
  // Before a command's steps run: the block size (bytes), its index in the
  // sweep from 0, the command's index, its label, and the run's index at
  // this block size from 0, the warm-ups first.
  virtual void runStarted(int64_t blockBytes, int64_t blockIndex, int64_t command,
                          const std::string& label, int64_t run) = 0;
  // The sweep is over (the status line is removed).
  virtual void sweepEnded() = 0;
  // A message of the program's own while the chart is up: written on a line
  // of its own after the status line is cleared.
  virtual void message(const std::string& text) = 0;
  // The final wait for a key begins (the line asks for the key) or ends
  // (the line goes).
  virtual void finalWait(bool waiting) { (void)waiting; }
};

}  // namespace torvane
