// The signals that end the program: Ctrl-C (SIGINT), SIGTERM and SIGHUP, by
// where the run is, and SIGQUIT, which always ends it at once.
//
// - Before the sweep, one ends the program at once.
// - In the sweep (beginSweep()), the first one ends the sweep:
//   it is passed on to the running step's process group, which gets SIGKILL
//   if the step has not ended 2 seconds later. A Ctrl-C typed at the
//   terminal while a step holds it reaches the step's group directly; it
//   ends the sweep when the step ends by it, or when it found the step no
//   longer there to stop (it came as the step ended), and a step that
//   ignores or catches it keeps it, as under a shell. A second one ends the
//   program at once.
// - From the end of the sweep (beginHeldSpan()) to
//   beginFinalWait(), one is held: the picture is finished and named, and the
//   program ends without the final wait. A second one ends it at once.
//   Once the closing message is being shown (beginClosingMessage()), with
//   none held, a Ctrl-C is the final wait's: it ends the wait before it
//   begins, and the program ends with the status the sweep earned.
// - In the final wait, a Ctrl-C ends the wait; SIGTERM and SIGHUP end the
//   program at once.
//
// Ending at once: the running step's group gets the signal and SIGKILL, the
// terminal is taken back from it, the emergency cleanup runs, the cleanup
// files are removed, the terminal's mode is restored, and the program ends
// by that same signal (endBySignal).
//
// A signal that the program inherited as ignored (SIGHUP under nohup; SIGINT
// and SIGQUIT in an & job of a shell without job control) stays ignored, and
// the steps inherit it so, as a shell passes it on.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

#include "core/sweep_signals.h"

namespace torvane {

void installInterruptHandling();
// The sweep's rules from now on; at its end, on every way out, the held
// span's.
void beginSweep();
void beginHeldSpan();

// The rule above as a value: where the run is, and what an ending signal
// (SIGINT, SIGTERM, SIGHUP) does there.
enum class SignalPhase : int { atOnce, sweep, held, closing, finalWait };
enum class SignalResponse {
  endAtOnce,     // the program ends by it now
  endSweep,      // it ends the sweep and is passed on to the running step
  hold,          // it is held: the program ends by it without the final wait
  endFinalWait,  // a Ctrl-C that ends the final wait, or the one to come
};
// `oneHeld`: a signal ended the sweep or has been held already.
SignalResponse responseTo(SignalPhase where, int sig, bool oneHeld);

// The signals among the ones above that the program inherited as ignored, one
// bit each (bit N - 1 for signal N); 0 before installInterruptHandling().
uint64_t inheritedIgnoredSignals();

// Ends the program by `sig`, as its default action does, so that whoever
// waits sees it killed by that signal (a shell reports 128 + it, and stops a
// loop the program ran in); SIGQUIT dumps no core. Where the signal cannot
// end the process (a namespace's init), the exit status is 128 + it. Called
// after the clean-up, with the terminal restored; safe in a signal handler.
[[noreturn]] void endBySignal(int sig);

// A signal has ended the sweep, or has been held since.
bool interruptRequested();
// That signal's number, else 0.
int endingSignalNumber();

// The closing message is about to be shown: from here on a Ctrl-C, unless
// a signal is held already, is the final wait's.
void beginClosingMessage();

// Ends the span in which a signal is held and begins the final wait's rules.
// Returns the signal that ended the sweep or was held since (the program
// then ends by it, without the final wait), else 0.
int beginFinalWait();

// A Ctrl-C came in the final wait: the wait is over.
bool finalWaitInterrupted();

// Called when a signal ends the program at once, before the terminal is
// restored; it runs inside a signal handler, so it must do only what is
// safe there (clearing the status line, for instance).
void setEmergencyCleanup(void (*cleanup)());

// The files that an end other than the normal one removes when they exist:
// a fatal error, an early end, a signal that ends the program at once. The
// work files once the run makes them, the temporary file of a picture or of
// an export while it is written. Names are copied (up to 16 names of up to
// 4095 bytes; a longer one is not kept); the removal is unlink(2) of each,
// safe in a signal handler.
void addCleanupFile(std::string_view name);
void dropCleanupFile(std::string_view name);
void removeCleanupFiles();

// How often the program has been continued (SIGCONT) since the handling
// was installed: a run timed across a stop holds the stop, and one timed
// across a change of this count is run again.
int timesContinued();

// The sweep's view of the above.
class SystemSweepSignals : public SweepSignals {
 public:
  void enterSweep() override { beginSweep(); }
  void leaveSweep() override { beginHeldSpan(); }
  bool interruptRequested() override { return torvane::interruptRequested(); }
  int endingSignal() override { return endingSignalNumber(); }
  int timesContinued() override { return torvane::timesContinued(); }
};

// A thread that takes no signal: they all belong to the main thread, whose
// handlers act on them. Threads it starts in turn take none either.
std::thread threadWithoutSignals(std::function<void()> body);

// ---- For the shell, which starts the steps ----

// Holds back the signals above while it lives: a step is started and told
// to stepStarted() under it, so that the handlers know its group from the
// moment it exists.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The handlers pass the signals on to this process group from now on (one
// that ended the sweep already goes to it at once).
void stepStarted(pid_t group);
// The step has ended, by SIGINT or otherwise, and the terminal is ours again.
// Whether it counts as interrupted: a signal came to the program while it
// ran, or a Ctrl-C typed at the terminal ended it or found it ending (these
// two then count as a Ctrl-C that the program saw itself).
bool stepEnded(bool endedBySigint);
// The signal by which torvane-spawn, a member of the running step's group,
// tells that a Ctrl-C reached that group that the step did not keep; 0 when
// nothing listens for it.
int stepGroupInterruptSignal();

// ---- For the terminal's job control ----

// The program has been continued (the SIGCONT handler calls it, after the
// terminal's key mode is back): counted, and the running step's processes,
// stopped with the program or not, are continued too, with the terminal
// when the program is in the foreground. Safe in a signal handler.
void programContinued();

}  // namespace torvane
