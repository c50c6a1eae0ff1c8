// The free-memory probe. There is no outside probe program: these stand in
// for its three operations, with counts in its 4-byte units, in 64 bits.
#pragma once

#include <cstdint>

namespace torvane {

class SystemShell;

class MemoryProbe {
 public:
  virtual ~MemoryProbe() = default;
  // One probe run.
  virtual void run() = 0;
  // Memory available to a command, as of the last run (4-byte units).
  virtual int64_t availableCount() = 0;
  // The baseline less the peak resident memory of the steps run between the
  // two latest probe runs (4-byte units).
  virtual int64_t remainingCount() = 0;
};

// Available memory: MemAvailable from /proc/meminfo, lowered to the cgroup's
// limit less its current use where one is set. The peak is the largest
// ru_maxrss that wait4 reported over the steps since the previous run.
// The baseline is the available count of the start-up measurement, the
// first two runs (the second, once there are two), and never changes after.
class SystemMemoryProbe : public MemoryProbe {
 public:
  explicit SystemMemoryProbe(SystemShell& shell) : shell_(shell) {}
  void run() override;
  int64_t availableCount() override { return available_; }
  int64_t remainingCount() override { return remaining_; }

 private:
  SystemShell& shell_;
  int64_t runs_ = 0;
  int64_t baseline_ = 0;
  int64_t available_ = 0;
  int64_t remaining_ = 0;
};

// Bytes of memory available to a command now (MemAvailable and the cgroup).
int64_t availableMemoryBytes();

}  // namespace torvane
