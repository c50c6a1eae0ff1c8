#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fakes.h"

namespace torvane {
namespace {

using testing::failureOf;
using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;
using Names = std::vector<std::string>;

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
  for (const auto& [nameOrMask, names] : cases)
    EXPECT_EQ(findNormalFiles(nameOrMask), names) << nameOrMask;
}

TEST_F(FilesSearch, NamesResolveIgnoringCase) {
  const std::pair<const char*, Names> cases[] = {
      {"b.txt", {"b.txt"}},       {"B.TXT", {"b.txt"}},        {"zeta.txt", {"Zeta.TXT"}},
      {"TEXTS/BOOK.TXT", {"Book.txt"}}, {"link.txt", {"link.txt"}},
      {"pipe.txt", {}},           {"sub.txt", {}},             {"dangling.txt", {}},
      {".hidden.txt", {}},        {"texts", {}},               {"none.txt", {}},
  };
  for (const auto& [nameOrMask, names] : cases)
    EXPECT_EQ(findNormalFiles(nameOrMask), names) << nameOrMask;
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

TEST(FilesPath, MaskAndDirectoryPart) {
  EXPECT_TRUE(isMask("*.txt"));
  EXPECT_TRUE(isMask("a?"));
  EXPECT_FALSE(isMask("a.txt"));
  EXPECT_EQ(directoryPart("a/b/c.txt"), "a/b/");
  EXPECT_EQ(directoryPart("c.txt"), "");
  EXPECT_EQ(directoryPart("/x"), "/");
}

std::vector<std::string> readAllLines(const std::string& path) {
  std::unique_ptr<TextReader> opened = openTextFile(path);
  TextReader& reader = *opened;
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
      // No CR in the text: a Linux text file, whose lines end at LF.
      {"one\ntwo\n\nlast", {"one", "two", "", "last"}},
      {"a\nb\n", {"a", "b"}},
      {"\n", {""}},
      {"a\nb\x1A" "\r\nc\r\n", {"a", "b"}},  // a CR after the Ctrl-Z is not in the text
      {"lf\nonly\nthen\r", {"lf\nonly\nthen"}},  // one CR anywhere in it: the CR rules
  };
  for (const auto& [content, lines] : cases) {
    writeFile("T.TXT", content);
    EXPECT_EQ(readAllLines("T.TXT"), lines) << content;
  }
}

// A CR that comes only after a long stretch of text still decides.
TEST(FilesTextReader, LateCrKeepsTheCrRules) {
  ScopedTempDir dir;
  const std::string lfLines(200 * 1024, '\n');
  writeFile("T.TXT", "a\n" + lfLines + "b\r\n");
  EXPECT_EQ(readAllLines("T.TXT"), Names{"a\n" + lfLines + "b"});
}

TEST(FilesTextReader, LineNumbersCountTheLineEndsTaken) {
  ScopedTempDir dir;
  for (const char* lineEnd : {"\r\n", "\r", "\n"}) {
    SCOPED_TRACE(::testing::PrintToString(lineEnd));
    const std::string e = lineEnd;
    writeFile("T.TXT", "one" + e + "64 words" + e + "7" + e + "last");
    std::unique_ptr<TextReader> opened = openTextFile("T.TXT");
    TextReader& reader = *opened;
    EXPECT_EQ(reader.lineNumber(), 1);
    reader.readLine();
    EXPECT_EQ(reader.lineNumber(), 2);
    EXPECT_EQ(reader.readLine(), "64 words");
    EXPECT_EQ(reader.lineNumber(), 3);
    EXPECT_EQ(reader.readLine(), "7");
    EXPECT_EQ(reader.lineNumber(), 4);
    EXPECT_EQ(reader.readLine(), "last");
    EXPECT_EQ(reader.lineNumber(), 4);
  }
}

TEST(FilesTextReader, PastTheEndIsError62) {
  ScopedTempDir dir;
  writeFile("T.TXT", "only\r\n\x1A more");
  std::unique_ptr<TextReader> opened = openTextFile("t.txt");
  TextReader& reader = *opened;
  EXPECT_EQ(reader.readLine(), "only");
  EXPECT_TRUE(reader.atEnd());
  FatalError e = failureOf([&] { reader.readLine(); });
  EXPECT_EQ(e.number, kInputPastEnd);
  EXPECT_EQ(e.reason, "input past end of t.txt");
}

TEST(FilesTextReader, LongLinesAndChunkEdges) {
  ScopedTempDir dir;
  const std::string huge(10 * 1024 * 1024, 'x');
  // The CR ends the first read piece and its LF starts the next.
  const std::string edge(64 * 1024 - 1, 'e');
  writeFile("T.TXT", edge + "\r\nnext\r\n" + huge + "\r\nlast");
  EXPECT_EQ(readAllLines("T.TXT"), (Names{edge, "next", huge, "last"}));
}

TEST(FilesTextReader, OpenFailures) {
  ScopedTempDir dir;
  writeFile("plain.txt", "x");
  mkdir("adir", 0755);
  ASSERT_EQ(mkfifo("afifo", 0600), 0);
  const std::pair<const char*, int> cases[] = {
      {"nothere.txt", kFileNotFound},
      {"nodir/x.txt", kPathNotFound},
      {"plain.txt/x.txt", kPathNotFound},
      {"adir", kAccessRefused},
      {"afifo", kAccessRefused},  // refused at once, not waited on for a writer
  };
  for (const auto& [path, number] : cases) {
    EXPECT_EQ(failureOf([p = path] { openTextFile(p); }).number, number) << path;
  }
  EXPECT_EQ(failureOf([] { openTextFile("nothere.txt"); }).reason,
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

// A work file is written anew under its exact name: a link there is
// replaced, never written through, and a look-alike is left alone.
TEST(FilesTextWriter, WorkFileIsWrittenAnew) {
  ScopedTempDir dir;
  writeFile("notes.txt", "the user's");
  writeFile("torvane.lst", "the user's too");
  ASSERT_EQ(symlink("notes.txt", "TORVANE.LST"), 0);
  TextWriter list = TextWriter::forWorkFile("TORVANE.LST");
  list.write("a");
  list.lineEnd();
  list.close();
  EXPECT_EQ(readFile("TORVANE.LST"), "a\r\n");
  EXPECT_EQ(readFile("notes.txt"), "the user's");
  EXPECT_EQ(readFile("torvane.lst"), "the user's too");
  struct stat st {};
  ASSERT_EQ(lstat("TORVANE.LST", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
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

TEST(FilesByteFile, RefusedOpenFallsBackToReading) {
  // A running program refuses writing access to everyone, root included.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  ByteFile f(self);
  EXPECT_GT(f.length(), 0);
  EXPECT_EQ(fcntl(f.fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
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
    _exit(f.length() == 5 && (fcntl(f.fd(), F_GETFL) & O_ACCMODE) == O_RDONLY ? 0 : 1);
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

// Up to n bytes of the file from `at` (fewer at its end).
std::string bytesAt(const char* path, int64_t at, int64_t n) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  std::string bytes(static_cast<size_t>(n), '\0');
  size_t got = 0;
  while (fd >= 0 && got < bytes.size()) {
    const ssize_t r = pread(fd, bytes.data() + got, bytes.size() - got, at + static_cast<int64_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (fd >= 0) close(fd);
  bytes.resize(got);
  return bytes;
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
  writeFile("torvane.tst", "a user's file");
  // The source is found by the case rules; the target is the exact name.
  copyPrefix("torvane.inp", "TORVANE.TST", 1500);
  EXPECT_EQ(readFile("TORVANE.TST"), source + std::string(500, '\0'));
  EXPECT_EQ(readFile("torvane.tst"), "a user's file");
  copyPrefix("TORVANE.INP", "TORVANE.TST", 0);
  EXPECT_EQ(readFile("TORVANE.TST"), "");
  copyPrefix("TORVANE.INP", "TORVANE.INP", 10);  // onto itself: only cut
  EXPECT_EQ(readFile("TORVANE.INP"), source.substr(0, 10));
}

// A block past the input's end is the input and then a length: the rest is
// not written, so it costs nothing and takes no room on the disk.
TEST(FilesCopyPrefix, PastTheEndIsExtendedNotWritten) {
  ScopedTempDir dir;
  constexpr int64_t kMiB = 1 << 20;
  const std::string source = pattern(4096);
  writeFile("in.bin", source);
  copyPrefix("in.bin", "TORVANE.TST", 64 * kMiB);
  struct stat st {};
  ASSERT_EQ(stat("TORVANE.TST", &st), 0);
  EXPECT_EQ(st.st_size, 64 * kMiB);
  if (st.st_blocks * 512 >= 64 * kMiB) GTEST_SKIP() << "this file system keeps no holes";
  EXPECT_LT(st.st_blocks * 512, kMiB) << "the zeros were written out";
  EXPECT_EQ(bytesAt("TORVANE.TST", 0, 4096), source);
  EXPECT_EQ(bytesAt("TORVANE.TST", 64 * kMiB - 3, 10), std::string(3, '\0'));
}

// Where the cut goes, a link is replaced rather than written through, and
// what is neither a file nor a link stops the cut before anything is opened.
TEST(FilesCopyPrefix, NeverWritesThroughALink) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  writeFile("in.bin", pattern(100));
  writeFile("notes.txt", "keep");
  ASSERT_EQ(symlink("notes.txt", "TORVANE.TST"), 0);
  copyPrefix("in.bin", "TORVANE.TST", 50);
  EXPECT_EQ(readFile("notes.txt"), "keep");
  EXPECT_EQ(readFile("TORVANE.TST"), pattern(50));
  ASSERT_EQ(unlink("TORVANE.TST"), 0);
  ASSERT_EQ(symlink("sub/made.txt", "TORVANE.TST"), 0);  // dangling
  copyPrefix("in.bin", "TORVANE.TST", 50);
  EXPECT_FALSE(fileExists("sub/made.txt"));
  EXPECT_EQ(readFile("TORVANE.TST"), pattern(50));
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
  EXPECT_EQ(bytesAt("TORVANE.TST", 0, 4096), head);
  EXPECT_EQ(bytesAt("TORVANE.TST", 4096, 3 * kMiB), std::string(3 * kMiB, '\0'))
      << "old bytes in a hole";
  EXPECT_EQ(bytesAt("TORVANE.TST", 512 * kMiB, 2000), middle.substr(0, 1000));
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
  joinFiles(other, {"src.bin", "src.bin"});
  EXPECT_EQ(readFile(other), source + source);
  unlink(other);
}

TEST(FilesCopyPrefix, Failures) {
  ScopedTempDir dir;
  writeFile("src.bin", pattern(10));
  EXPECT_EQ(failureOf([] { copyPrefix("missing.bin", "t.bin", 5); }).number, kFileNotFound);
  EXPECT_EQ(failureOf([] { copyPrefix("src.bin", "t.bin", -1); }).number, kIllegalFunctionCall);
  // A device where the cut goes is not a work file: refused, and left as it is.
  const FatalError device = failureOf([] { copyPrefix("src.bin", "/dev/full", 5); });
  EXPECT_EQ(device.number, kAccessRefused);
  EXPECT_NE(device.reason.find("/dev/full: Is a device"), std::string::npos) << device.reason;
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(FilesJoin, JoinsEndToEnd) {
  ScopedTempDir dir;
  writeFile("a.txt", pattern(100));
  writeFile("b.txt", std::string(200, 'b'));
  writeFile("c.txt", std::string(50, 'c'));
  writeFile("TORVANE.INP", std::string(1000, 'o'));  // left by an earlier run
  joinFiles("TORVANE.INP", {"a.txt", "B.TXT", "c.txt"});
  EXPECT_EQ(readFile("TORVANE.INP"), pattern(100) + std::string(200, 'b') + std::string(50, 'c'));
  joinFiles("TORVANE.INP", {});
  EXPECT_EQ(readFile("TORVANE.INP"), "");
  EXPECT_EQ(failureOf([] { joinFiles("TORVANE.INP", {"a.txt", "none.txt"}); }).number,
            kFileNotFound);
  EXPECT_EQ(failureOf([] { joinFiles("/dev/full", {"a.txt"}); }).number, kAccessRefused);
}

// Holes stay holes, wherever the joining puts them, and a hole at the end
// of one file still moves the next one along.
TEST(FilesJoin, SparseFilesStaySparse) {
  ScopedTempDir dir;
  constexpr int64_t kMiB = 1 << 20;
  const std::string head = pattern(3000), tail = pattern(700);
  const int fd = open("sparse.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 700 * kMiB), static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(ftruncate(fd, 1024 * kMiB), 0);  // ends in a hole
  close(fd);
  struct stat source {};
  ASSERT_EQ(stat("sparse.bin", &source), 0);
  if (source.st_blocks * 512 > 16 * kMiB) GTEST_SKIP() << "this file system keeps no holes";
  writeFile("small.txt", "after");

  joinFiles("TORVANE.INP", {"small.txt", "sparse.bin", "small.txt"});
  struct stat joined {};
  ASSERT_EQ(stat("TORVANE.INP", &joined), 0);
  EXPECT_EQ(joined.st_size, 5 + 1024 * kMiB + 5);
  EXPECT_LT(joined.st_blocks * 512, 16 * kMiB) << "the holes were written out";
  EXPECT_EQ(bytesAt("TORVANE.INP", 0, 5 + 3000), "after" + head);
  EXPECT_EQ(bytesAt("TORVANE.INP", 5 + 3000, kMiB), std::string(kMiB, '\0'));
  EXPECT_EQ(bytesAt("TORVANE.INP", 5 + 700 * kMiB, 700), tail);
  EXPECT_EQ(bytesAt("TORVANE.INP", 5 + 1024 * kMiB - 2, 10), std::string(2, '\0') + "after");
}

}  // namespace
}  // namespace torvane
