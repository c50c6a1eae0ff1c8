// Reading a JSON export back: the figures a chart is drawn from come back
// exactly, and a document that cannot be drawn from says why.
#include "export/json_read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "export/json.h"
#include "export/record_fixture.h"

namespace torvane {
namespace {

using nlohmann::ordered_json;
using testing::smallRecord;

// Writes smallRecord() with jsonExport and reads the text back with readJsonExport. The long
// doubles can be compared with EXPECT_EQ because the export carries hexadecimal text beside the
// rounded decimals.
TEST(JsonRead, GivesBackTheBenchmarkExactly) {
  BenchmarkRecord written = smallRecord();
  // Figures that no decimal of a double holds: a third of a second, a rate
  // with a fraction.
  written.counterRate = 2e9L / 3;
  written.blocks[0].runs[0][1].seconds = 1.0L / 3;
  // smallRecord() leaves this unset, which the export writes as null, so a figure is set here to
  // have one to read back.
  written.availableMemoryBytes = 4 * 1000003;
  const ExportReading reading = readJsonExport(jsonExport(written));
  // Stops the test before the dereference below when nothing was read, and prints the reader's
  // reason.
  ASSERT_TRUE(reading.benchmark) << reading.problem;
  const BenchmarkRecord& read = reading.benchmark->record;

  EXPECT_EQ(read.counterRate, written.counterRate);
  EXPECT_EQ(read.availableMemoryBytes, written.availableMemoryBytes);
  EXPECT_EQ(read.testInput.specification, "data/*.txt");
  EXPECT_EQ(read.testInput.files.size(), 2u);
  EXPECT_EQ(read.testInput.files[1].name, "data/b\u00e9.txt");  // code page 437's 0x82, as exported
  // The names come without their directory: "data/a.txt" gives "a.txt".
  EXPECT_EQ(testFileNames(read.testInput), (std::vector<std::string>{"a.txt", "b\u00e9.txt"}));
  EXPECT_EQ(read.settings.gridSeconds, written.settings.gridSeconds);
  EXPECT_EQ(read.settings.maxSize, "FileSize");
  EXPECT_EQ(read.settings.pxPerSecond, 100);
  ASSERT_EQ(read.commands.size(), 2u);
  EXPECT_EQ(read.commands[1].steps, written.commands[1].steps);
  EXPECT_EQ(read.ended, SweepEnd::signal);
  EXPECT_EQ(read.endSignal, 15);
  EXPECT_EQ(read.runs, 3);
  // The fixture records no fact of the machine, so there is no host name to take.
  EXPECT_FALSE(reading.benchmark->host);

  const std::vector<ExportedPoint>& points = reading.benchmark->points;
  // The points go by block size, then command: 4096 with command 0, 4096 with command 1, 8192 with
  // command 0.
  ASSERT_EQ(points.size(), 3u);  // the block size without a run of command 2 has no point
  EXPECT_EQ(points[1].blockBytes, 4096);
  // Counted from 0 here, while the document's "command" counts from 1.
  EXPECT_EQ(points[1].command, 1);
  EXPECT_TRUE(points[1].plotted);
  ASSERT_EQ(points[0].runs.size(), 3u);
  EXPECT_EQ(points[0].runs[1].seconds, 1.0L / 3);
  // The document gives "ticks" for measured runs too; with "time_reported" false they must not
  // come back as a report.
  EXPECT_FALSE(points[0].runs[1].reportedTicks);
  EXPECT_EQ(points[0].runs[1].peakMemoryBytes, 4000);
  EXPECT_EQ(points[0].runs[1].outputBytes, 1001);
  // A report's count, which the chart divides by the counter rate itself.
  const RunResult& failed = points[1].runs[1];
  EXPECT_EQ(failed.reportedTicks, 400000000);
  // 400000000 ticks over a rate of 2e9 / 3 are 0.6 s, not the 9 s the fixture put in `seconds`.
  EXPECT_EQ(failed.seconds, 400000000 / written.counterRate);
  ASSERT_TRUE(failed.failure);
  // The second step: 1 in the record, "step": 2 in the document.
  EXPECT_EQ(failed.failure->step, 1);
  EXPECT_EQ(failed.failure->exitStatus, 2);
}

TEST(JsonRead, APointTheChartDidNotDrawSaysSo) {
  BenchmarkRecord record = smallRecord();
  const std::vector<RunResult>& runs = record.blocks[0].runs[0];
  // The document is put together from its parts, as jsonExport offers no way here to mark a point
  // as not drawn. Both points hold the same runs; the one given a last argument of false must read
  // back as not plotted.
  const std::string text = jsonHead(record) + jsonPoint(4096, 0, runs, record.counterRate, true) +
                           jsonPoint(8192, 0, runs, record.counterRate, false, false) +
                           jsonTail(record, true);
  const ExportReading reading = readJsonExport(text);
  ASSERT_TRUE(reading.benchmark) << reading.problem;
  ASSERT_EQ(reading.benchmark->points.size(), 2u);
  EXPECT_TRUE(reading.benchmark->points[0].plotted);
  EXPECT_FALSE(reading.benchmark->points[1].plotted);
}

TEST(JsonRead, AFailedRoundTripIsReadBackWithItsFigures) {
  BenchmarkRecord record = smallRecord();
  RunResult& run = record.blocks[0].runs[0][0];
  run.verified = false;
  // The offset counts from 0. The output ended after 65535 bytes where 65536 were expected, so the
  // first difference is at offset 65535.
  run.difference = RoundTripDifference{65535, 65535, 65536};
  record.blocks[0].runs[0][1].verified = true;
  const ExportReading reading = readJsonExport(jsonExport(record));
  ASSERT_TRUE(reading.benchmark) << reading.problem;
  const RunResult& read = reading.benchmark->points[0].runs[0];
  // Compared with false rather than tested by EXPECT_FALSE, since a run that was not checked has
  // no value and must not pass for a failed check.
  EXPECT_EQ(read.verified, false);
  ASSERT_TRUE(read.difference);
  EXPECT_EQ(read.difference->offset, 65535);
  EXPECT_EQ(read.difference->expectedLength, 65536);
  // The document writes the failed check as the run's "failure" with a null step; reading must
  // give a difference, not a step's failure.
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(reading.benchmark->points[0].runs[1].verified, true);
}

TEST(JsonRead, TheMachinesHostNameIsTakenWhenRecorded) {
  ordered_json j = ordered_json::parse(jsonExport(smallRecord()));
  j["machine"] = {{"host_name", "build-7"}, {"kernel", "Linux 6.1 x86_64"}};
  const ExportReading reading = readJsonExport(j.dump());
  ASSERT_TRUE(reading.benchmark) << reading.problem;
  EXPECT_EQ(reading.benchmark->host, "build-7");
}

// Each case spoils one thing in a good export and names the place the reader must report. Indexes
// in those places count from 0, so "results"[2] is the 8192 byte point, while "command" is a
// number from 1 to 2. The second file must start at 4096, the length of the first, so 5 breaks the
// sequence.
TEST(JsonRead, ADocumentThatCannotBeDrawnFromSaysWhy) {
  const std::string good = jsonExport(smallRecord());
  struct Case {
    const char* what;
    std::function<void(ordered_json&)> change;  // nullptr: `text` is read as it is
    std::string text;
    std::string problem;
  } cases[] = {
      {"cut short", nullptr, good.substr(0, good.size() / 2), "it is not JSON (parse error"},
      {"not an object", nullptr, "[1, 2]", "not an object"},
      {"another program's", [](ordered_json& j) { j["program"] = "other"; }, "",
       "not a JSON export of torvane"},
      {"older, without a format", [](ordered_json& j) { j.erase("format"); }, "",
       "it has no \"format\""},
      {"of a later format", [](ordered_json& j) { j["format"] = 2; }, "",
       "it is of format 2, later than the format 1 this torvane reads"},
      {"a run without its exact time",
       [](ordered_json& j) { j["results"][2]["runs"][0].erase("seconds_hex"); }, "",
       "\"results\"[2].\"runs\"[0] has no \"seconds_hex\""},
      {"an exact time that is not hexadecimal",
       [](ordered_json& j) { j["results"][0]["runs"][0]["seconds_hex"] = "0.25"; }, "",
       "\"results\"[0].\"runs\"[0].\"seconds_hex\" is not a hexadecimal number"},
      {"a point of no command line", [](ordered_json& j) { j["results"][0]["command"] = 3; }, "",
       "\"results\"[0].\"command\" is 3, not one of the 2 command lines"},
      {"a setting that is a text", [](ordered_json& j) { j["settings"]["stepKB"] = "4"; }, "",
       "\"settings\".\"stepKB\" is not a whole number"},
      {"files that do not follow each other",
       [](ordered_json& j) { j["test_input"]["files"][1]["start"] = 5; }, "",
       "\"test_input\".\"files\"[1] does not follow the file before it"},
      {"an end no sweep has", [](ordered_json& j) { j["ended"] = "later"; }, "",
       "\"ended\" is \"later\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    if (c.change) {
      // Parsed afresh for each case, so that one case's change does not reach the next.
      ordered_json j = ordered_json::parse(good);
      c.change(j);
      text = j.dump(2);
    }
    const ExportReading reading = readJsonExport(text);
    EXPECT_FALSE(reading.benchmark);
    // Only a part of the message is looked for, as the JSON library's own words follow "parse
    // error".
    EXPECT_NE(reading.problem.find(c.problem), std::string::npos) << reading.problem;
  }
}

}  // namespace
}  // namespace torvane
