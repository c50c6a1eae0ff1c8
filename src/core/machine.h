// What the exports record of the machine a benchmark ran on, so that a
// reader can tell whether two exports are comparable. Each fact is there
// only when it could be read: none is guessed. Filled by platform/machine.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

struct MachineRecord {
  std::optional<std::string> startedUtc;     // ISO 8601: "2026-12-25T23:48:02Z"
  std::optional<std::string> hostName;
  std::optional<std::string> kernel;         // as `uname -srm` prints it
  std::optional<std::string> processorModel;
  std::optional<int64_t> onlineProcessors;
  std::optional<std::array<double, 3>> loadAverages;  // over 1, 5 and 15 minutes
  std::optional<std::string> frequencyGovernor;       // of the processor the program ran on
};

// "2026-12-25T23:48:02Z" for seconds since the epoch; nothing for a time
// before year 0 or past year 9999, which ISO 8601 has no plain form for.
std::optional<std::string> isoUtc(int64_t secondsSinceEpoch);

// The processor's model from the text of /proc/cpuinfo: the first "model
// name" line's value (x86), else the first "Model" or "cpu model" line's
// (ARM, MIPS), without the blanks around it; nothing when none has a value.
std::optional<std::string> processorModelFrom(std::string_view cpuinfo);

}  // namespace torvane
