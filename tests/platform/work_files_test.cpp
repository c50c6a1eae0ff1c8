/*
 * Exercises the work file functions against real directory entries: creating, reading, measuring
 * and removing files, and recognising one by path. Tests name files relative to the current
 * directory, so each begins with a ScopedTempDir, and what one leaves behind cannot reach the
 * next. Several names hold a link, a directory or a look-alike in another case, and the checks
 * then look both at the name itself and at whatever a link led to. The exact-case names need a
 * file system that distinguishes case.
 */
#include "platform/work_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "core/work_files.h"
#include "platform/disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::CaptureConsole;
using testing::failureOf;
using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

// lstat examines the name itself, so a dangling link still counts as a link, where stat would
// follow it and fail.
bool isLink(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// bind is what creates the entry in the directory. Closing the descriptor does not remove it, so
// the socket is still at the path when the test looks.
void makeSocket(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the field into a zeroed struct keeps the path terminated.
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// What can stand at a work file's name that is neither a file nor a link.
// Each is refused at once, named, and left where it is.
TEST(WorkFiles, WhatIsNeitherAFileNorALinkIsRefused) {
  ScopedTempDir dir;
  struct Case {
    const char* kind;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"Is a directory", [] { ASSERT_EQ(mkdir("TORVANE.TST", 0755), 0); }},
      {"Is a FIFO (named pipe)", [] { ASSERT_EQ(mkfifo("TORVANE.TST", 0644), 0); }},
      {"Is a socket", [] { makeSocket("TORVANE.TST"); }},
  };
  // Making a device node takes privilege, so this case joins the table only when the test runs as
  // root.
  if (geteuid() == 0)
    cases.push_back({"Is a device", [] {
                       ASSERT_EQ(mknod("TORVANE.TST", S_IFCHR | 0666, makedev(1, 3)), 0);
                     }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A failed ASSERT inside make leaves only that lambda, not the test. The lstat assertion that
    // follows is what stops the test when nothing was made.
    c.make();
    struct stat before {};
    ASSERT_EQ(lstat("TORVANE.TST", &before), 0);
    const FatalError e = failureOf([] { createWorkFile("TORVANE.TST"); });
    EXPECT_EQ(e.number, kAccessRefused);
    EXPECT_EQ(e.reason, "cannot open TORVANE.TST: " + std::string(c.kind) +
                            "; Torvane keeps a work file under that name, so remove or rename it");
    EXPECT_EQ(failureOf([] { workFileLength("TORVANE.TST"); }).number, kAccessRefused);
    // The refusal arrives here as -1, not as a FatalError as in the two calls above.
    EXPECT_EQ(openNewWorkFile("TORVANE.TST"), -1);
    // Not a report, and not the program's to remove.
    EXPECT_EQ(readWorkFile("TORVANE.TST", 8), std::nullopt);
    removeWorkFile("TORVANE.TST");
    struct stat after {};
    ASSERT_EQ(lstat("TORVANE.TST", &after), 0);
    // The same inode number shows that the entry was left alone, not removed and made again under
    // its name.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // remove takes a directory as well as the other kinds, and the next case needs the name free.
    ASSERT_EQ(remove("TORVANE.TST"), 0);
  }
}

TEST(WorkFiles, CreationReplacesAFileOrALinkAndNeverWritesThroughOne) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  writeFile("notes.txt", "the user's");
  writeFile("TORVANE.INP", "old");
  ASSERT_EQ(symlink("notes.txt", "TORVANE.TST"), 0);
  ASSERT_EQ(symlink("sub/new.txt", "TORVANE.LST"), 0);  // dangling
  // The four names cover an ordinary file, a link to an existing file, a dangling link and a name
  // not in use. All must end as plain files holding just the new bytes.
  for (const char* name : {"TORVANE.INP", "TORVANE.TST", "TORVANE.LST", "TORVANE.OUT"}) {
    SCOPED_TRACE(name);
    const int fd = createWorkFile(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);
    EXPECT_FALSE(isLink(name));
    EXPECT_EQ(readFile(name), "new");
  }
  // Had creation followed the links, notes.txt would now read "new" and sub/new.txt would exist.
  EXPECT_EQ(readFile("notes.txt"), "the user's");
  EXPECT_FALSE(fileExists("sub/new.txt"));
}

// A step's files are only read: through a link to a file, but a dangling
// link is no file, and the output left missing is made as a file of its own.
TEST(WorkFiles, AStepsFilesAreOnlyRead) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  EXPECT_EQ(readWorkFile("TORVANE.TIM", 8), std::nullopt);
  writeFile("report.bin", "12345678 and more");
  ASSERT_EQ(symlink("report.bin", "TORVANE.TIM"), 0);
  // The second argument caps the bytes returned: 8 of the 17 in report.bin. The three-byte file
  // below comes back whole, so a short file is no error.
  EXPECT_EQ(readWorkFile("TORVANE.TIM", 8), "12345678");
  ASSERT_EQ(unlink("TORVANE.TIM"), 0);
  writeFile("TORVANE.TIM", "abc");
  EXPECT_EQ(readWorkFile("TORVANE.TIM", 8), "abc");
  ASSERT_EQ(unlink("TORVANE.TIM"), 0);
  ASSERT_EQ(symlink("sub/none", "TORVANE.TIM"), 0);
  EXPECT_EQ(readWorkFile("TORVANE.TIM", 8), std::nullopt);

  writeFile("out.bin", std::string(300, 'o'));
  ASSERT_EQ(symlink("out.bin", "TORVANE.OUT"), 0);
  EXPECT_EQ(workFileLength("TORVANE.OUT"), 300);
  EXPECT_EQ(readFile("out.bin"), std::string(300, 'o'));
  ASSERT_EQ(unlink("TORVANE.OUT"), 0);
  ASSERT_EQ(symlink("sub/made.bin", "TORVANE.OUT"), 0);
  // Measuring has a side effect when the output is missing: the dangling link gives way to an
  // empty file of its own, and the length is 0.
  EXPECT_EQ(workFileLength("TORVANE.OUT"), 0);
  EXPECT_FALSE(fileExists("sub/made.bin"));
  EXPECT_FALSE(isLink("TORVANE.OUT"));
  EXPECT_EQ(readFile("TORVANE.OUT"), "");

  writeFile("torvane.out", "a look-alike");
  ASSERT_EQ(unlink("TORVANE.OUT"), 0);
  // A length of 12 here would mean that the lower-case look-alike had been measured in place of
  // the missing name.
  EXPECT_EQ(workFileLength("TORVANE.OUT"), 0);
  EXPECT_EQ(readFile("torvane.out"), "a look-alike");
}

TEST(WorkFiles, RemovesOnlyThoseThatExistUnderTheirExactNames) {
  ScopedTempDir dir;
  writeFile("$$TEMP$$.$$$", "x");
  writeFile("TORVANE.LST", "x");
  writeFile("TORVANE.TIM", "x");
  writeFile("notes.txt", "keep");
  // Removal must take the link and spare its target, which is why notes.txt is among the kept
  // files below.
  ASSERT_EQ(symlink("notes.txt", "TORVANE.TST"), 0);
  writeFile("torvane.inp", "keep");  // another case: the user's
  writeFile("Torvane.Out", "keep");
  writeFile("TORVANE.CFG", "keep");
  writeFile("graph1.bmp", "keep");
  mkdir("TORVANE.OUT", 0755);  // no work file of the program's
  SystemDisk disk;
  disk.removeWorkFiles();
  for (const char* gone : {"$$TEMP$$.$$$", "TORVANE.LST", "TORVANE.TIM"})
    EXPECT_FALSE(fileExists(gone)) << gone;
  EXPECT_FALSE(isLink("TORVANE.TST"));
  for (const char* kept : {"notes.txt", "torvane.inp", "Torvane.Out", "TORVANE.CFG", "graph1.bmp"})
    EXPECT_EQ(readFile(kept), "keep") << kept;
  EXPECT_TRUE(fileExists("TORVANE.OUT"));

  writeFile("TORVANE.INP", "the single test file");
  writeFile("TORVANE.LST", "x");
  // The argument names the one work file to spare; the others are still removed.
  disk.removeWorkFiles("TORVANE.INP");
  EXPECT_TRUE(fileExists("TORVANE.INP"));
  EXPECT_FALSE(fileExists("TORVANE.LST"));
}

TEST(WorkFiles, NamedByAnyPathThatLeadsToOne) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  writeFile("TORVANE.TIM", "x");
  writeFile("torvane.out", "a user's file");
  ASSERT_EQ(symlink("TORVANE.TIM", "link.cfg"), 0);
  ASSERT_EQ(symlink(".", "here"), 0);
  // A hard link has no target path to resolve, so only the identity of the file itself can tie
  // this name to TORVANE.TIM.
  ASSERT_EQ(link("TORVANE.TIM", "sub/hard.bin"), 0);
  const std::pair<std::string, const char*> cases[] = {
      {"TORVANE.TST", "TORVANE.TST"},           // need not exist
      {"./TORVANE.LST", "TORVANE.LST"},
      {"sub/../$$TEMP$$.$$$", "$$TEMP$$.$$$"},
      {dir.path() + "/TORVANE.INP", "TORVANE.INP"},
      {"here/TORVANE.OUT", "TORVANE.OUT"},
      {"link.cfg", "TORVANE.TIM"},
      {"sub/hard.bin", "TORVANE.TIM"},
      {"torvane.out", nullptr},
      {"torvane.tim", nullptr},  // no such file: the exact name is asked about only
      {"sub/TORVANE.TST", nullptr},
      {"TORVANE.CFG", nullptr},
      {"TORVANE.TST/", nullptr},
  };
  for (const auto& [path, work] : cases) {
    const std::optional<std::string_view> named = workFileNamedBy(path);
    // A null work name means that the path leads to no work file. Otherwise the comparison is of
    // the text, so the answer must be the plain work name, whatever route the path took.
    if (work) {
      EXPECT_EQ(named, work) << path;
    } else {
      EXPECT_EQ(named, std::nullopt) << path;
    }
  }
}

}  // namespace
}  // namespace torvane
