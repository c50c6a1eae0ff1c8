#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/signals.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::readFile;
using testing::ScopedTempDir;

// What a console wrote, read back through the file system while the stream
// is still open: so only what was flushed counts.
std::string written(const std::string& path) { return readFile(path); }

TEST(TerminalConsole, IntoAFileItWritesCleanTextAndFlushesAtOnce) {
  ScopedTempDir dir;
  std::FILE* out = std::fopen("out", "w");
  TerminalConsole console(out);
  console.clear();
  console.print("CPU Clock:");
  printNumber(console, 1500000000.5L);
  console.print("Hz");
  console.lineEnd();
  console.locate(3, 7);
  printNumber(console, -2);
  EXPECT_EQ(written("out"), "CPU Clock: 1500000000.5 Hz\n\n-2 ");
  std::fclose(out);
}

// Nothing clears the terminal or moves its cursor: what was printed stays in
// its scrollback. A move to a place starts a new line after one empty line.
TEST(TerminalConsole, TextScreensArePrintedAsLines) {
  ScopedTempDir dir;
  std::FILE* out = std::fopen("out", "w");
  TerminalConsole console(out);
  console.clear();
  console.print("Config: a.cfg");
  console.lineEnd();
  console.clear();
  console.locate(3, 1);
  console.print("Look at");
  console.locate(25, 80);
  console.print("x\n");
  console.locate(1, 1);
  EXPECT_EQ(written("out"), "Config: a.cfg\n\nLook at\n\nx\n\n");
  std::fclose(out);
}

TEST(TerminalConsole, APositionOffTheTextScreenIsErrorFive) {
  TerminalConsole console(stdout);
  const std::pair<int64_t, int64_t> off[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (auto [row, column] : off) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    try {
      console.locate(row, column);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, 5);
    }
  }
}

TEST(TerminalConsole, AReaderThatWentAwayDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    installInterruptHandling();
    std::FILE* out = fdopen(fds[1], "w");
    TerminalConsole console(out);
    console.print("nobody reads this");
    console.lineEnd();
    console.print("nor this");
    _exit(7);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace torvane
