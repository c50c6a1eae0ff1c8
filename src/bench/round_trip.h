// The round-trip check of a run: the decompressed output it left as
// TORVANE.DEC against the TORVANE.TST it read, compared after the run (out of
// its timed interval); TORVANE.DEC is removed then.
#pragma once

#include "core/run_result.h"
#include "platform/disk.h"

namespace torvane {

// Fills the run's `verified` and `difference` from the TORVANE.DEC it left,
// which is removed; a run that left none is not checked. Error 75 for a
// directory, FIFO, device or socket at the name.
void checkRoundTrip(Disk& disk, RunResult& run);

// Removes a TORVANE.DEC left by a run that is not collected (Ctrl-C, a run
// that is run again), or by an earlier program.
void discardDecompressedOutput(Disk& disk);

}  // namespace torvane
