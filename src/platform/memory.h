// The memory available to a command, measured at start-up for the memory
// strip's baseline, in 4-byte units, in 64 bits. What a run used is its
// steps' peak resident size, which the shell reports (StepOutcome).
#pragma once

#include <cstdint>

namespace torvane {

class MemoryProbe {
 public:
  virtual ~MemoryProbe() = default;
  // One measurement.
  virtual void run() = 0;
  // Memory available to a command, as of the last run (4-byte units).
  virtual int64_t availableCount() = 0;
};

// Available memory: MemAvailable from /proc/meminfo, lowered to the cgroup's
// limit less its current use where one is set.
class SystemMemoryProbe : public MemoryProbe {
 public:
  void run() override;
  int64_t availableCount() override { return available_; }

 private:
  int64_t available_ = 0;
};

// Bytes of memory available to a command now (MemAvailable and the cgroup).
int64_t availableMemoryBytes();

}  // namespace torvane
