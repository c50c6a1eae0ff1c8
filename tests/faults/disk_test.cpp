// The file system turning against the program: a current directory that is
// or becomes read-only, and a disk that fills while the program writes
// TORVANE.INP, TORVANE.TST or the picture. Each ends with the error number of
// the platform (75 refused, 61 full) and a line saying which file and why,
// and never with a partial picture under a graphN.bmp name. The file systems
// are small tmpfs mounts; where the machine allows no mount, the cases are
// skipped with the reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_harness.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "support/whole_run.h"

namespace torvane::testing {
namespace {

// A fatal error removes the work files, but on a file system that has become
// read-only they cannot be removed.
const std::set<std::string> kLeftOnReadOnly = {"$$TEMP$$.$$$", "TORVANE.LST", "TORVANE.TST",
                                               "TORVANE.OUT"};

std::string bytesOf(size_t n, char c) { return std::string(n, c); }

class DiskFault : public ::testing::Test {
 protected:
  void SetUp() override {
    mount = std::make_unique<TmpfsMount>(scratch.path() + "/mnt", 1024);
    if (!mount->mounted()) GTEST_SKIP() << mount->why();
    dir = scratch.path() + "/mnt";
  }

  // The whole run in this process (support/whole_run.h): what is tested is
  // the file system under it, not the process.
  ProgramRun run(const std::vector<std::string>& args) {
    WholeRunOptions options;
    options.directory = dir;
    return runWhole(args, options);
  }

  // The report of a fatal error: its first line, and the reason after it.
  static void expectError(const ProgramRun& r, int number, const std::vector<std::string>& reason) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\nError " + std::to_string(number) + "  at pgm-ctr: "), std::string::npos)
        << r.out;
    for (const std::string& text : reason)
      EXPECT_NE(r.out.find(text), std::string::npos) << "no \"" << text << "\" in:\n" << r.out;
  }

  ScopedTempDir scratch;
  std::unique_ptr<TmpfsMount> mount;
  std::string dir;
};

TEST_F(DiskFault, ReadOnlyFromTheStartStopsAtTheFirstWorkFile) {
  writeFile(dir + "/in.bin", bytesOf(64 * 1024, 'a'));
  writeConfig(dir + "/t.cfg", configLines({}, {"cat TORVANE.TST >TORVANE.OUT"}));
  ASSERT_TRUE(mount->makeReadOnly());
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"t.cfg"});
  expectError(r, 75, {"$$TEMP$$.$$$", "Read-only file system"});
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), {}), "");
}

TEST_F(DiskFault, BecomingReadOnlyDuringTheSweepStopsAtTheNextCut) {
  if (access("/usr/bin/mount", X_OK) != 0 && access("/bin/mount", X_OK) != 0)
    GTEST_SKIP() << "no mount program for the step to remount its directory with";
  writeFile(dir + "/in.bin", bytesOf(64 * 1024, 'a'));
  writeConfig(dir + "/t.cfg",
              configLines({}, {"cat TORVANE.TST >TORVANE.OUT && mount -o remount,ro \"$PWD\""}));
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"t.cfg"});
  expectError(r, 75, {"TORVANE.TST", "Read-only file system"});
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), kLeftOnReadOnly), "");
}

// The joined input does not fit: the test files lie outside the small disk.
TEST_F(DiskFault, FullWhileJoiningTheTestFilesIntoTorvaneInp) {
  ASSERT_EQ(mkdir("data", 0755), 0);
  writeFile("data/a.bin", bytesOf(700 * 1024, 'a'));
  writeFile("data/b.bin", bytesOf(700 * 1024, 'b'));
  writeConfig(dir + "/t.cfg", configLines({.testSpecification = scratch.path() + "/data/*"},
                                          {"cat TORVANE.TST >TORVANE.OUT"}));
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"t.cfg"});
  expectError(r, 61, {"TORVANE.INP", "No space left on device"});
  // The work files are removed, the part of TORVANE.INP with them.
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), {}), "");
}

TEST_F(DiskFault, FullWhileCuttingTorvaneTst) {
  writeFile("in.bin", bytesOf(2048 * 1024, 'a'));
  writeConfig(dir + "/t.cfg",
              configLines({.testSpecification = scratch.path() + "/in.bin", .startKB = "1536",
                           .maxSize = "1536"},
                          {"true"}));
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"t.cfg"});
  expectError(r, 61, {"TORVANE.TST", "No space left on device"});
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), {}), "");
}

// The disk fills while a later block size is cut: what was measured is kept.
// The work files make room again, and the picture and both exports are
// saved; the closing lines name them, and the error comes after them.
TEST_F(DiskFault, FullWhileCuttingALaterBlockSizeKeepsWhatWasMeasured) {
  writeFile("in.bin", bytesOf(2048 * 1024, 'a'));
  writeConfig(dir + "/t.cfg",
              configLines({.testSpecification = scratch.path() + "/in.bin", .startKB = "256",
                           .maxSize = "1792", .stepKB = "512"},
                          {"true"}));
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"--export-json", "r.json", "--export-csv", "r.csv", "t.cfg"});
  expectError(r, 61, {"TORVANE.TST", "No space left on device"});
  const size_t closing = r.out.find(
      "Look at graph1.bmp. There must be something...\nThe sweep was ended by a fatal error at "
      "block size 1280K: 2 of 4 block sizes were measured.\nWrote r.json (incomplete: error 61).\n"
      "Wrote r.csv (incomplete: error 61).\n\nError 61  at pgm-ctr: ");
  EXPECT_NE(closing, std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir + "/graph1.bmp").size(), 153718u);
  const std::string json = readFile(dir + "/r.json");
  EXPECT_NE(json.find("\"ended\": \"error\",\n  \"end_signal\": null,\n  \"error\": {\n    \"number\": 61,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"block_bytes\": 786432"), std::string::npos) << json;  // 256K and 768K
  EXPECT_EQ(json.find("\"block_bytes\": 1310720"), std::string::npos) << json;
  EXPECT_EQ(readFile(dir + "/r.csv").find("1310720,"), std::string::npos);
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), {"graph1.bmp", "r.json", "r.csv"}), "");
}

// A mask that takes in a sparse file joins its holes as holes: 8 GiB of which
// a few kilobytes are data fit a disk of 1 MiB.
TEST_F(DiskFault, SparseFileInAMaskStaysSparse) {
  ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
  writeFile(dir + "/data/a.bin", bytesOf(16 * 1024, 'a'));
  {
    const int fd = open((dir + "/data/b.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "sparse", 6, int64_t{4} << 30), 6);
    ASSERT_EQ(ftruncate(fd, int64_t{8} << 30), 0);
    close(fd);
  }
  writeConfig(dir + "/t.cfg", configLines({.testSpecification = "data/*"},
                                          {"stat -c %b TORVANE.INP >>blocks.txt"}));
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"t.cfg"});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  // The joined input, while the sweep ran: data, not its 8 GiB.
  const std::string blocks = readFile(dir + "/blocks.txt");
  EXPECT_LT(std::atoll(blocks.c_str()) * 512, 256 * 1024) << blocks;
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), {"graph1.bmp", "blocks.txt"}), "");
}

// Room for the work files but not for the 153,718 bytes of the picture: no
// graph1.bmp, and no temporary file of it either.
TEST_F(DiskFault, FullWhileSavingThePictureLeavesNoPartOfIt) {
  writeFile(dir + "/in.bin", bytesOf(16 * 1024, 'a'));
  writeConfig(dir + "/t.cfg",
              configLines({.maxSize = "16"}, {"cat TORVANE.TST >TORVANE.OUT"}));
  // The run writes about 30 KB of work files; 128 KB is left for them and the
  // picture.
  const int64_t room = mount->freeBytes() - 128 * 1024;
  ASSERT_GT(room, 0);
  writeFile(dir + "/filler.bin", bytesOf(static_cast<size_t>(room), 'f'));
  const DirectoryRecord before = recordDirectory(dir);
  const ProgramRun r = run({"t.cfg"});
  expectError(r, 61, {"picture graph1.bmp", "No space left on device"});
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir), {}), "");
}

}  // namespace
}  // namespace torvane::testing
