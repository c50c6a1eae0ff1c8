// The exports written while the sweep runs: a point at a time into hidden
// temporary files, each finished on its own at the end.
#include "export/stream.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export/csv.h"
#include "export/json.h"
#include "export/record_fixture.h"
#include "platform/signals.h"
#include "support/fake_disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::FakeDisk;
using testing::ScopedTempDir;
using testing::smallRecord;

std::vector<std::string> hiddenEntries(const std::string& directory = ".") {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// The hidden files on a disk in memory, by their paths: temporary files.
std::vector<std::string> hiddenFiles(const FakeDisk& disk) {
  std::vector<std::string> names;
  for (const auto& [path, node] : disk.nodes) {
    const size_t slash = path.rfind('/');
    if (path[slash == std::string::npos ? 0 : slash + 1] == '.') names.push_back(path);
  }
  return names;
}

// Every point of the record handed on as the sweep hands it on.
void sendPoints(ExportStreams& exports, const BenchmarkRecord& r) {
  for (const BlockRecord& block : r.blocks)
    for (size_t j = 0; j < block.runs.size(); ++j)
      exports.point(block.blockBytes, static_cast<int64_t>(j), block.runs[j]);
}

TEST(ExportStreams, WriteWhatTheWholeRecordWrites) {
  FakeDisk disk;
  BenchmarkRecord r = smallRecord();
  ExportStreams exports(disk, r, "r.json", "r.csv");
  EXPECT_EQ(exports.names(), (std::vector<std::string>{"r.json", "r.csv"}));
  EXPECT_EQ(hiddenFiles(disk),
            (std::vector<std::string>{".r.csv.00000002.tmp", ".r.json.00000001.tmp"}));
  EXPECT_EQ(disk.pendingTemporaries.size(), 2u);
  sendPoints(exports, r);
  const std::vector<ExportStreams::Outcome> outcomes = exports.finish(r.ended, r.endSignal, std::nullopt);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].written && outcomes[1].written);
  EXPECT_EQ(disk.read("r.json"), jsonExport(r));
  EXPECT_EQ(disk.read("r.csv"), csvExport(r));
  EXPECT_EQ(hiddenFiles(disk), std::vector<std::string>{});
  EXPECT_TRUE(disk.pendingTemporaries.empty());

  // Only the one asked for.
  ExportStreams csvOnly(disk, r, "", "only.csv");
  EXPECT_EQ(csvOnly.names(), std::vector<std::string>{"only.csv"});
  r.ended = SweepEnd::error;
  r.error = ErrorRecord{57, "cannot read in.bin"};
  ExportStreams jsonOnly(disk, r, "only.json", "");
  sendPoints(jsonOnly, r);
  ASSERT_EQ(jsonOnly.finish(SweepEnd::error, 0, r.error).size(), 1u);
  EXPECT_EQ(disk.read("only.json"), jsonExport(r));
}

// An export that cannot be written does not stop the other: the JSON's writes
// fail once it has its head (as on a full disk; json_test.cpp fills a real
// one) while the CSV goes on; the point is thrown once the CSV has it. At the
// end the JSON is not written and the CSV is.
TEST(ExportStreams, OneThatFailsDoesNotStopTheOther) {
  FakeDisk disk;
  const BenchmarkRecord r = smallRecord();
  ExportStreams exports(disk, r, "r.json", "r.csv");
  disk.failOn(testing::DiskCall::writeNewFile, EFBIG, ".r.json.00000001.tmp");
  const std::vector<RunResult>& first = r.blocks[0].runs[0];
  const FatalError e = testing::failureOf([&] { exports.point(4096, 0, first); });
  EXPECT_EQ(e.reason, "cannot write the JSON export r.json: File too large");

  sendPoints(exports, r);  // the CSV goes on alone
  const std::vector<ExportStreams::Outcome> outcomes =
      exports.finish(SweepEnd::error, 0, ErrorRecord{e.number, e.reason});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[0].written);
  EXPECT_FALSE(outcomes[0].failure) << "its failure was thrown already";
  EXPECT_TRUE(outcomes[1].written);
  EXPECT_FALSE(disk.exists("r.json"));
  BenchmarkRecord sent = r;
  sent.blocks.insert(sent.blocks.begin(), BlockRecord{4096, {first}});
  EXPECT_EQ(disk.read("r.csv"), csvExport(sent));
  EXPECT_EQ(hiddenFiles(disk), std::vector<std::string>{});
}

// At the end each export is finished on its own: one whose name a
// directory has taken, or that is refused now, fails; the other is written.
TEST(ExportStreams, EachIsFinishedOnItsOwn) {
  const BenchmarkRecord r = smallRecord();
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "a directory at its name");
    FakeDisk disk;
    disk.makeDirectory("sub");
    ExportStreams exports(disk, r, "sub/r.json", "r.csv",
                          [&](std::string_view option, const std::string& name) {
                            return refused && option == "--export-json" ? "the " + name + " is taken"
                                                                        : std::string();
                          });
    sendPoints(exports, r);
    if (!refused) disk.makeDirectory("sub/r.json");
    const std::vector<ExportStreams::Outcome> outcomes = exports.finish(SweepEnd::range, 0, std::nullopt);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].written);
    ASSERT_TRUE(outcomes[0].failure);
    EXPECT_EQ(outcomes[0].failure->number, kAccessRefused);
    if (refused) {
      EXPECT_EQ(outcomes[0].failure->reason,
                "cannot write the JSON export sub/r.json: the sub/r.json is taken now");
    }
    EXPECT_TRUE(outcomes[1].written);
    EXPECT_EQ(disk.read("r.csv"), csvExport(r));
    EXPECT_EQ(hiddenFiles(disk), std::vector<std::string>{});
  }
}

// A signal that ends the program at once removes the temporary files: in a
// child, whose end the signal is.
TEST(ExportStreams, ASignalThatEndsTheProgramRemovesTheTemporaryFiles) {
  ScopedTempDir dir;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    installInterruptHandling();
    const BenchmarkRecord r = smallRecord();
    SystemDisk disk;
    ExportStreams exports(disk, r, "r.json", "r.csv");
    sendPoints(exports, r);
    if (hiddenEntries().size() == 2) raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal did not end it";
  EXPECT_EQ(hiddenEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace torvane
