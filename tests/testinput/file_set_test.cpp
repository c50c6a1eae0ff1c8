#include "testinput/file_set.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::CaptureConsole;
using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

struct Prepared {
  FileSet set;
  std::string screen;
  std::string nextLine;  // what the reader gives after the file set took line 1
};

Prepared prepare(const std::string& testSpecification) {
  writeFile("$$TEMP$$.$$$", testSpecification + "\r\n64\r\n<The End>\r\n");
  TextReader stripped("$$TEMP$$.$$$");
  CaptureConsole console;
  Prepared p;
  p.set = prepareTestFileSet(stripped, console);
  p.screen = console.text;
  p.nextLine = stripped.readLine();
  return p;
}

TEST(TestFileSet, SingleFileInASubdirectory) {
  ScopedTempDir dir;
  std::filesystem::create_directory("texts");
  writeFile("texts/book.txt", std::string(1234, 'b'));
  Prepared p = prepare("texts/book.txt");
  EXPECT_EQ(p.screen, "Test File(s): TEXTS/BOOK.TXT\n");
  EXPECT_EQ(p.nextLine, "64");
  EXPECT_EQ(p.set.testSpecification, "texts/book.txt");
  EXPECT_EQ(p.set.testInputPath, "texts/book.txt");
  EXPECT_EQ(p.set.fileCount, 1);
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"book.txt", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 1234}));
  EXPECT_EQ(readFile("TORVANE.LST"), "texts/book.txt\r\n");
  EXPECT_FALSE(fileExists("TORVANE.INP"));
}

TEST(TestFileSet, MaskJoinsItsFilesInSearchOrder) {
  ScopedTempDir dir;
  std::filesystem::create_directory("data");
  const std::string a(100, 'a'), b(200, 'b'), c(50, 'c');
  writeFile("data/c.txt", c);
  writeFile("data/a.txt", a);
  writeFile("data/b.txt", b);
  writeFile("data/notes.md", "not matched");
  chmod("data/b.txt", 0444);  // a read-only test file is measured like any other
  writeFile("TORVANE.INP", std::string(5000, 'o'));  // left by an earlier run
  Prepared p = prepare("data/*.txt");
  EXPECT_EQ(p.screen,
            "Test File(s): DATA/*.TXT\n"
            "Combining files by specified mask into single file \n");
  EXPECT_EQ(p.nextLine, "64");
  EXPECT_EQ(p.set.testSpecification, "data/*.txt");
  EXPECT_EQ(p.set.testInputPath, "TORVANE.INP");
  EXPECT_EQ(readFile("TORVANE.INP"), a + b + c);
  EXPECT_EQ(readFile("TORVANE.LST"), "data/a.txt\r\ndata/b.txt\r\ndata/c.txt\r\n");
  EXPECT_EQ(p.set.fileCount, 3);
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 100, 300, 350}));
}

TEST(TestFileSet, EmptyFileAddsNoBytes) {
  ScopedTempDir dir;
  writeFile("x.bin", std::string(10, 'x'));
  writeFile("y.bin", "");
  writeFile("z.bin", std::string(5, 'z'));
  Prepared p = prepare("?.BIN");
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"x.bin", "y.bin", "z.bin", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 10, 10, 15}));
  EXPECT_EQ(readFile("TORVANE.INP").size(), 15u);
}

TEST(TestFileSet, MaskNeverCountsTheCombinedInput) {
  ScopedTempDir dir;
  writeFile("TORVANE.INP", "old combined input");
  writeFile("a.inp", "1234567");
  Prepared p = prepare("*.inp");
  EXPECT_EQ(p.set.fileCount, 1);
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"a.inp", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 7}));
  EXPECT_EQ(readFile("TORVANE.INP"), "1234567");
  EXPECT_EQ(readFile("TORVANE.LST"), "a.inp\r\n");
}

// Only the exact names are the program's: a mask takes in none of them, and
// takes in every file of the user's whose name differs only in case.
TEST(TestFileSet, MaskInTheCurrentDirectoryTakesInNoWorkFile) {
  ScopedTempDir dir;
  for (const char* work : {"TORVANE.INP", "TORVANE.LST", "TORVANE.TST", "TORVANE.OUT",
                           "TORVANE.TIM"})
    writeFile(work, "left by a run that stopped early");
  writeFile("torvane.inp", "12345");
  writeFile("Torvane.Lst", "678");
  Prepared p = prepare("*");
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"Torvane.Lst", "torvane.inp", ""}));
  EXPECT_EQ(p.set.fileStarts, (std::vector<int64_t>{0, 3, 8}));
  EXPECT_EQ(readFile("TORVANE.INP"), "67812345");
  EXPECT_EQ(readFile("TORVANE.LST"), "Torvane.Lst\r\ntorvane.inp\r\n");
  EXPECT_EQ(readFile("torvane.inp"), "12345");
}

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
    ScopedTempDir dir;
    for (const std::string& name : c.files) writeFile(name, name);
    bool refused = false;
    try {
      Prepared p = prepare(c.testSpecification);
      EXPECT_EQ(readFile(p.set.testInputPath), c.files.front());
      EXPECT_EQ(isUsersInput(p.set, "TORVANE.INP"), c.files.front() == "TORVANE.INP");
    } catch (const ProgramEnd& end) {
      refused = true;
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(refused, c.refused);
    for (const std::string& name : c.files) EXPECT_EQ(readFile(name), name);
  }
}

TEST(TestFileSet, SingleFileIsCutFromThePathItWasFoundBy) {
  ScopedTempDir dir;
  writeFile("book.txt", "abc");
  Prepared p = prepare("BOOK.TXT");
  EXPECT_EQ(p.set.testSpecification, "BOOK.TXT");
  EXPECT_EQ(p.set.testInputPath, "book.txt");
  EXPECT_EQ(p.set.fileNames, (std::vector<std::string>{"book.txt", ""}));
}

TEST(TestFileSet, ManyFiles) {
  ScopedTempDir dir;
  for (int i = 0; i < 300; ++i) writeFile("f" + std::to_string(1000 + i), std::string(i % 3, 'q'));
  Prepared p = prepare("f*");
  EXPECT_EQ(p.set.fileCount, 300);
  EXPECT_EQ(p.set.fileNames[299], "f1299");
  EXPECT_EQ(p.set.fileStarts[300], 300);
  EXPECT_EQ(static_cast<int64_t>(readFile("TORVANE.INP").size()), p.set.fileStarts[300]);
}

TEST(TestFileSet, NoMatchEndsTheProgramBeforeAnyWorkFile) {
  const std::vector<std::string> testSpecifications = {"nothing/*.txt", "*.none", "adir", "afifo",
                                          "missing.txt", "adir/"};
  for (const std::string& testSpecification : testSpecifications) {
    SCOPED_TRACE(testSpecification);
    ScopedTempDir dir;
    std::filesystem::create_directory("adir");
    ASSERT_EQ(mkfifo("afifo", 0600), 0);
    writeFile("TORVANE.INP", "old");
    writeFile("$$TEMP$$.$$$", testSpecification + "\r\n<The End>\r\n");
    TextReader stripped("$$TEMP$$.$$$");
    CaptureConsole console;
    try {
      prepareTestFileSet(stripped, console);
      ADD_FAILURE() << "returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(console.text, "Cannot open test file specified in config: " +
                                upperCase(testSpecification) + "\n");
    EXPECT_FALSE(fileExists("TORVANE.LST"));
    EXPECT_EQ(readFile("TORVANE.INP"), "old");
  }
}

TEST(TestFileSet, MaskMatchingOnlyTheCombinedInputMatchesNothing) {
  ScopedTempDir dir;
  writeFile("TORVANE.INP", "old");
  writeFile("$$TEMP$$.$$$", "*.INP\r\n<The End>\r\n");
  TextReader stripped("$$TEMP$$.$$$");
  CaptureConsole console;
  EXPECT_THROW(prepareTestFileSet(stripped, console), ProgramEnd);
  EXPECT_EQ(console.text, "Cannot open test file specified in config: *.INP\n");
}

}  // namespace
}  // namespace torvane
