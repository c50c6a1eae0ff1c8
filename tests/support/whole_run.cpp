/*
 * Runs a configuration inside the test process instead of a child, with the real console, shell
 * and memory probe but a fake keyboard, a shortened calibration and no folder lock. runWhole reads
 * the arguments, redirects input and output, and lets reportedRun turn the program's exceptions
 * into messages and an exit status. Working directory, descriptor 0, captured streams and alarm
 * belong to the whole process, so two runs cannot overlap.
 */
#include "support/whole_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/options.h"
#include "app/run.h"
#include "core/error.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "support/fakes.h"

namespace torvane::testing {

namespace {

// Standard input is /dev/null while it lives, as for a program started with
// nothing on it: no step meets the test's terminal.
class NullInput {
 public:
  // When descriptor 0 cannot be copied `saved_` is -1, and the destructor then leaves input as it
  // is.
  NullInput() : saved_(dup(0)) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
      dup2(null, 0);
      close(null);
    }
  }
  ~NullInput() {
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    }
  }
  NullInput(const NullInput&) = delete;
  NullInput& operator=(const NullInput&) = delete;

 private:
  int saved_;
};

// The system's disk, but no folder lock is taken.
class UnlockedDisk : public SystemDisk {
 public:
  FolderHold lockFolder() override { return {}; }
};

// The program entry's report of what ended the run, as it makes it: the
// message on standard output, and on standard error too when standard
// output is a file.
int reportedRun(const Options& options, Platform& platform, Display& display) {
  auto alsoOnStandardError = [](const std::string& message) {
    if (message.empty() || !terminal::messagesAlsoOnStderr()) return;
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
  };
  int status = 1;
  try {
    status = runTorvane(options, platform);
  } catch (const FatalError& e) {
    display.closeWindow();
    if (display.inGraphics()) display.textMode();
    std::fflush(stdout);
    std::printf("\n%s\n", errorLine(e).c_str());
    alsoOnStandardError(errorLine(e) + "\n");
    removeCleanupFiles();
    status = 1;
  } catch (const ProgramEnd& end) {
    // Unlike a FatalError, this end prints no message on standard output here, and it brings its
    // own status instead of 1.
    display.closeWindow();
    std::fflush(stdout);
    alsoOnStandardError(end.message);
    removeCleanupFiles();
    status = end.status;
  }
  display.closeWindow();
  std::fflush(stdout);
  return status;
}

}  // namespace

int64_t QuickCalibrationTime::counter() { return quick_.counter(readCounter()); }

// The qualified name is needed: unqualified, it would find this method and call itself without
// end.
long double QuickCalibrationTime::monotonicSeconds() { return quick_.monotonicSeconds(torvane::monotonicSeconds()); }

void QuickCalibrationTime::pause() {
  // Both readers give the real values, without the skipped time. At 10,000,000 ticks a second, a
  // pause moves the counter on by 20,000,000 and the clock by 2 seconds.
  quick_.pause([] { return readCounter(); }, [] { return torvane::monotonicSeconds(); });
}

ProgramRun runWhole(const std::vector<std::string>& args, const WholeRunOptions& given) {
  // The program's name takes the place of argv[0], since `args` holds only what follows it.
  std::vector<std::string> words{"torvane"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const ParsedOptions parsed = readCommandLine(static_cast<int>(words.size()), argv.data());

  ProgramRun run;
  if (!parsed.usageError.empty() || parsed.options.help || parsed.options.version) {
    ADD_FAILURE() << "runWhole runs configurations; usage, --help and --version are the "
                     "program's own";
    return run;
  }
  const std::string previous = std::filesystem::current_path().string();
  if (!given.directory.empty() && chdir(given.directory.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << given.directory;
    return run;
  }
  {
    NullInput input;
    // Unless SIGALRM is handled, running over the time ends the whole test process and not just
    // this run. A timeout of 0 sets no alarm.
    alarm(given.timeoutSeconds);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
      // The inner block destroys these objects before the capture ends, so that anything they
      // write on the way out is still caught.
      TerminalConsole console(stdout);
      Display display(console);
      FakeKeyboard keyboard;
      keyboard.isPresent = false;  // as with /dev/null on standard input
      SystemShell shell;
      SystemMemoryProbe probe;
      QuickCalibrationTime time;
      UnlockedDisk disk;
      Platform platform{display, keyboard, shell, probe, time};
      platform.disk = &disk;
      run.exitStatus = reportedRun(parsed.options, platform, display);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    // Cancels the alarm, which would otherwise go off during a later test.
    alarm(0);
  }
  if (!given.directory.empty() && chdir(previous.c_str()) != 0)
    ADD_FAILURE() << "cannot return to " << previous;
  return run;
}

}  // namespace torvane::testing
