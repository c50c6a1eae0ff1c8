/*
 * Checks how the test file or mask on the first configuration line becomes a FileSet. The tests
 * lay out files on a FakeDisk, or in a temporary directory on the real disk, and run
 * prepareTestFileSet on a short configuration. They then compare the names and offsets in the set,
 * the screen text and the files left on the disk. A single file is used where it lies, while the
 * matches of a mask are joined into TORVANE.INP; both write their paths to TORVANE.LST.
 * Specifications that cannot be used must end in ProgramEnd, and failing disk calls in a fatal
 * error.
 */
#include "testinput/file_set.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/fake_disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::CaptureConsole;
using testing::DiskCall;
using testing::FakeDisk;
using testing::ScopedTempDir;

struct Prepared {
  FileSet set;
  std::string screen;
  std::string nextLine;  // what the reader gives after the file set took line 1
};

// Runs prepareTestFileSet on a three-line configuration. Reading one more line afterwards shows
// that exactly one was consumed: "64" must come next. A ProgramEnd or fatal error passes through
// to the caller, and the screen text is then lost with the local console.
Prepared prepare(Disk& disk, const std::string& testSpecification) {
  LineReader stripped({{1, testSpecification}, {2, "64"}, {0, "<The End>"}}, "$$TEMP$$.$$$");
  CaptureConsole console;
  Prepared p;
  p.set = prepareTestFileSet(disk, stripped, console);
  p.screen = console.text;
  p.nextLine = stripped.readLine();
  return p;
}

// With a single file no combined input is made: testInputPath is the file itself. Both vectors
// hold one entry more than fileCount, an empty name and the total length, so the length of file i
// is fileStarts[i + 1] - fileStarts[i], here 1234 - 0.
TEST(TestFileSet, SingleFileInASubdirectory) {
  FakeDisk disk;
  disk.makeDirectory("texts");
  disk.write("texts/book.txt", std::string(1234, 'b'));
  Prepared p = prepare(disk, "texts/book.txt");
  EXPECT_EQ(p.screen, "Test File(s): TEXTS/BOOK.TXT\n");
  EXPECT_EQ(p.nextLine, "64");
  EXPECT_EQ(p.set.testSpecification, "texts/book.txt");
  EXPECT_EQ(p.set.testInputPath, "texts/book.txt");
  EXPECT_EQ(p.set.fileCount, 1);
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"book.txt", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 1234}));
  EXPECT_EQ(disk.read("TORVANE.LST"), "texts/book.txt\r\n");
  EXPECT_FALSE(disk.exists("TORVANE.INP"));
}

// On the real disk: the files are joined as the file system holds them, and
// a read-only one is measured like any other.
TEST(TestFileSet, MaskJoinsItsFilesInSearchOrder) {
  ScopedTempDir dir;
  SystemDisk disk;
  std::filesystem::create_directory("data");
  // Three different lengths make each offset tell which file came before it. The files are created
  // as c, a, b, so creation order cannot pass for the expected order.
  const std::string a(100, 'a'), b(200, 'b'), c(50, 'c');
  testing::writeFile("data/c.txt", c);
  testing::writeFile("data/a.txt", a);
  testing::writeFile("data/b.txt", b);
  testing::writeFile("data/notes.md", "not matched");
  chmod("data/b.txt", 0444);  // a read-only test file is measured like any other
  // The old file is longer than the 350 bytes to be joined, so a join that did not replace it
  // whole would leave a tail and fail the comparison.
  testing::writeFile("TORVANE.INP", std::string(5000, 'o'));  // left by an earlier run
  Prepared p = prepare(disk, "data/*.txt");
  EXPECT_EQ(p.screen,
            "Test File(s): DATA/*.TXT\n"
            "Combining files by specified mask into single file \n");
  EXPECT_EQ(p.nextLine, "64");
  EXPECT_EQ(p.set.testSpecification, "data/*.txt");
  EXPECT_EQ(p.set.testInputPath, "TORVANE.INP");
  EXPECT_EQ(testing::readFile("TORVANE.INP"), a + b + c);
  EXPECT_EQ(testing::readFile("TORVANE.LST"), "data/a.txt\r\ndata/b.txt\r\ndata/c.txt\r\n");
  EXPECT_EQ(p.set.fileCount, 3);
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", ""}));
  // Each start is the sum of the lengths before it: 0, 100, 100 + 200 = 300, and the end at 300 +
  // 50 = 350.
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 100, 300, 350}));
}

// An empty file keeps its name and its place in the count: y.bin starts at 10 and z.bin starts at
// 10 too. The upper-case mask also shows that matching ignores case.
TEST(TestFileSet, EmptyFileAddsNoBytes) {
  FakeDisk disk;
  disk.write("x.bin", std::string(10, 'x'));
  disk.write("y.bin", "");
  disk.write("z.bin", std::string(5, 'z'));
  Prepared p = prepare(disk, "?.BIN");
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"x.bin", "y.bin", "z.bin", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 10, 10, 15}));
  EXPECT_EQ(disk.read("TORVANE.INP").size(), 15u);
}

// The mask would match TORVANE.INP as well. Were it taken in, the old contents would be joined
// into the file that is being written, and the count would be 2.
TEST(TestFileSet, MaskNeverCountsTheCombinedInput) {
  FakeDisk disk;
  disk.write("TORVANE.INP", "old combined input");
  disk.write("a.inp", "1234567");
  Prepared p = prepare(disk, "*.inp");
  EXPECT_EQ(p.set.fileCount, 1);
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"a.inp", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 7}));
  EXPECT_EQ(disk.read("TORVANE.INP"), "1234567");
  EXPECT_EQ(disk.read("TORVANE.LST"), "a.inp\r\n");
}

// Only the exact names are the program's: a mask takes in none of them, and
// takes in every file of the user's whose name differs only in case.
TEST(TestFileSet, MaskInTheCurrentDirectoryTakesInNoWorkFile) {
  FakeDisk disk;
  for (const char* work : {"TORVANE.INP", "TORVANE.LST", "TORVANE.TST", "TORVANE.OUT",
                           "TORVANE.TIM"})
    disk.write(work, "left by a run that stopped early");
  disk.write("torvane.inp", "12345");
  disk.write("Torvane.Lst", "678");
  Prepared p = prepare(disk, "*");
  // Upper case sorts before lower case here, so Torvane.Lst comes first. Its 3 bytes put
  // torvane.inp at 3, and the 5 bytes of that one end the set at 8.
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"Torvane.Lst", "torvane.inp", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 3, 8}));
  EXPECT_EQ(disk.read("TORVANE.INP"), "67812345");
  EXPECT_EQ(disk.read("TORVANE.LST"), "Torvane.Lst\r\ntorvane.inp\r\n");
  // The user's torvane.inp and the program's TORVANE.INP are two files on this disk, so writing
  // the second must leave the first as it was.
  EXPECT_EQ(disk.read("torvane.inp"), "12345");
}

// A refusal shows as a ProgramEnd with status 1. When both spellings exist, the exact one wins, so
// torvane.tst is accepted beside TORVANE.TST but refused when only TORVANE.TST is there to be
// found.
TEST(TestFileSet, SingleWorkFileIsRefusedByItsExactNameOnly) {
  struct Case {
    std::string testSpecification;
    std::vector<std::string> files;  // made before, each holding its own name
    bool refused;
  };
  const Case cases[] = {
      {"TORVANE.TST", {"TORVANE.TST"}, true},
      {"./TORVANE.OUT", {"TORVANE.OUT"}, true},
      {"torvane.tst", {"TORVANE.TST"}, true},  // found by the case rules: the work file
      {"torvane.tst", {"torvane.tst", "TORVANE.TST"}, false},
      {"torvane.lst", {"torvane.lst"}, false},
      {"TORVANE.INP", {"TORVANE.INP"}, false},  // only read, and kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.testSpecification + (c.files.size() > 1 ? " beside its work file" : ""));
    FakeDisk disk;
    // As each file holds its own name, the contents read through testInputPath tell which of two
    // similar names was chosen.
    for (const std::string& name : c.files) disk.write(name, name);
    bool refused = false;
    try {
      Prepared p = prepare(disk, c.testSpecification);
      EXPECT_EQ(disk.read(p.set.testInputPath), c.files.front());
      // Only when the single test file is TORVANE.INP itself does that path count as the user's.
      EXPECT_EQ(isUsersInput(disk, p.set, "TORVANE.INP"), c.files.front() == "TORVANE.INP");
    } catch (const ProgramEnd& end) {
      refused = true;
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(refused, c.refused);
    // Checked after a refusal and after a success alike: preparing the set must not change the
    // files made beforehand.
    for (const std::string& name : c.files) EXPECT_EQ(disk.read(name), name);
  }
}

// The specification keeps the spelling of the configuration, while the path and the file name take
// the spelling found on the disk.
TEST(TestFileSet, SingleFileIsCutFromThePathItWasFoundBy) {
  FakeDisk disk;
  disk.write("book.txt", "abc");
  Prepared p = prepare(disk, "BOOK.TXT");
  EXPECT_EQ(p.set.testSpecification, "BOOK.TXT");
  EXPECT_EQ(p.set.testInputPath, "book.txt");
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"book.txt", ""}));
}

TEST(TestFileSet, ManyFiles) {
  FakeDisk disk;
  // Lengths repeat 0, 1, 2, so 300 files give 100 * 3 = 300 bytes. Starting the numbers at 1000
  // keeps them all at four digits, so name order is number order and f1299 comes last.
  for (int i = 0; i < 300; ++i) disk.write("f" + std::to_string(1000 + i), std::string(i % 3, 'q'));
  Prepared p = prepare(disk, "f*");
  EXPECT_EQ(p.set.fileCount, 300);
  EXPECT_EQ(p.set.fileNames[299], "f1299");
  EXPECT_EQ(p.set.fileStarts[300], 300);
  EXPECT_EQ(static_cast<int64_t>(disk.read("TORVANE.INP").size()), p.set.fileStarts[300]);
}

TEST(TestFileSet, NoMatchEndsTheProgramBeforeAnyWorkFile) {
  const std::vector<std::string> testSpecifications = {"nothing/*.txt", "*.none", "adir", "afifo",
                                          "missing.txt", "adir/"};
  // A mask without matches, a directory with or without a slash, a FIFO and a missing file must
  // all end alike. The reader and console are made here, not by prepare, because the message is
  // read after the exception.
  for (const std::string& testSpecification : testSpecifications) {
    SCOPED_TRACE(testSpecification);
    FakeDisk disk;
    disk.makeDirectory("adir");
    disk.makeFifo("afifo");
    disk.write("TORVANE.INP", "old");
    LineReader stripped({{1, testSpecification}, {0, "<The End>"}}, "$$TEMP$$.$$$");
    CaptureConsole console;
    try {
      prepareTestFileSet(disk, stripped, console);
      ADD_FAILURE() << "returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(console.text, "Cannot open test file specified in config: " +
                                upperCase(testSpecification) + "\n");
    EXPECT_FALSE(disk.exists("TORVANE.LST"));
    EXPECT_EQ(disk.read("TORVANE.INP"), "old");
  }
}

// The work file is left out of the matches before they are counted, so this ends as a mask with no
// match does.
TEST(TestFileSet, MaskMatchingOnlyTheCombinedInputMatchesNothing) {
  FakeDisk disk;
  disk.write("TORVANE.INP", "old");
  LineReader stripped({{1, "*.INP"}, {0, "<The End>"}}, "$$TEMP$$.$$$");
  CaptureConsole console;
  EXPECT_THROW(prepareTestFileSet(disk, stripped, console), ProgramEnd);
  EXPECT_EQ(console.text, "Cannot open test file specified in config: *.INP\n");
}

// Each work file is the run's before it is written, so that an end in the
// middle of writing it still removes it.
TEST(TestFileSet, WorkFilesAreClaimedBeforeTheyAreWritten) {
  FakeDisk disk;
  disk.write("a.txt", "12");
  disk.write("b.txt", "345");
  prepare(disk, "*.txt");
  EXPECT_EQ(disk.journal, (std::vector<std::string>{"claim TORVANE.LST", "write TORVANE.LST",
                                                    "claim TORVANE.INP", "join TORVANE.INP"}));

  // The join fails as on a full disk, yet TORVANE.INP is already among the claimed files, so the
  // claim does not depend on the write succeeding.
  FakeDisk full;
  full.write("a.txt", "12");
  full.failOn(DiskCall::joinFiles, ENOSPC);
  EXPECT_EQ(testing::failureOf([&] { prepare(full, "*.txt"); }).number,
            errorNumberForErrno(ENOSPC));
  EXPECT_EQ(full.claimed, (std::vector<std::string>{"TORVANE.LST", "TORVANE.INP"}));
}

// The file exists but cannot be measured. That must surface as a fatal error with the number for
// EIO, not as the ProgramEnd of a missing file.
TEST(TestFileSet, AFailingMeasureOfTheSingleFileIsItsError) {
  FakeDisk disk;
  disk.write("book.txt", "abc");
  disk.failOn(DiskCall::fileLength, EIO, "book.txt");
  EXPECT_EQ(testing::failureOf([&] { prepare(disk, "book.txt"); }).number,
            errorNumberForErrno(EIO));
}

// On the real disk: the user's test file is opened once, to be measured,
// and for reading only, so no watcher of the file sees it written.
TEST(TestFileSet, SingleFileIsOpenedOnceForReadingOnly) {
  ScopedTempDir dir;
  testing::writeFile("book.txt", std::string(1000, 'b'));
  // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting for
  // another event. The watch is added after book.txt is written, which keeps the test's own
  // writing out of the counts.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "book.txt", IN_OPEN | IN_CLOSE_WRITE | IN_MODIFY), 0);
  SystemDisk disk;
  Prepared p = prepare(disk, "book.txt");
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 1000}));
  int opens = 0, writes = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_OPEN) ++opens;
      // IN_CLOSE_WRITE comes when a descriptor opened for writing is closed, even if nothing was
      // written, so a needless read-write open would be noticed too.
      if (event->mask & (IN_CLOSE_WRITE | IN_MODIFY)) ++writes;
      // Records vary in size: each is the fixed header followed by len bytes of name.
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(writes, 0);
}

}  // namespace
}  // namespace torvane
