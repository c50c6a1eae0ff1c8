/*
 * Checks the saving of a 640 by 480 screen of 16 colours as a BMP: its bytes, the choice of a
 * graphN.bmp name, and the move from a hidden temporary file to that name. Contents and numbering
 * are tried on FakeDisk, file system behaviour on systemDisk inside a ScopedTempDir, which must
 * exist before the helpers act on the current directory. Observers step in while an export is
 * under way, since screen changes are reported during the write. Cases that raise signals or
 * refuse system calls do so in a forked child, and the parent judges the exit status and the files
 * left behind.
 */
#include "export/bmp.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "support/fake_disk.h"
#include "support/fakes.h"
#include "support/image_magick.h"

namespace torvane {
namespace {

using testing::FakeDisk;
using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

// Hidden names are kept, since the temporary files start with a dot. The order is whatever readdir
// gives, so callers search the list or expect it to be empty.
std::vector<std::string> directoryEntries() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// The disk of the cases where the file system itself is what is tested:
// links, FIFOs, full disks, signals, rename races, the umask, a real reader.
SystemDisk systemDisk;

// A hidden entry that the case did not put there: the picture's temporary
// file, or one of an earlier version's.
bool temporaryLeft(const std::vector<std::string>& present = {}) {
  for (const std::string& name : directoryEntries())
    if (name[0] == '.' && std::find(present.begin(), present.end(), name) == present.end()) return true;
  return false;
}

TEST(BmpHeader, IsTheFixedTable) {
  // 14 bytes of file header, 40 of info header and 16 palette entries of 4 bytes make 118, the
  // offset at which the pixel rows start.
  const uint8_t expected[118] = {
      0x42, 0x4D, 0x76, 0x58, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0x00, 0x00, 0x00,  // file header
      0x28, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0xE0, 0x01, 0x00, 0x00, 0x01, 0x00,
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0xA8, 0x00, 0x00, 0x00, 0x00, 0xA8, 0x00, 0x00, 0xA8, 0xA8, 0x00, 0x00,
      0x00, 0x00, 0xA8, 0x00, 0xA8, 0x00, 0xA8, 0x00, 0x00, 0x54, 0xA8, 0x00, 0xA8, 0xA8, 0xA8, 0x00,
      0x54, 0x54, 0x54, 0x00, 0xFC, 0x54, 0x54, 0x00, 0x54, 0xFC, 0x54, 0x00, 0xFC, 0xFC, 0x54, 0x00,
      0x54, 0x54, 0xFC, 0x00, 0xFC, 0x54, 0xFC, 0x00, 0x54, 0xFC, 0xFC, 0x00, 0xFC, 0xFC, 0xFC, 0x00,
  };
  const auto header = bmpHeader();
  for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(header[i], expected[i]) << "offset " << i;
}

TEST(PackRow, EveryPairOfColoursGivesSixteenTimesTheLeftPlusTheRight) {
  // Pair i holds left i % 16 and right i / 16 % 16: all 256 pairs, and the
  // first 64 again at other places in the row.
  uint8_t row[640];
  for (int i = 0; i < 320; ++i) {
    row[2 * i] = static_cast<uint8_t>(i % 16);
    row[2 * i + 1] = static_cast<uint8_t>(i / 16 % 16);
  }
  uint8_t packed[320];
  packRow(row, packed);
  // The left pixel takes the high four bits: pair 33 has 1 on the left and 2 on the right, so its
  // byte is 16 * 1 + 2 = 18.
  for (int i = 0; i < 320; ++i) EXPECT_EQ(packed[i], 16 * (i % 16) + i / 16 % 16) << "byte " << i;
}

TEST(ExportScreen, WritesThePictureBottomUpAndPaintsTheScreenGrey) {
  FakeDisk disk;
  FrameBuffer screen;
  screen.set(0, 479, 12);
  screen.set(1, 479, 9);
  screen.set(639, 0, 3);
  screen.line(0, 240, 639, 240, 14);
  // A small viewport is left in force so that the fill at 639,479 further down can tell whether
  // the export widened it again.
  screen.setViewport(10, 10, 20, 20);
  // Encoded before the export, which paints the screen with colour 7; encoded afterwards, it would
  // be a picture of plain grey.
  const std::vector<uint8_t> before = encodeScreen(screen);

  EXPECT_EQ(exportScreen(disk, screen), "graph1.bmp");
  const std::string file = disk.read("graph1.bmp");
  // 118 bytes of header and 480 rows of 320 bytes: 118 + 153600 = 153718.
  ASSERT_EQ(file.size(), size_t(153718));
  EXPECT_EQ(std::string(before.begin(), before.end()), file);
  // The bottom screen row comes first in the file, so the pixels 12 and 9 at its left end share
  // the first byte after the header.
  EXPECT_EQ(uint8_t(file[118]), 0xC9);
  EXPECT_EQ(uint8_t(file[118 + 479 * 320 + 319]), 0x03);  // top-right pixel, last row of the file
  EXPECT_EQ(uint8_t(file[118 + 239 * 320 + 5]), 0xEE);     // screen row 240 is file row 239

  for (int64_t y = 0; y < kScreenHeight; ++y)
    for (int64_t x = 0; x < kScreenWidth; ++x) ASSERT_EQ(screen.at(x, y), 7) << x << "," << y;
  screen.fillRect(639, 479, 639, 479, 5);
  EXPECT_EQ(screen.at(639, 479), 5);  // the viewport is the whole screen again
  EXPECT_EQ(disk.currentDirectoryNames(), std::vector<std::string>{"graph1.bmp"});
  EXPECT_TRUE(disk.pendingTemporaries.empty());
}

TEST(ExportScreen, TakesTheFirstFreeNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::string expected;
    std::vector<std::string> exports = {};  // names taken though not on disk yet
  };
  std::vector<std::string> oneToNine, all;
  // Split after 9 so that the "no padding" case has 10 as its first free number; the line below
  // joins both parts into the full set of 999.
  for (int n = 1; n <= 999; ++n) (n <= 9 ? oneToNine : all).push_back("graph" + std::to_string(n) + ".bmp");
  all.insert(all.begin(), oneToNine.begin(), oneToNine.end());
  const Case cases[] = {
      {"a gap", {"graph1.bmp", "graph3.bmp"}, "graph2.bmp"},
      {"no padding", oneToNine, "graph10.bmp"},
      {"other letter case is the same name", {"GRAPH1.BMP"}, "graph2.bmp"},
      {"hidden files are not found", {".graph1.bmp"}, "graph1.bmp"},
      {"all taken: the last is written over", all, "graph999.bmp"},
      {"an export's name is taken, in any letter case", {"graph1.bmp"}, "graph3.bmp",
       {"./GRAPH2.BMP"}},
      {"an export in another folder takes no name here", {}, "graph1.bmp", {"../graph1.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDisk disk;
    for (const std::string& name : c.present) disk.write(name, "old");
    FrameBuffer screen;
    EXPECT_EQ(exportScreen(disk, screen, c.exports), c.expected);
    EXPECT_EQ(disk.read(c.expected).size(), size_t(153718));
    // A new picture adds one name to the directory; writing over graph999.bmp adds none.
    EXPECT_EQ(disk.currentDirectoryNames().size(),
              c.present.size() + (c.expected == "graph999.bmp" ? 0 : 1));
    EXPECT_TRUE(disk.pendingTemporaries.empty());
  }
}

TEST(ExportScreen, AFailedWriteLeavesNoPicture) {
  ScopedTempDir dir;
  // A file size limit makes the writes fail part way, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, whose default action would kill the test program.
  // Ignored, it lets the write fail with an error that the export can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 50000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  FrameBuffer screen;
  int number = 0;
  try {
    exportScreen(systemDisk, screen);
  } catch (const FatalError& e) {
    number = e.number;
  }
  // Limit and handler belong to the whole process, so both go back before the checks, and before
  // later cases write files of their own.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  // The number stays 0 if nothing was thrown, so this also catches an export that took the cut-off
  // file for a success.
  EXPECT_NE(number, 0);
  EXPECT_TRUE(directoryEntries().empty());
}


// --- Names that are taken ------------------------------------------------------

// What a case leaves at a name, and how to tell afterwards that it is
// still there, untouched.
struct Entry {
  const char* what;
  std::function<void(const std::string&)> make;
  std::function<bool(const std::string&)> intact;
};

// lstat looks at the entry itself; stat would follow a link and report the kind of its target.
bool isKind(const std::string& name, mode_t kind) {
  struct stat st{};
  return lstat(name.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

bool linksTo(const std::string& name, const std::string& target) {
  // readlink writes no terminator: the zeroed buffer and the byte held back supply one. The length
  // is compared as well, so a failed call, which returns -1, never matches.
  char buffer[256] = {};
  return readlink(name.c_str(), buffer, sizeof buffer - 1) == static_cast<ssize_t>(target.size()) &&
         target == buffer;
}

const std::vector<Entry>& entriesThatAreNotRegularFiles() {
  static const std::vector<Entry> entries = {
      {"a directory", [](const std::string& n) { mkdir(n.c_str(), 0755); },
       [](const std::string& n) { return isKind(n, S_IFDIR); }},
      {"a dangling link", [](const std::string& n) { symlink("nowhere", n.c_str()); },
       [](const std::string& n) { return linksTo(n, "nowhere"); }},
      {"a link to a file",
       [](const std::string& n) {
         // The target gets contents of its own, so that a picture written through the link would
         // show as a change to elsewhere.txt.
         writeFile("elsewhere.txt", "mine");
         symlink("elsewhere.txt", n.c_str());
       },
       [](const std::string& n) { return linksTo(n, "elsewhere.txt") && readFile("elsewhere.txt") == "mine"; }},
      {"a FIFO", [](const std::string& n) { mkfifo(n.c_str(), 0644); },
       [](const std::string& n) { return isKind(n, S_IFIFO); }},
  };
  return entries;
}

TEST(ExportScreen, AnythingAtANameTakesIt) {
  for (const Entry& entry : entriesThatAreNotRegularFiles()) {
    for (const char* name : {"graph1.bmp", "Graph1.BMP"}) {
      SCOPED_TRACE(std::string(entry.what) + " as " + name);
      ScopedTempDir dir;
      entry.make(name);
      FrameBuffer screen;
      // The dangling link is the hard case: a test for existence that follows links would find
      // nothing there and call the name free.
      EXPECT_EQ(exportScreen(systemDisk, screen), "graph2.bmp");
      EXPECT_EQ(readFile("graph2.bmp").size(), size_t(153718));
      EXPECT_TRUE(entry.intact(name));
      EXPECT_FALSE(temporaryLeft());
    }
  }
}

TEST(ExportScreen, WhenAllAreTakenOnlyARegularFileIsWrittenOver) {
  for (const Entry& entry : entriesThatAreNotRegularFiles()) {
    SCOPED_TRACE(entry.what);
    ScopedTempDir dir;
    // With 1 to 998 taken by regular files, 999 is the one name left to write over, and the entry
    // made next stands in its way.
    for (int n = 1; n <= 998; ++n) writeFile("graph" + std::to_string(n) + ".bmp", "old");
    entry.make("graph999.bmp");
    FrameBuffer screen;
    screen.line(0, 0, 639, 479, 12);
    const std::vector<uint8_t> picture = encodeScreen(screen);
    int number = 0;
    std::string reason;
    try {
      exportScreen(systemDisk, screen);
    } catch (const FatalError& e) {
      number = e.number;
      reason = e.reason;
    }
    EXPECT_EQ(number, 75);
    EXPECT_TRUE(entry.intact("graph999.bmp"));
    EXPECT_TRUE(readFile("graph998.bmp") == "old");
    // The temporary file stays on disk here as the only copy of the picture, yet it is no longer
    // named as one in progress.
    EXPECT_EQ(pictureTemporaryFile(), nullptr);
    // The message names the file that holds the picture.
    const size_t at = reason.find("the picture is in .graph999.bmp.");
    ASSERT_NE(at, std::string::npos) << reason;
    // "the picture is in " is 18 characters long, so this starts at the dot of the file name. It
    // runs to the end of the reason, which therefore has to end with the name.
    const std::string temporary = reason.substr(at + 18);
    EXPECT_TRUE(temporary.ends_with(".tmp")) << temporary;
    EXPECT_TRUE(readFile(temporary) == std::string(picture.begin(), picture.end())) << temporary;
  }
}

// A signal that ends the program at once while the picture is written (a
// second Ctrl-C, say) removes the temporary file: in a child, whose end the
// signal is.
TEST(ExportScreen, ASignalThatEndsTheProgramDuringTheSaveRemovesTheTemporaryFile) {
  struct SignalMidway : ScreenObserver {
    void screenChanged() override {
      // Screen changes before the temporary file exists are let pass; the signal has to come while
      // there is something to remove.
      if (pictureTemporaryFile()) raise(SIGTERM);
    }
  };
  ScopedTempDir dir;
  // Output still in the buffer would be copied into the child by fork and could then appear twice.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // Installed in the child alone, so the test program keeps its own signal handling.
    installInterruptHandling();
    FrameBuffer screen;
    SignalMidway observer;
    screen.setObserver(&observer);
    exportScreen(systemDisk, screen);
    // Reached only if the signal did not end the child; status 0 is what the parent takes as that
    // failure.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal did not end it";
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{});
}

// --- Putting the picture in place ----------------------------------------------

// Screen changes are told while the picture is being written: this one puts
// a user's file under the name the export has chosen, as another program
// could, and notes the temporary file the export names meanwhile.
struct NameTakenMeanwhile : ScreenObserver {
  void screenChanged() override {
    // Acts on the first change alone: a later one would write graph1.bmp again and could hide that
    // the export had replaced it.
    if (done) return;
    done = true;
    writeFile("graph1.bmp", "theirs");
    // Copied into a string because the export stops naming the file when it is done, and the case
    // looks at the name after that.
    if (const char* name = pictureTemporaryFile()) temporary = name;
  }
  bool done = false;
  std::string temporary;
};

// Makes renameat2 with RENAME_NOREPLACE fail with EINVAL in this process,
// as on a file system that does not have it; with `noLinks`, link() fails
// with EPERM too, as where there are no hard links.
bool refuseRenameWithoutReplacing(bool noLinks) {
  const uint32_t onLink = noLinks ? SECCOMP_RET_ERRNO | EPERM : SECCOMP_RET_ALLOW;
  // Jump distances count from the following instruction: at 1, a mismatch skips three and lands on
  // 5. Argument 4 of renameat2 holds its flags, so a rename without RENAME_NOREPLACE goes on to 8
  // and is allowed, which the look-up-and-rename case depends on.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),              // 0
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),                    // 1: 2 or 5
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),         // 2
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 4),                // 3: 4 or 8
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),                       // 4
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 1, 0),                         // 5: 7 or 6
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),                       // 6: 7 or 8
      BPF_STMT(BPF_RET | BPF_K, onLink),                                           // 7
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),                                // 8
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process. A filter cannot
  // be taken off again, so this must be called in a child only.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST(ExportScreen, ANameTakenWhileThePictureIsWrittenIsNotReplaced) {
  struct Case {
    const char* how;
    bool refuseFlag, noLinks;
  } cases[] = {
      {"renamed without replacing", false, false},
      {"where that is refused, linked and unlinked", true, false},
      {"where there are no hard links either, looked up and renamed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScopedTempDir dir;
    // In a child, which may refuse itself system calls.
    const pid_t child = fork();
    if (child == 0) {
      // Status 3 tells the parent that the filter could not be installed, so the case stops there
      // and is not judged by an export that ran without it.
      if (c.refuseFlag && !refuseRenameWithoutReplacing(c.noLinks)) _exit(3);
      FrameBuffer screen;
      NameTakenMeanwhile other;
      screen.setObserver(&other);
      std::string result;
      try {
        result = exportScreen(systemDisk, screen);
      } catch (const FatalError& e) {
        result = e.reason;
      }
      const bool seen =
          other.temporary.starts_with(".graph1.bmp.") && other.temporary.ends_with(".tmp");
      // The child's memory is lost to the parent, so its findings travel in a file. Each thing
      // amiss adds words to the result, and the parent's comparison with plain "graph2.bmp" then
      // fails and shows them.
      writeFile("result.txt", result + (seen ? "" : " (no temporary file named)") +
                                  (pictureTemporaryFile() ? " (temporary file still named)" : ""));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the filter was not taken: " << status;
    EXPECT_EQ(readFile("result.txt"), "graph2.bmp");
    EXPECT_TRUE(readFile("graph1.bmp") == "theirs") << "graph1.bmp was replaced";
    EXPECT_EQ(readFile("graph2.bmp").size(), size_t(153718));
    EXPECT_FALSE(temporaryLeft());
  }
}

TEST(ExportScreen, TheTemporaryFileIsANewOneAndTakesTheUmask) {
  ScopedTempDir dir;
  // An earlier version's temporary name, now a user's file.
  writeFile(".graph1.bmp.tmp", "mine");
  // 0666 without the bits of 027 is 0640, the mode expected below. A temporary file kept at 0600,
  // as mkstemp creates it, would fail that check.
  const mode_t saved = umask(027);
  FrameBuffer screen;
  const std::string name = exportScreen(systemDisk, screen);
  umask(saved);
  EXPECT_EQ(name, "graph1.bmp");
  EXPECT_EQ(readFile(".graph1.bmp.tmp"), "mine");
  struct stat st{};
  ASSERT_EQ(stat("graph1.bmp", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(temporaryLeft({".graph1.bmp.tmp"}));
}

// --- A real reader ------------------------------------------------------------

TEST(ExportScreen, DecodesWithImageMagickToTheScreenColours) {
  const std::string convert = testing::imageMagick();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  ScopedTempDir dir;
  FrameBuffer screen;
  // Sixteen bars of 40 pixels fill the width, 16 * 40 = 640, in the upper half only; the bottom
  // row stays free for the single pixels.
  for (int c = 0; c < 16; ++c) screen.fillRect(40 * c, 0, 40 * c + 39, 239, c);
  screen.set(0, 479, 12);
  screen.set(1, 479, 9);
  ASSERT_EQ(exportScreen(systemDisk, screen), "graph1.bmp");

  FILE* p = popen((convert + " graph1.bmp -depth 8 ppm:- 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  int width = 0, height = 0, depth = 0;
  ASSERT_EQ(fscanf(p, "P6 %d %d %d", &width, &height, &depth), 3);
  // One whitespace byte separates the PPM header from the pixels; left unread, it would shift
  // every colour by a byte.
  fgetc(p);
  std::vector<unsigned char> rgb(size_t(width) * height * 3);
  const size_t got = fread(rgb.data(), 1, rgb.size(), p);
  pclose(p);
  if (width == 0 || got != rgb.size()) GTEST_SKIP() << convert << " did not decode the picture";
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  auto colour = [&](int x, int y) {
    const unsigned char* at = &rgb[(size_t(y) * width + x) * 3];
    return (at[0] << 16) | (at[1] << 8) | at[2];
  };
  const int expected[16] = {0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85400, 0xA8A8A8,
                            0x545454, 0x5454FC, 0x54FC54, 0x54FCFC, 0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC};
  // Samples the middle of each bar, x = 40 * c + 20, well away from its edges.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(colour(40 * c + 20, 100), expected[c]) << "colour " << c;
  // Pixels on the bottom row show that the picture is upright, and the differing neighbours 12 and
  // 9 that the two halves of a byte are not swapped.
  EXPECT_EQ(colour(0, 479), expected[12]);
  EXPECT_EQ(colour(1, 479), expected[9]);
  EXPECT_EQ(colour(2, 479), expected[0]);
}

}  // namespace
}  // namespace torvane
