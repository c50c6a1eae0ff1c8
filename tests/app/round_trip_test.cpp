// The round trip on the whole run (runWhole, in this process) with a real
// compressor: a command line that leaves its decompressed output as
// TORVANE.DEC has it compared with TORVANE.TST, and a truncated one fails the
// run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/run_program.h"
#include "support/whole_run.h"

namespace torvane {
namespace {

using Json = nlohmann::json;
using testing::crlf;
using testing::fileExists;
using testing::readFile;
using testing::writeFile;

testing::ProgramRun torvane(const std::vector<std::string>& args) { return testing::runWhole(args); }

// The last field of each CSV row after the header (no field here holds a
// comma in quotes; the status of a failed check holds none).
std::vector<std::string> lastFields(const std::string& text) {
  // Fields are taken by their last comma, so an empty last value gives "" and a row without any
  // comma would come back whole, since npos + 1 is 0.
  std::vector<std::string> fields;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  // getline drops only the line feed, so the carriage return of the CRLF line end is still part of
  // the header's last field.
  EXPECT_EQ(line.substr(line.rfind(',') + 1), "verified\r");
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fields.push_back(line.substr(line.rfind(',') + 1));
  }
  return fields;
}

// With -c, gzip leaves TORVANE.TST in place, which the later comparison needs.
const std::string kCompress = "gzip -1 -n -c TORVANE.TST >TORVANE.OUT";

TEST(RoundTrip, ATruncatingDecompressorFailsAtTheFirstBlockSizeWithStatusThree) {
  testing::ScopedTempDir dir;
  writeFile("in.bin", testing::pseudoRandom(512 * 1024, 3));
  // Eight head lines, then command lines, each followed by its "> " label. A ";" parts the
  // compressing step from the decompressing one, while the pipe into head stays inside one step.
  writeFile("trip.cfg",
            crlf({"in.bin", "256", "1", "256", "FileSize", "256", "100", "0",
                  kCompress + "; gzip -d -c TORVANE.OUT >TORVANE.DEC", "> gzip",
                  kCompress + "; gzip -d -c TORVANE.OUT | head -c 65535 >TORVANE.DEC",
                  "> truncating", kCompress, "> unchecked"}));

  const testing::ProgramRun run = torvane(
      {"--runs", "2", "--export-json", "trip.json", "--export-csv", "trip.csv", "trip.cfg"});
  EXPECT_EQ(run.exitStatus, 3) << run.out << run.err;
  // The first 65535 bytes match, so the difference is at byte 65536, counted from 1. Two block
  // sizes with two runs each make the 4 failed runs, but only the first size is named.
  EXPECT_NE(run.out.find("Command 2 \"truncating\" failed at block size 256K: decompressed "
                         "output differs from TORVANE.TST at byte 65536 (length 65535 against "
                         "262144) (4 runs failed)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Command 1 "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Command 3 "), std::string::npos) << run.out;
  EXPECT_FALSE(fileExists("TORVANE.DEC"));

  const Json results = Json::parse(readFile("trip.json"))["results"];
  ASSERT_EQ(results.size(), 6u);  // 256K and 512K, three command lines
  for (const Json& point : results) {
    for (const Json& r : point["runs"]) {
      const int command = point["command"];
      SCOPED_TRACE(point["block_kb"].dump() + " " + std::to_string(command));
      if (command == 2) {
        EXPECT_EQ(r["verified"], false);
        // No step is to blame: a pipeline ends with the status of its last command, here head,
        // which succeeds. Only the comparison fails.
        EXPECT_TRUE(r["failure"]["step"].is_null());
        EXPECT_EQ(r["failure"]["status"],
                  "decompressed output differs from TORVANE.TST at byte 65536 (length 65535 "
                  "against " + std::to_string(point["block_bytes"].get<int64_t>()) + ")");
      } else {
        // Command 3 writes no TORVANE.DEC, so its result is null, neither true nor false; a file
        // left over from command 2 would show up here. Both branches are Json because bool and
        // nullptr share no common type.
        EXPECT_EQ(r["verified"], command == 1 ? Json(true) : Json(nullptr));
        EXPECT_TRUE(r["failure"].is_null());
      }
    }
  }
  // Rows go by block size, then command line, then run: 2 x 3 x 2 = 12. A null result is an empty
  // field.
  EXPECT_EQ(lastFields(readFile("trip.csv")),
            (std::vector<std::string>{"true", "true", "false", "false", "", "",  //
                                      "true", "true", "false", "false", "", ""}));
}

TEST(RoundTrip, ACorrectDecompressorPassesWithStatusZero) {
  testing::ScopedTempDir dir;
  writeFile("in.bin", testing::pseudoRandom(256 * 1024, 4));
  writeFile("TORVANE.DEC", "the user's own, which the run takes and removes");
  writeFile("trip.cfg", crlf({"in.bin", "128", "1", "128", "FileSize", "128", "100", "0",
                              kCompress + "; gzip -d -c TORVANE.OUT >TORVANE.DEC"}));
  const testing::ProgramRun run = torvane({"--export-json", "trip.json", "trip.cfg"});
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  EXPECT_FALSE(fileExists("TORVANE.DEC"));
  const Json results = Json::parse(readFile("trip.json"))["results"];
  // The sizes are 128K and 256K. Without this check, an empty result list would pass the loop
  // below with nothing compared.
  ASSERT_EQ(results.size(), 2u);
  for (const Json& point : results) EXPECT_EQ(point["runs"][0]["verified"], true) << point;
}

}  // namespace
}  // namespace torvane
