// The example script that turns the JSON export into a table of medians,
// run by python3 on a file the writer made.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "export/json.h"
#include "export/record_fixture.h"
#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane {
namespace {

using testing::ProgramRun;
using testing::ScopedTempDir;
using testing::reportedRun;
using testing::runProgram;

const std::string kScript = std::string(TORVANE_SOURCE_DIR) + "/examples/json_table.py";

TEST(JsonTableExample, MediansPerBlockSizeWithTheRatioToCommandOne) {
  if (runProgram("/usr/bin/env", {"python3", "--version"}).exitStatus != 0)
    GTEST_SKIP() << "no python3";
  ScopedTempDir dir;
  BenchmarkRecord r = testing::smallRecord();
  // Command 2 takes 2.5 times as long as command 1 at 4K: 1e9 ticks at 2 GHz.
  r.blocks[0].runs[1] = {reportedRun(1000000000, 1, 1), reportedRun(900000000, 1, 1),
                         reportedRun(1100000000, 1, 1)};
  // Its CPU time: 1.25, 1.5 and 0.75 s, a median of 2.5 times its 0.5 s.
  const long double user[] = {1, 1.25L, 0.5L};
  for (size_t k = 0; k < 3; ++k) {
    r.blocks[0].runs[1][k].userSeconds = user[k];
    r.blocks[0].runs[1][k].systemSeconds = 0.25L;
  }
  r.commands[1].label = "xz -9\x82";
  SystemDisk disk;  // a real program reads it
  writeJsonExport(disk, r, "runs.json");

  testing::ProgramOptions options;
  options.directory = dir.path();
  options.environment = {"LC_ALL=C.UTF-8"};
  const ProgramRun run = runProgram("/usr/bin/env", {"python3", kScript, "runs.json"}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "median seconds per block size; ratio to command 1\n"
            "block_kb  1 gzip -9         2 xz -9\xC3\xA9\n"
            "       4  0.200000 (1.00x)  0.500000 (2.50x)\n"
            "       8  0.250000 (1.00x)  -\n"
            "\n"
            "median CPU seconds (user + system) per block size; ratio to the median seconds\n"
            "block_kb  1 gzip -9         2 xz -9\xC3\xA9\n"
            "       4  0.625000 (3.12x)  1.250000 (2.50x)\n"
            "       8  0.000000 (0.00x)  -\n");

  // An export from before CPU time was measured: the first table alone.
  nlohmann::json older = nlohmann::json::parse(testing::readFile("runs.json"));
  for (nlohmann::json& point : older["results"])
    for (nlohmann::json& run : point["runs"]) run.erase("user_seconds");
  testing::writeFile("older.json", older.dump());
  const ProgramRun first = runProgram("/usr/bin/env", {"python3", kScript, "older.json"}, options);
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(first.out, run.out.substr(0, run.out.find("\n\n") + 1));

  // Round trips checked: command 2's second run at 4K differed.
  r.blocks[0].runs[1][0].verified = true;
  r.blocks[0].runs[1][1].verified = false;
  r.blocks[0].runs[1][2].verified = true;
  for (RunResult& run : r.blocks[0].runs[0]) run.verified = true;
  r.blocks[1].runs[0][0].verified = true;
  writeJsonExport(disk, r, "checked.json");
  const ProgramRun checked =
      runProgram("/usr/bin/env", {"python3", kScript, "checked.json"}, options);
  EXPECT_EQ(checked.exitStatus, 0) << checked.err;
  EXPECT_EQ(checked.out.substr(0, run.out.size()), run.out);  // both tables first
  EXPECT_EQ(checked.out.substr(run.out.size()),
            "round trip of 1 gzip -9: all 4 checked runs verified\n"
            "round trip of 2 xz -9\xC3\xA9: 1 of 3 checked runs differed from the input (first "
            "at block_kb 4)\n");

  const ProgramRun bad =
      runProgram("/usr/bin/env", {"python3", kScript, "nothere.json"}, options);
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_NE(bad.err.find("cannot read nothere.json"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace torvane
