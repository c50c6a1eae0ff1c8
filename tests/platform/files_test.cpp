#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/fakes.h"

namespace torvane {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;
using Names = std::vector<std::string>;

// Runs `operation` and returns the FatalError it throws.
FatalError failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const FatalError& e) {
    return e;
  }
  ADD_FAILURE() << "no FatalError";
  return FatalError(0, "", Site::current());
}

// A directory with every kind of entry the search must tell apart.
class FilesSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.txt", "A.TXT", "Zeta.TXT", "c.dat", "noext", "a.b.c",
                             ".hidden.txt"})
      writeFile(name, name);
    mkdir("sub.txt", 0755);
    mkdir("Texts", 0755);
    writeFile("Texts/Book.txt", "book");
    ASSERT_EQ(symlink("b.txt", "link.txt"), 0);
    ASSERT_EQ(symlink("missing", "dangling.txt"), 0);
    ASSERT_EQ(mkfifo("pipe.txt", 0644), 0);
  }
  ScopedTempDir dir;
};

TEST_F(FilesSearch, MasksFindNormalFilesInByteOrder) {
  const Names all = {"A.TXT", "Zeta.TXT", "a.b.c", "b.txt", "c.dat", "link.txt", "noext"};
  const std::pair<const char*, Names> cases[] = {
      {"*.txt", {"A.TXT", "Zeta.TXT", "b.txt", "link.txt"}},
      {"*.TXT", {"A.TXT", "Zeta.TXT", "b.txt", "link.txt"}},
      {"*", all},
      {"*.*", all},
      {"?.txt", {"A.TXT", "b.txt"}},
      {"a*", {"A.TXT", "a.b.c"}},
      {"*.c", {"a.b.c"}},
      {"noext.*", {"noext"}},
      {"*e*t", {"Zeta.TXT", "noext"}},
      {"texts/*.TXT", {"Book.txt"}},
      {"./?.TXT", {"A.TXT", "b.txt"}},
      {"missing/*", {}},
      {"*.none", {}},
  };
  for (const auto& [spec, names] : cases) EXPECT_EQ(findNormalFiles(spec), names) << spec;
}

TEST_F(FilesSearch, NamesResolveIgnoringCase) {
  const std::pair<const char*, Names> cases[] = {
      {"b.txt", {"b.txt"}},       {"B.TXT", {"b.txt"}},        {"zeta.txt", {"Zeta.TXT"}},
      {"TEXTS/BOOK.TXT", {"Book.txt"}}, {"link.txt", {"link.txt"}},
      {"pipe.txt", {}},           {"sub.txt", {}},             {"dangling.txt", {}},
      {".hidden.txt", {}},        {"texts", {}},               {"none.txt", {}},
  };
  for (const auto& [spec, names] : cases) EXPECT_EQ(findNormalFiles(spec), names) << spec;
  EXPECT_TRUE(normalFileExists("C.DAT"));
  EXPECT_FALSE(normalFileExists("sub.txt"));
  EXPECT_FALSE(normalFileExists("pipe.txt"));

  EXPECT_EQ(resolvePath("TEXTS/BOOK.TXT"), "Texts/Book.txt");
  EXPECT_EQ(resolvePath("texts/new.txt"), "Texts/new.txt");
  EXPECT_EQ(resolvePath("SUB.TXT"), "sub.txt");
  EXPECT_EQ(resolvePath("new.txt"), "new.txt");
  EXPECT_EQ(resolvePath("nodir/x.txt"), "nodir/x.txt");
}

TEST(FilesCase, ExactNameFirstThenFirstInSortedOrder) {
  ScopedTempDir dir;
  writeFile("Dup.txt", "1");
  writeFile("DUP.TXT", "2");
  EXPECT_EQ(findNormalFiles("Dup.txt"), Names{"Dup.txt"});
  EXPECT_EQ(findNormalFiles("dup.txt"), Names{"DUP.TXT"});
  EXPECT_EQ(resolvePath("dUp.TxT"), "DUP.TXT");
}

TEST_F(FilesSearch, FirstAndNext) {
  DirectorySearch search;
  EXPECT_EQ(search.first("?.txt"), "A.TXT");
  EXPECT_EQ(search.next(), "b.txt");
  EXPECT_EQ(search.next(), "");
  EXPECT_EQ(search.next(), "");
  EXPECT_EQ(search.first("nothing*"), "");
}

TEST_F(FilesSearch, DeleteRemovesMatchesOnly) {
  deleteFiles("*.TXT");
  EXPECT_EQ(findNormalFiles("*"), (Names{"a.b.c", "c.dat", "noext"}));
  EXPECT_TRUE(fileExists(".hidden.txt"));
  EXPECT_TRUE(fileExists("sub.txt"));
  EXPECT_TRUE(fileExists("Texts/Book.txt"));
  const FatalError e = failureOf([] { deleteFiles("*.txt"); });
  EXPECT_EQ(e.number, kFileNotFound);
  deleteFiles("TEXTS/book.txt");
  EXPECT_FALSE(fileExists("Texts/Book.txt"));
}

TEST(FilesPath, MaskAndDirectoryPart) {
  EXPECT_TRUE(isMask("*.txt"));
  EXPECT_TRUE(isMask("a?"));
  EXPECT_FALSE(isMask("a.txt"));
  EXPECT_EQ(directoryPart("a/b/c.txt"), "a/b/");
  EXPECT_EQ(directoryPart("c.txt"), "");
  EXPECT_EQ(directoryPart("/x"), "/");
}

std::vector<std::string> readAllLines(const std::string& path) {
  TextReader reader(path);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine());
  return lines;
}

TEST(FilesTextReader, LineEnds) {
  ScopedTempDir dir;
  const std::pair<std::string, Names> cases[] = {
      {"one\r\ntwo\rthree\nstill three\r\n\r\nlast", {"one", "two", "three\nstill three", "", "last"}},
      {"a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"a\r\n\x1A" "b", {"a"}},
      {"\r\n", {""}},
      {"", {}},
  };
  for (const auto& [content, lines] : cases) {
    writeFile("T.TXT", content);
    EXPECT_EQ(readAllLines("T.TXT"), lines) << content;
  }
}

TEST(FilesTextReader, PastTheEndIsError62) {
  ScopedTempDir dir;
  writeFile("T.TXT", "only\r\n\x1A more");
  TextReader reader("t.txt");
  EXPECT_EQ(reader.readLine(), "only");
  EXPECT_TRUE(reader.atEnd());
  FatalError e = failureOf([&] { reader.readLine(); });
  EXPECT_EQ(e.number, kInputPastEnd);
  EXPECT_EQ(e.reason, "input past end of t.txt");
  EXPECT_EQ(failureOf([&] { reader.readField(); }).number, kInputPastEnd);
}

TEST(FilesTextReader, LongLinesAndChunkEdges) {
  ScopedTempDir dir;
  const std::string huge(10 * 1024 * 1024, 'x');
  // The CR ends the first read piece and its LF starts the next.
  const std::string edge(64 * 1024 - 1, 'e');
  writeFile("T.TXT", edge + "\r\nnext\r\n" + huge + "\r\nlast");
  EXPECT_EQ(readAllLines("T.TXT"), (Names{edge, "next", huge, "last"}));
}

TEST(FilesTextReader, NumberFields) {
  ScopedTempDir dir;
  struct Case {
    std::string content;
    Names fields;
    const char* rest;  // the line read after the fields, nullptr: at the end
  };
  const Case cases[] = {
      {"2.5\r\n3.5\r\n0.25\r\n", {"2.5", "3.5", "0.25"}, nullptr},
      {" 64 \r\nnext\r\n", {"64"}, "next"},
      {"64,128\r\n", {"64", "128"}, nullptr},
      {"64 words\r\nnext\r\n", {"64"}, "words"},
      {"\r\nnext\r\n", {""}, "next"},
      {"abc\r\n", {"abc"}, nullptr},
      {"12\t3\r\n", {"123"}, nullptr},
      {"1\n2\r\n", {"12"}, nullptr},
      {"7 \t\n ,x\r\n", {"7"}, "x"},
      {"5\rnext", {"5"}, "next"},
      {"8\x1A" "9", {"8"}, nullptr},
      {"9", {"9"}, nullptr},
  };
  for (const Case& c : cases) {
    writeFile("F.TXT", c.content);
    TextReader reader("F.TXT");
    for (const std::string& field : c.fields) EXPECT_EQ(reader.readField(), field) << c.content;
    if (c.rest) {
      EXPECT_EQ(reader.readLine(), c.rest) << c.content;
    } else {
      EXPECT_TRUE(reader.atEnd()) << c.content;
    }
  }
}

TEST(FilesTextReader, OpenFailures) {
  ScopedTempDir dir;
  writeFile("plain.txt", "x");
  mkdir("adir", 0755);
  const std::pair<const char*, int> cases[] = {
      {"nothere.txt", kFileNotFound},
      {"nodir/x.txt", kPathNotFound},
      {"plain.txt/x.txt", kPathNotFound},
      {"adir", kAccessRefused},
  };
  for (const auto& [path, number] : cases) {
    EXPECT_EQ(failureOf([p = path] { TextReader reader(p); }).number, number) << path;
  }
  EXPECT_EQ(failureOf([] { TextReader reader("nothere.txt"); }).reason,
            "cannot open nothere.txt for reading: No such file or directory");
}

TEST(FilesTextWriter, CreatesOrEmptiesWithCrLf) {
  ScopedTempDir dir;
  writeFile("out.txt", "old contents that are longer");
  TextWriter writer("OUT.TXT");
  const std::string big(200 * 1024, 'b');
  writer.write("a");
  writer.lineEnd();
  writer.write(big);
  writer.lineEnd();
  writer.write("c");
  writer.close();
  EXPECT_EQ(readFile("out.txt"), "a\r\n" + big + "\r\nc");
  EXPECT_EQ(findNormalFiles("*"), Names{"out.txt"});
}

TEST(FilesTextWriter, Failures) {
  ScopedTempDir dir;
  mkdir("adir", 0755);
  EXPECT_EQ(failureOf([] { TextWriter w("adir"); }).number, kAccessRefused);
  EXPECT_EQ(failureOf([] { TextWriter w("nodir/x.txt"); }).number, kPathNotFound);
  // A full disk shows when the buffered text is written out, at the close.
  TextWriter full("/dev/full");
  full.write("x");
  const FatalError e = failureOf([&] { full.close(); });
  EXPECT_EQ(e.number, kDiskFull);
  EXPECT_EQ(e.reason, "cannot write /dev/full: No space left on device");
}

TEST(FilesByteFile, ZeroByteWriteSetsTheLength) {
  ScopedTempDir dir;
  {
    ByteFile f("NEW.BIN");
    EXPECT_EQ(f.length(), 0);
    f.write("hello");
    f.seek(2);
    f.write("LL");
    EXPECT_EQ(f.length(), 5);
    f.seek(3);
    f.write("");
    EXPECT_EQ(f.length(), 3);
    f.seek(6);
    f.write("");
    f.seek(1);
    EXPECT_EQ(f.read(4), std::string("eL\0\0", 4));
    EXPECT_EQ(f.read(100), std::string("\0", 1));  // fewer at the end
    EXPECT_EQ(f.read(100), "");
    EXPECT_EQ(failureOf([&] { f.seek(-1); }).number, kIllegalFunctionCall);
  }
  EXPECT_EQ(readFile("NEW.BIN"), std::string("heL\0\0\0", 6));
  ByteFile again("new.bin");  // the same file, not a new one
  EXPECT_EQ(again.length(), 6);
}

TEST(FilesByteFile, RefusedOpenFallsBackToReading) {
  // A running program refuses writing access to everyone, root included.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  ByteFile f(self);
  EXPECT_GT(f.length(), 0);
  EXPECT_EQ(f.read(4), "\x7F" "ELF");
  EXPECT_EQ(failureOf([&] { f.write("x"); }).number, kAccessRefused);
}

TEST(FilesByteFile, ReadOnlyFileFallsBackToReading) {
  ScopedTempDir dir;
  writeFile("ro.bin", "12345");
  chmod("ro.bin", 0444);
  // File permissions never refuse root: in a child, root becomes nobody
  // before the open. A failed open throws, which ends the child abnormally.
  const auto openAndRead = [] {
    if (geteuid() == 0 && (chmod(".", 0755) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(2);
    ByteFile f("ro.bin");
    _exit(f.length() == 5 && f.read(5) == "12345" ? 0 : 1);
  };
  EXPECT_EXIT(openAndRead(), ::testing::ExitedWithCode(0), "");
}

TEST(FilesByteFile, OpenFailures) {
  ScopedTempDir dir;
  writeFile("plain.txt", "x");
  mkdir("adir", 0755);
  const std::pair<const char*, int> cases[] = {
      {"nodir/x.bin", kPathNotFound},
      {"plain.txt/x.bin", kPathNotFound},
      {"adir", kAccessRefused},
  };
  for (const auto& [path, number] : cases) {
    EXPECT_EQ(failureOf([p = path] { ByteFile f(p); }).number, number) << path;
  }
  EXPECT_EQ(failureOf([] { ByteFile f("nodir/x.bin"); }).reason,
            "cannot open nodir/x.bin: No such file or directory");
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(FilesCopyPrefix, CutsAndPadsToExactlyTheCount) {
  ScopedTempDir dir;
  const std::string source = pattern(1000);
  writeFile("TORVANE.INP", source);
  copyPrefix("TORVANE.INP", "TORVANE.TST", 300);
  EXPECT_EQ(readFile("TORVANE.TST"), source.substr(0, 300));
  copyPrefix("TORVANE.INP", "TORVANE.TST", 100);
  EXPECT_EQ(readFile("TORVANE.TST"), source.substr(0, 100));
  writeFile("TORVANE.TST", std::string(2000, 'X'));
  copyPrefix("torvane.inp", "torvane.tst", 1500);
  EXPECT_EQ(readFile("TORVANE.TST"), source + std::string(500, '\0'));
  copyPrefix("TORVANE.INP", "TORVANE.TST", 0);
  EXPECT_EQ(readFile("TORVANE.TST"), "");
  copyPrefix("TORVANE.INP", "TORVANE.INP", 10);  // onto itself: only cut
  EXPECT_EQ(readFile("TORVANE.INP"), source.substr(0, 10));
}

// A sparse input gives a sparse cut: its holes are not written out as zeros,
// and what the target held where the input has holes reads as zeros.
TEST(FilesCopyPrefix, SparseSourceGivesASparseCopy) {
  ScopedTempDir dir;
  constexpr int64_t kMiB = 1 << 20;
  const std::string head = pattern(4096), middle = pattern(5000);
  writeFile("TORVANE.TST", std::string(3 * kMiB, 'X'));
  const int fd = open("sparse.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, middle.data(), middle.size(), 512 * kMiB), static_cast<ssize_t>(middle.size()));
  ASSERT_EQ(ftruncate(fd, 1024 * kMiB), 0);
  close(fd);
  struct stat source {};
  ASSERT_EQ(stat("sparse.bin", &source), 0);
  if (source.st_blocks * 512 > 16 * kMiB) GTEST_SKIP() << "this file system keeps no holes";

  const int64_t cut = 512 * kMiB + 1000;
  copyPrefix("sparse.bin", "TORVANE.TST", cut);
  struct stat target {};
  ASSERT_EQ(stat("TORVANE.TST", &target), 0);
  EXPECT_EQ(target.st_size, cut);
  EXPECT_LT(target.st_blocks * 512, 16 * kMiB) << "the holes were written out";
  ByteFile copy("TORVANE.TST");
  EXPECT_EQ(copy.read(4096), head);
  EXPECT_EQ(copy.read(3 * kMiB), std::string(3 * kMiB, '\0')) << "old bytes in a hole";
  copy.seek(512 * kMiB);
  EXPECT_EQ(copy.read(2000), middle.substr(0, 1000));
}

// Between file systems the kernel copy is refused and the bytes go through
// the program's own buffer.
TEST(FilesCopyPrefix, AcrossFileSystems) {
  ScopedTempDir dir;
  struct stat here {}, shm {};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char other[] = "/dev/shm/torvane-copy-XXXXXX";
  const int fd = mkstemp(other);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string source = pattern(3 * 1024 * 1024 + 7);
  writeFile("src.bin", source);
  copyPrefix("src.bin", other, 2 * 1024 * 1024 + 3);
  EXPECT_EQ(readFile(other), source.substr(0, 2 * 1024 * 1024 + 3));
  appendFile(other, "src.bin");
  EXPECT_EQ(readFile(other), source.substr(0, 2 * 1024 * 1024 + 3) + source);
  unlink(other);
}

TEST(FilesCopyPrefix, Failures) {
  ScopedTempDir dir;
  writeFile("src.bin", pattern(10));
  EXPECT_EQ(failureOf([] { copyPrefix("missing.bin", "t.bin", 5); }).number, kFileNotFound);
  EXPECT_EQ(failureOf([] { copyPrefix("src.bin", "t.bin", -1); }).number, kIllegalFunctionCall);
  const FatalError full = failureOf([] { copyPrefix("src.bin", "/dev/full", 5); });
  EXPECT_EQ(full.number, kDiskFull);
  EXPECT_NE(full.reason.find("No space left on device"), std::string::npos) << full.reason;
}

TEST(FilesAppend, JoinsEndToEnd) {
  ScopedTempDir dir;
  writeFile("a.txt", pattern(100));
  writeFile("b.txt", std::string(200, 'b'));
  writeFile("c.txt", std::string(50, 'c'));
  writeFile("TORVANE.INP", "");
  for (const char* name : {"a.txt", "B.TXT", "c.txt"}) appendFile("torvane.inp", name);
  EXPECT_EQ(readFile("TORVANE.INP"), pattern(100) + std::string(200, 'b') + std::string(50, 'c'));
  appendFile("c.txt", "c.txt");  // onto itself: doubles once
  EXPECT_EQ(readFile("c.txt"), std::string(100, 'c'));
  EXPECT_EQ(failureOf([] { appendFile("none.inp", "a.txt"); }).number, kFileNotFound);
  EXPECT_EQ(failureOf([] { appendFile("TORVANE.INP", "none.txt"); }).number, kFileNotFound);
  const FatalError full = failureOf([] { appendFile("/dev/full", "a.txt"); });
  EXPECT_EQ(full.number, kDiskFull);
}

}  // namespace
}  // namespace torvane
