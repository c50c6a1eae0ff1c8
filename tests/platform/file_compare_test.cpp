/*
 * Checks compareWorkFile, which compares a work file with the expected one and reports the offset
 * of the first difference and both lengths. Its result has two layers: an empty outer optional
 * means there was nothing to compare, an empty difference inside means the files are equal. What
 * cannot be compared as a file, such as a FIFO or a directory, ends in a FatalError instead. Each
 * test works on fixed names in its own temporary directory.
 */
#include "platform/file_compare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fakes.h"

namespace torvane {
namespace {

using testing::failureOf;
using testing::fileExists;
using testing::ScopedTempDir;
using testing::writeFile;

// Bytes that differ from their neighbours, so that a misplaced block shows.
std::string counting(size_t length) {
  std::string bytes(length, '\0');
  // i * 7 alone repeats every 256 bytes, so blocks starting at multiples of 256 would look alike;
  // i / 251 shifts them. Byte 0 is 0, while byte 65536 is 0 + 261, which is 5 modulo 256.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Where two files first differ, with their lengths, on both sides of the
// blocks the files are read in (1 MiB is a whole number of them).
TEST(CompareWorkFile, FindsTheFirstDifferenceAndBothLengths) {
  ScopedTempDir dir;
  constexpr size_t kMiB = 1 << 20;
  const std::string block = counting(3 * kMiB + 5);
  std::string changedLate = block;
  // XOR with a nonzero mask changes the byte whatever it held, so the expected offset is certain.
  changedLate[kMiB + 17] ^= 1;
  std::string changedAtEnd = block;
  changedAtEnd.back() ^= 0x40;
  std::string changedFirst = block;
  changedFirst[0] ^= 1;
  struct Case {
    const char* name;
    std::string expected, left;
    // The values are the offset, the length of the file left, then the expected length. Where one
    // file is the start of the other, the offset is the shorter length: 10 bytes expected and 11
    // left give {10, 11, 10}.
    std::optional<RoundTripDifference> difference;
  } cases[] = {
      {"the same", block, block, std::nullopt},
      {"both empty", "", "", std::nullopt},
      {"the same, one block exactly", block.substr(0, kMiB), block.substr(0, kMiB), std::nullopt},
      {"cut short", block, block.substr(0, 65535), RoundTripDifference{65535, 65535, 3 * kMiB + 5}},
      {"cut at a block's end", block, block.substr(0, kMiB), RoundTripDifference{kMiB, kMiB, 3 * kMiB + 5}},
      {"empty", block, "", RoundTripDifference{0, 0, 3 * kMiB + 5}},
      {"longer", block.substr(0, 10), block.substr(0, 11), RoundTripDifference{10, 11, 10}},
      {"a byte in the second block", block, changedLate,
       RoundTripDifference{kMiB + 17, 3 * kMiB + 5, 3 * kMiB + 5}},
      {"the last byte", block, changedAtEnd,
       RoundTripDifference{3 * kMiB + 4, 3 * kMiB + 5, 3 * kMiB + 5}},
      {"the first byte", block, changedFirst, RoundTripDifference{0, 3 * kMiB + 5, 3 * kMiB + 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("TORVANE.TST", c.expected);
    writeFile("TORVANE.DEC", c.left);
    const std::optional<WorkFileComparison> found = compareWorkFile("TORVANE.DEC", "TORVANE.TST");
    ASSERT_TRUE(found);
    // Must stop the test on a mismatch, because the lines below dereference both differences.
    ASSERT_EQ(found->difference.has_value(), c.difference.has_value());
    if (!c.difference) continue;
    EXPECT_EQ(found->difference->offset, c.difference->offset);
    EXPECT_EQ(found->difference->length, c.difference->length);
    EXPECT_EQ(found->difference->expectedLength, c.difference->expectedLength);
  }
}

TEST(CompareWorkFile, NoneLeftIsNoComparisonAndALinkIsFollowed) {
  ScopedTempDir dir;
  writeFile("TORVANE.TST", "abc");
  EXPECT_FALSE(compareWorkFile("TORVANE.DEC", "TORVANE.TST"));
  // A dangling link counts as no file left, not as an error.
  ASSERT_EQ(symlink("gone", "TORVANE.DEC"), 0);
  EXPECT_FALSE(compareWorkFile("TORVANE.DEC", "TORVANE.TST"));
  ASSERT_EQ(unlink("TORVANE.DEC"), 0);
  // Differs from "abc" only in its third byte, so offset 2 shows that the link's target was read.
  writeFile("out.bin", "abd");
  ASSERT_EQ(symlink("out.bin", "TORVANE.DEC"), 0);
  const std::optional<WorkFileComparison> found = compareWorkFile("TORVANE.DEC", "TORVANE.TST");
  ASSERT_TRUE(found && found->difference);
  EXPECT_EQ(found->difference->offset, 2);
}

// Opening a FIFO for reading would wait for a writer: it is refused unopened.
TEST(CompareWorkFile, AFifoOrADirectoryThereIsError75) {
  ScopedTempDir dir;
  writeFile("TORVANE.TST", "abc");
  ASSERT_EQ(mkfifo("TORVANE.DEC", 0644), 0);
  FatalError fifo = failureOf([] { compareWorkFile("TORVANE.DEC", "TORVANE.TST"); });
  EXPECT_EQ(fifo.number, kAccessRefused);
  EXPECT_NE(fifo.reason.find("cannot open TORVANE.DEC: Is a FIFO (named pipe)"), std::string::npos)
      << fifo.reason;
  // The name must be free before mkdir can take it; the unlink also shows that the refusal left
  // the FIFO in place.
  ASSERT_EQ(unlink("TORVANE.DEC"), 0);
  ASSERT_EQ(mkdir("TORVANE.DEC", 0755), 0);
  EXPECT_EQ(failureOf([] { compareWorkFile("TORVANE.DEC", "TORVANE.TST"); }).number,
            kAccessRefused);
  EXPECT_TRUE(fileExists("TORVANE.DEC"));
}

}  // namespace
}  // namespace torvane
