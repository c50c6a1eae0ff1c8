// The picture's name as a user meets it: whatever is in the directory under a
// graphN.bmp name takes that name and is left as it was, the benchmark's
// picture goes to the first free one, and when none is free and the last is
// no regular file the picture is kept under a name the message gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "faults/fault_harness.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "support/whole_run.h"

namespace torvane::testing {
namespace {

class PictureName : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.path() + "/in.bin", std::string(16 * 1024, 'a'));
    writeConfig(dir.path() + "/t.cfg", configLines({.maxSize = "16"}, {"cat TORVANE.TST >TORVANE.OUT"}));
  }

  // The whole run in this process (support/whole_run.h), with no window.
  ProgramRun run() {
    WholeRunOptions options;
    options.directory = dir.path();
    return runWhole({"t.cfg"}, options);
  }

  std::string at(const std::string& name) const { return dir.path() + "/" + name; }

  ScopedTempDir dir;
};

TEST_F(PictureName, EntriesOfAnyKindTakeTheirNamesAndAreLeftAlone) {
  mkdir(at("graph1.bmp").c_str(), 0755);
  symlink("nowhere", at("Graph2.BMP").c_str());
  mkfifo(at("graph3.bmp").c_str(), 0644);
  const DirectoryRecord before = recordDirectory(dir.path());
  const ProgramRun r = run();
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Look at graph4.bmp. There must be something..."), std::string::npos) << r.out;
  EXPECT_TRUE(Picture(at("graph4.bmp")).valid);
  EXPECT_EQ(unexpectedChanges(before, recordDirectory(dir.path()), {"graph4.bmp"}), "");
}

TEST_F(PictureName, WithAllTakenAndTheLastADirectoryThePictureIsKeptAndNamed) {
  for (int n = 1; n <= 998; ++n) writeFile(at("graph" + std::to_string(n) + ".bmp"), "old");
  mkdir(at("graph999.bmp").c_str(), 0755);
  const DirectoryRecord before = recordDirectory(dir.path());
  const ProgramRun r = run();
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\nError 75  at pgm-ctr: "), std::string::npos) << r.out;
  const std::string said = "the picture is in ";
  const size_t from = r.out.find(said);
  ASSERT_NE(from, std::string::npos) << r.out;
  const std::string kept = r.out.substr(from + said.size(), r.out.find('\n', from) - from - said.size());
  EXPECT_TRUE(Picture(at(kept)).valid) << kept;
  // Nothing of the user's changed; work files that the error left are no matter here.
  DirectoryRecord after = recordDirectory(dir.path());
  for (const char* work : {"$$TEMP$$.$$$", "TORVANE.LST", "TORVANE.TST", "TORVANE.OUT", "TORVANE.INP"})
    after.erase(work);
  EXPECT_EQ(unexpectedChanges(before, after, {kept}), "");
}

}  // namespace
}  // namespace torvane::testing
