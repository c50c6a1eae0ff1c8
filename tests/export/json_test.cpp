// The JSON export, read back with the JSON library, and its saving.
#include "export/json.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "export/record_fixture.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using nlohmann::json;
using testing::readFile;
using testing::ScopedTempDir;
using testing::smallRecord;
using testing::writeFile;

// The names in the current directory. Hidden files are kept, so a temporary file such as
// ".out.json." with its suffix would show up in a comparison. A directory that cannot be opened
// gives an empty list.
std::vector<std::string> directoryEntries() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, and the callers compare with sorted lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The long double of a hexadecimal member, which is taken out of `object`
// so that the rest can be compared as decimal figures.
long double exactFigure(json& object, const std::string& key) {
  // at() throws when the member is missing, where operator[] would add a null.
  const std::string text = object.at(key).get<std::string>();
  object.erase(key);
  // strtold reads decimal text as well, so the prefix has to be checked apart from the value.
  EXPECT_EQ(text.substr(0, 2), "0x");
  char* end = nullptr;
  const long double value = std::strtold(text.c_str(), &end);
  // The whole text must have been read, with nothing left after the number.
  EXPECT_EQ(*end, '\0') << text;
  return value;
}

TEST(JsonExport, DescribesTheBenchmark) {
  json j = json::parse(jsonExport(smallRecord()));
  EXPECT_EQ(j["program"], "torvane");
  EXPECT_EQ(j["version"], "0.1.0");
  EXPECT_EQ(j["configuration"], "my.cfg");
  // Compared as parsed values, so neither spacing nor the order of keys matters here. The second
  // file starts at 4096, where the first ends, and 4096 + 6000 gives the total of 10096.
  EXPECT_EQ(j["test_input"], json::parse(R"({"specification": "data/*.txt",
      "files": [{"name": "data/a.txt", "length": 4096, "start": 0},
                {"name": "data/bé.txt", "length": 6000, "start": 4096}],
      "total_length": 10096})"));
  EXPECT_EQ(j["format"], 1);
  EXPECT_EQ(j["counter_rate_hz"], 2e9);
  // The same rate twice: the decimal above for general readers, this text for the exact long
  // double.
  EXPECT_EQ(exactFigure(j, "counter_rate_hz_hex"), 2e9L);
  EXPECT_TRUE(j["available_memory_bytes"].is_null());
  EXPECT_EQ(j["settings"], json::parse(R"({"gridKB": 64, "gridSeconds": 0.5, "startKB": 4,
      "maxSize": "FileSize", "stepKB": 4, "pxPerSecond": 100, "memStripHeight": 0})"));
  EXPECT_EQ(j["commands"], json::parse(R"([
      {"number": 1, "label": "gzip -9", "steps": ["gzip -9 <TORVANE.TST >TORVANE.OUT"]},
      {"number": 2, "label": "say \"hi\", then\nbye é",
       "steps": ["torvane-tick xz", "cat x >TORVANE.OUT"]}])"));
  EXPECT_EQ(j["runs"], 3);
  EXPECT_EQ(j["warmup"], 1);
  EXPECT_EQ(j["ended"], "signal");
  EXPECT_EQ(j["end_signal"], 15);
}

TEST(JsonExport, EndsAndMemoryAsRecorded) {
  // The ends by signal and by error have their own checks, in DescribesTheBenchmark and
  // HowTheSweepEndedFollowsTheResults.
  const std::pair<SweepEnd, const char*> ends[] = {{SweepEnd::range, "range"},
                                                   {SweepEnd::key, "key"},
                                                   {SweepEnd::window, "window"},
                                                   {SweepEnd::interrupt, "interrupt"}};
  for (const auto& [end, name] : ends) {
    BenchmarkRecord r = smallRecord();
    // The fixture's endSignal of 15 stays in the record, yet "end_signal" must be null for an end
    // that was not by a signal.
    r.ended = end;
    r.availableMemoryBytes = 123456789;
    const json j = json::parse(jsonExport(r));
    EXPECT_EQ(j["ended"], name);
    EXPECT_TRUE(j["end_signal"].is_null());
    EXPECT_EQ(j["available_memory_bytes"], 123456789);
  }
}

// How the sweep ended comes after the results, so that the points can be
// written as they are measured; the document is the library's own dump of
// it, in every part.
TEST(JsonExport, HowTheSweepEndedFollowsTheResults) {
  BenchmarkRecord r = smallRecord();
  r.ended = SweepEnd::error;
  r.error = ErrorRecord{61, "cannot write TORVANE.TST: No space left on device \x82"};
  // The full record has to come first: clearing the blocks changes `r` for good.
  for (const bool empty : {false, true}) {
    if (empty) r.blocks.clear();
    const std::string text = jsonExport(r);
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
    // Needs ordered_json, which keeps the keys in the order they were read; plain json sorts them,
    // and its dump would differ from the text. The export also ends with a line end, which dump
    // does not add.
    EXPECT_EQ(j.dump(2) + "\n", text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    // Guards the step back of four from the end below.
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"results", "ended", "end_signal", "error"}));
    EXPECT_EQ(j["ended"], "error");
    EXPECT_TRUE(j["end_signal"].is_null());
    EXPECT_EQ(j["error"], nlohmann::ordered_json::parse(R"({"number": 61,
        "message": "cannot write TORVANE.TST: No space left on device é"})"));
    // Three points of the four combinations of block size and command, as command 2 has no run at
    // 8192 bytes.
    EXPECT_EQ(j["results"].size(), empty ? 0u : 3u);
  }
  // `r.error` is still set at this point, so the null shows that the end decides, not the presence
  // of an error.
  r.ended = SweepEnd::key;  // an error is said only for a sweep it ended
  EXPECT_TRUE(json::parse(jsonExport(r))["error"].is_null());
}

TEST(JsonExport, EveryPointWithItsSummaryAndRuns) {
  // Not const, because exactFigure takes members out of it.
  json results = json::parse(jsonExport(smallRecord()))["results"];
  ASSERT_EQ(results.size(), 3u);  // the point with no run is left out

  json& first = results[0];
  EXPECT_EQ(first["block_bytes"], 4096);
  EXPECT_EQ(first["block_kb"], 4);
  EXPECT_EQ(first["command"], 1);
  // The runs took 0.3, 0.1 and 0.2 s; sorted, the middle one is 0.2.
  EXPECT_EQ(first["summary"]["median_seconds"], 0.2);
  EXPECT_DOUBLE_EQ(first["summary"]["mean_seconds"].get<double>(), 0.2);
  EXPECT_EQ(first["summary"]["min_seconds"], 0.1);
  EXPECT_EQ(first["summary"]["max_seconds"], 0.3);
  // The sample deviation, divided by n - 1: (0.01 + 0.01 + 0) / 2 is 0.01, whose root is 0.1.
  EXPECT_DOUBLE_EQ(first["summary"]["stddev_seconds"].get<double>(), 0.1);
  EXPECT_EQ(first["summary"]["output_bytes"], 1002);  // the last run's, as the chart plots
  // The middle of 2000, 4000 and 3000, which is the third run's, not the second's.
  EXPECT_EQ(first["summary"]["median_peak_memory_bytes"], 3000);
  ASSERT_EQ(first["runs"].size(), 3u);
  // 0.3, 0.1 and 0.2 s lie 0.1, 0.1 and 0 s from their median.
  EXPECT_DOUBLE_EQ(first["summary"]["mad_seconds"].get<double>(), 0.1);
  // The median absolute deviation over the median: 0.1 / 0.2.
  EXPECT_DOUBLE_EQ(first["summary"]["spread"].get<double>(), 0.5);
  EXPECT_EQ(first["summary"]["median_user_seconds"], 0.5);
  EXPECT_EQ(first["summary"]["median_system_seconds"], 0.125);
  EXPECT_EQ(first["plotted"], true);
  // Has to come before the comparison of the whole run, which lists no "seconds_hex" and would
  // fail with it still there.
  EXPECT_EQ(exactFigure(first["runs"][1], "seconds_hex"), 0.1L);
  EXPECT_EQ(first["runs"][1], json::parse(R"({"run": 2, "seconds": 0.1, "ticks": 200000000,
      "time_reported": false, "output_bytes": 1001, "peak_memory_bytes": 4000,
      "user_seconds": 0.25, "system_seconds": 0.0, "failure": null, "verified": null,
      "steps": [{"seconds": 0.1, "user_seconds": 0.25, "system_seconds": 0.0,
                 "peak_memory_bytes": 4000, "status": "ok"}]})"));

  // The command's own reports: ticks over the counter rate.
  json& reported = results[1];
  EXPECT_EQ(reported["command"], 2);
  // The reports of 200000000, 400000000 and 600000000 ticks at 2e9 per second are 0.1, 0.2 and 0.3
  // s. The middle one belongs to the failed run, which counts in the summary like the others.
  EXPECT_EQ(reported["summary"]["median_seconds"], 0.2);
  EXPECT_EQ(reported["summary"]["median_peak_memory_bytes"], 3000);
  // Only the failed run has CPU time, 0.75 s against 0 and 0, so the median is 0.
  EXPECT_EQ(reported["summary"]["median_user_seconds"], 0.0);
  // The plotted time, the report's count over the counter rate.
  EXPECT_EQ(exactFigure(reported["runs"][1], "seconds_hex"), 400000000 / 2e9L);
  // The steps' seconds are measured, the run's the report's.
  EXPECT_EQ(reported["runs"][1], json::parse(R"({"run": 2, "seconds": 0.2, "ticks": 400000000,
      "time_reported": true, "output_bytes": 700, "peak_memory_bytes": 3000,
      "user_seconds": 0.75, "system_seconds": 0.1875,
      "failure": {"step": 2, "status": "exit status 2", "exit_status": 2, "signal": 0,
                  "not_found": false}, "verified": null,
      "steps": [{"seconds": 8.5, "user_seconds": 0.25, "system_seconds": 0.125,
                 "peak_memory_bytes": 1000, "status": "ok"},
                {"seconds": 0.5, "user_seconds": 0.5, "system_seconds": 0.0625,
                 "peak_memory_bytes": 3000, "status": "exit status 2"}]})"));

  const json& single = results[2];
  EXPECT_EQ(single["block_bytes"], 8192);
  EXPECT_EQ(single["summary"]["median_seconds"], 0.25);
  // One run has no sample deviation, as n - 1 is 0, so it is null; the deviation from the median
  // is defined and is 0.
  EXPECT_TRUE(single["summary"]["stddev_seconds"].is_null());
  EXPECT_EQ(single["summary"]["mad_seconds"], 0.0);
  EXPECT_EQ(single["summary"]["spread"], 0.0);
  EXPECT_EQ(single["runs"].size(), 1u);
}

// A checked round trip is `verified`; one that failed is the run's failure,
// with no step to blame, unless a step failed first.
TEST(JsonExport, RoundTripsAreVerifiedAndAFailedOneIsTheFailure) {
  BenchmarkRecord r = smallRecord();
  // Command 2's runs at 4096 bytes, of which the second already holds the fixture's step failure.
  std::vector<RunResult>& runs = r.blocks[0].runs[1];
  runs[0].verified = true;
  runs[1].verified = false;  // its step failed too
  runs[1].difference = RoundTripDifference{5, 5, 4096};
  runs[2].verified = false;
  runs[2].difference = RoundTripDifference{65535, 65535, 262144};
  const std::string text = jsonExport(r);
  // Every part as the library dumps it, the failures' objects too.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2) + "\n", text);
  const json point = json::parse(text)["results"][1];
  EXPECT_EQ(point["runs"][0]["verified"], true);
  EXPECT_TRUE(point["runs"][0]["failure"].is_null());
  EXPECT_EQ(point["runs"][1]["verified"], false);
  // The step's failure wins over the difference, which is also set for this run.
  EXPECT_EQ(point["runs"][1]["failure"]["status"], "exit status 2");
  EXPECT_EQ(point["runs"][2]["verified"], false);
  // Offset 65535 is told as byte 65536, counting from 1. The raw string needs its delimiter j
  // because the status ends in a bracket followed by a quote, which would close a plain one.
  EXPECT_EQ(point["runs"][2]["failure"], json::parse(R"j({"step": null,
      "status": "decompressed output differs from TORVANE.TST at byte 65536 (length 65535 against 262144)",
      "exit_status": null, "signal": null, "not_found": false})j"));
}

// The machine's facts that were read, after the counter's rate; the rest are
// left out, not written as null.
TEST(JsonExport, TheMachineAsFarAsItWasRead) {
  BenchmarkRecord r = smallRecord();
  // With nothing read, the member is still there, as an empty object.
  EXPECT_EQ(json::parse(jsonExport(r))["machine"], json::object());
  r.machine.startedUtc = "2026-12-25T23:48:02Z";
  r.machine.hostName = "bench\x82";
  r.machine.kernel = "Linux 6.18.0 x86_64";
  r.machine.processorModel = "AMD EPYC 7763 64-Core Processor";
  r.machine.onlineProcessors = 15;
  r.machine.loadAverages = std::array<double, 3>{0.19, 0.25, 1.5};
  r.machine.frequencyGovernor = "performance";
  const std::string text = jsonExport(r);
  const json whole = json::parse(text);
  EXPECT_EQ(whole["machine"], json::parse(R"({"started_utc": "2026-12-25T23:48:02Z",
      "host_name": "bench\u00e9", "kernel": "Linux 6.18.0 x86_64",
      "processor_model": "AMD EPYC 7763 64-Core Processor", "online_processors": 15,
      "load_averages": [0.19, 0.25, 1.5], "frequency_governor": "performance"})"));
  // Looked up in the text itself, since plain json sorts its keys and loses the order of writing.
  EXPECT_LT(text.find("\"counter_rate_hz\""), text.find("\"machine\""));
  EXPECT_LT(text.find("\"machine\""), text.find("\"available_memory_bytes\""));

  r.machine = {};
  r.machine.kernel = "Linux 6.18.0 x86_64";
  // Loads of zero are facts that were read, so they must be written, unlike the members left
  // unset.
  r.machine.loadAverages = std::array<double, 3>{0, 0, 0};
  EXPECT_EQ(json::parse(jsonExport(r))["machine"],
            json::parse(R"({"kernel": "Linux 6.18.0 x86_64", "load_averages": [0.0, 0.0, 0.0]})"));
}

TEST(JsonExport, AMedianBetweenTwoByteCountsKeepsItsHalf) {
  BenchmarkRecord r = smallRecord();
  // Joins the fixture's single run of 0.25 s and 5000 bytes. With two runs the median is the mean
  // of both: 5000.5 bytes and 0.375 s.
  r.blocks[1].runs[0].push_back(testing::measuredRun(0.5L, 1, 5001));
  const json single = json::parse(jsonExport(r))["results"][2];
  EXPECT_EQ(single["summary"]["median_peak_memory_bytes"], 5000.5);
  EXPECT_EQ(single["summary"]["median_seconds"], 0.375);
}

// A new file takes the umask; a file replaced keeps its permission bits.
TEST(JsonExport, SavedWholeOverTheFileAndThroughALink) {
  ScopedTempDir dir;
  SystemDisk disk;
  // The mask belongs to the whole process, so it is put back below. It turns the usual 0666 of a
  // new file into 0640.
  const mode_t oldMask = umask(027);
  const BenchmarkRecord r = smallRecord();
  writeJsonExport(disk, r, "new.json");
  struct stat st{};
  ASSERT_EQ(stat("new.json", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Removed so that the list at the end holds only the files of the later steps.
  unlink("new.json");
  writeFile("old.json", "old");
  // Mode 0604 lets others read, which a file made under mask 027 could not, so finding it
  // afterwards shows that the bits were carried over.
  ASSERT_EQ(chmod("old.json", 0604), 0);
  writeJsonExport(disk, r, "old.json");
  EXPECT_EQ(readFile("old.json"), jsonExport(r));
  ASSERT_EQ(stat("old.json", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  mkdir("results", 0755);
  writeFile("results/b.json", "old");
  ASSERT_EQ(chmod("results/b.json", 0600), 0);
  symlink("results/b.json", "b.json");
  writeJsonExport(disk, r, "b.json");
  EXPECT_EQ(readFile("results/b.json"), jsonExport(r));
  // lstat looks at the link itself: the export must replace the file it points to, and leave the
  // link a link.
  ASSERT_EQ(lstat("b.json", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("b.json", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  umask(oldMask);
  // No temporary file may be left in this directory after the three saves.
  EXPECT_EQ(directoryEntries(), (std::vector<std::string>{"b.json", "old.json", "results"}));
}

TEST(JsonExport, AFailedWriteIsAnErrorAndLeavesTheOldFile) {
  ScopedTempDir dir;
  SystemDisk disk;
  writeFile("out.json", "old");
  // A file size limit makes the write fail part way, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, the "File too
  // large" expected below.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The error is kept and checked only after the limit and the handler are put back, as a failing
  // ASSERT leaves the function at once and would pass the small limit on to later tests.
  std::optional<FatalError> error;
  try {
    writeJsonExport(disk, smallRecord(), "out.json");
  } catch (const FatalError& e) {
    error = e;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->number, kDeviceIoError);
  EXPECT_EQ(error->reason, "cannot write the JSON export out.json: File too large");
  EXPECT_EQ(readFile("out.json"), "old");
  // The part written before the failure must not stay behind under a temporary name.
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"out.json"});

  // The directory "gone" does not exist, so creating the file fails before anything is written,
  // with another error number than a failed write.
  try {
    writeJsonExport(disk, smallRecord(), "gone/out.json");
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kFileNotFound);
    // rfind from position 0 matches only at the start. The rest of the message is left open
    // because the temporary name goes on after ".out.json.".
    EXPECT_EQ(e.reason.rfind("cannot create the JSON export gone/out.json (as gone/.out.json.", 0),
              0u)
        << e.reason;
  }
}

}  // namespace
}  // namespace torvane
