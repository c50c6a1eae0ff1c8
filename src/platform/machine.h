// Reading what the exports record of the machine (core/machine.h): the
// clock, the host and kernel names, /proc/cpuinfo, the load averages and the
// frequency governor in /sys. A fact that cannot be read is left out.
#pragma once

#include "core/machine.h"

namespace torvane {

class MachineSource {
 public:
  virtual ~MachineSource() = default;
  // The facts as they are now; the time is the present one.
  virtual MachineRecord read() = 0;
};

// The running system's.
class SystemMachine : public MachineSource {
 public:
  MachineRecord read() override;
};

}  // namespace torvane
