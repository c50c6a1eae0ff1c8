// What the sweep asks of the program's signals: the interface, so that the
// sweep holds no process-wide state of its own (platform/signals.h has the
// real one, SystemSweepSignals).
#pragma once

namespace torvane {

class SweepSignals {
 public:
  virtual ~SweepSignals() = default;
  // From enterSweep() to leaveSweep() a Ctrl-C stops the running step and
  // ends the sweep; after it, a signal that ends the sweep is held until the
  // closing message.
  virtual void enterSweep() = 0;
  virtual void leaveSweep() = 0;
  // A signal has ended the sweep, or has been held since.
  virtual bool interruptRequested() = 0;
  // That signal's number, else 0.
  virtual int endingSignal() = 0;
  // How often the program has been stopped and continued so far: a run
  // timed across a change of this count is run again.
  virtual int timesContinued() = 0;
};

}  // namespace torvane
