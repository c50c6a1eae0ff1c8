// The signals that end the program: Ctrl-C (SIGINT), SIGTERM, SIGHUP and
// SIGQUIT. Outside the sweep a Ctrl-C ends the program at once (terminal
// restored, status 130). Inside the sweep the first one stops the running
// step and is remembered; a second one ends the program at once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <thread>

namespace torvane {

void installInterruptHandling();
void setSweepInterruptMode(bool inSweep);
bool interruptRequested();
// The status a Ctrl-C outside the sweep ends the program with: 130 until
// set, e.g. to the status the sweep earned, for the wait for a key after it.
void setInterruptExitStatus(int status);

// Called when a signal (Ctrl-C, SIGTERM, SIGHUP) ends the program at once,
// before the terminal is restored; it runs inside a signal handler, so it
// must do only what is safe there (closing the live window, for instance).
void setEmergencyCleanup(void (*cleanup)());

// A thread that takes no signal: they all belong to the main thread, whose
// handlers act on them. Threads it starts in turn take none either.
std::thread threadWithoutSignals(std::function<void()> body);

// For the shell, which starts the steps. The handlers pass the signals on to
// the running step's process group; 0: no step runs.
void setRunningStepGroup(pid_t group);
// How many Ctrl-C the handler has seen so far.
int interruptsSeen();
// A step ended by SIGINT that only it saw (it had the terminal): the same as
// a Ctrl-C that the program saw itself.
void noteStepInterrupted();

}  // namespace torvane
