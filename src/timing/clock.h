// The cycle-counter clock: readings of the processor's counter in seconds,
// once the counter's rate has been calibrated against the monotonic clock.
#pragma once

#include "platform/console.h"
#include "core/error.h"
#include "platform/time.h"

namespace torvane {

class CycleClock {
 public:
  explicit CycleClock(TimeSource& time) : time_(time) {}

  // The counter divided by counterRate(): seconds since an arbitrary origin
  // once calibrated, the raw tick count before. Only differences count.
  long double readClock();

  // Ticks per second; 1 until the calibration has ended, never changed after.
  long double counterRate() const { return counterRate_; }

  // Waits two seconds of the monotonic clock and takes the counter's advance
  // over the wait, divided by the time that really passed between the two
  // readings of the monotonic clock around it, as the rate; prints the two lines
  // and the empty line of the calibration on the console. A counter that
  // does not advance, or one slower than 1 MHz, stops the program (error 57).
  void calibrate(Console& console, Site where = Site::current());

 private:
  TimeSource& time_;
  long double counterRate_ = 1;
};

}  // namespace torvane
