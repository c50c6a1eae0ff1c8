#include "export/json.h"

#include <cmath>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/run_figures.h"
#include "core/statistics.h"
#include "export/save.h"

namespace torvane {

namespace {

using Json = nlohmann::ordered_json;

Json number(long double value) { return static_cast<double>(value); }

// A count of bytes is written as an integer when it is one (the median of an
// even number of runs may end in .5).
Json byteCount(long double value) {
  if (value == std::trunc(value) && std::fabs(value) < 9.0e18L) return static_cast<int64_t>(value);
  return number(value);
}

Json optionalNumber(const std::optional<long double>& value) {
  return value ? number(*value) : Json(nullptr);
}

Json settingsJson(const Settings& s) {
  return {{"gridKB", s.gridKB},
          {"gridSeconds", s.gridSeconds},
          {"startKB", s.startKB},
          {"maxSize", exportText(s.maxSize)},
          {"stepKB", s.stepKB},
          {"pxPerSecond", s.pxPerSecond},
          {"memStripHeight", s.memStripHeight}};
}

Json testInputJson(const TestInputRecord& input) {
  Json files = Json::array();
  for (const TestFileRecord& file : input.files)
    files.push_back(
        {{"name", exportText(file.name)}, {"length", file.length}, {"start", file.start}});
  return {{"specification", exportText(input.specification)},
          {"files", std::move(files)},
          {"total_length", input.totalLength}};
}

// Only the facts that were read: a missing one is left out.
Json machineJson(const MachineRecord& m) {
  Json machine = Json::object();
  if (m.startedUtc) machine["started_utc"] = *m.startedUtc;
  if (m.hostName) machine["host_name"] = exportText(*m.hostName);
  if (m.kernel) machine["kernel"] = exportText(*m.kernel);
  if (m.processorModel) machine["processor_model"] = exportText(*m.processorModel);
  if (m.onlineProcessors) machine["online_processors"] = *m.onlineProcessors;
  if (m.loadAverages)
    machine["load_averages"] = {(*m.loadAverages)[0], (*m.loadAverages)[1], (*m.loadAverages)[2]};
  if (m.frequencyGovernor) machine["frequency_governor"] = exportText(*m.frequencyGovernor);
  return machine;
}

Json commandsJson(const std::vector<CommandRecord>& commands) {
  Json list = Json::array();
  for (size_t j = 0; j < commands.size(); ++j) {
    Json steps = Json::array();
    for (const std::string& step : commands[j].steps) steps.push_back(exportText(step));
    list.push_back(
        {{"number", j + 1}, {"label", exportText(commands[j].label)}, {"steps", std::move(steps)}});
  }
  return list;
}

// A round trip that failed has no step to blame.
Json roundTripFailureJson(const RoundTripDifference& difference) {
  return {{"step", nullptr},
          {"status", roundTripFailureReason(difference)},
          {"exit_status", nullptr},
          {"signal", nullptr},
          {"not_found", false}};
}

Json failureJson(const RunResult& run) {
  const std::optional<StepFailure>& failure = run.failure;
  if (!failure) return run.difference ? roundTripFailureJson(*run.difference) : Json(nullptr);
  return {{"step", failure->step + 1},
          {"status", stepFailureReason(*failure)},
          {"exit_status", failure->exitStatus},
          {"signal", failure->signal},
          {"not_found", failure->notFound}};
}

Json stepsJson(const std::vector<StepFigures>& steps) {
  Json list = Json::array();
  for (const StepFigures& step : steps)
    list.push_back({{"seconds", number(step.seconds)},
                    {"user_seconds", number(step.userSeconds)},
                    {"system_seconds", number(step.systemSeconds)},
                    {"peak_memory_bytes", step.peakMemoryBytes},
                    {"status", step.failure ? stepFailureReason(*step.failure) : "ok"}});
  return list;
}

Json verifiedJson(const RunResult& run) {
  return run.verified ? Json(*run.verified) : Json(nullptr);
}

Json pointJson(int64_t blockBytes, int64_t command, std::span<const RunResult> runs,
               long double counterRate) {
  std::vector<long double> seconds, memory, user, system;
  Json runList = Json::array();
  for (size_t k = 0; k < runs.size(); ++k) {
    const RunResult& run = runs[k];
    seconds.push_back(plottedSeconds(run, counterRate));
    memory.push_back(static_cast<long double>(run.peakMemoryBytes));
    user.push_back(run.userSeconds);
    system.push_back(run.systemSeconds);
    runList.push_back({{"run", k + 1},
                       {"seconds", number(seconds.back())},
                       {"ticks", runTicks(run, counterRate)},
                       {"time_reported", run.reportedTicks.has_value()},
                       {"output_bytes", run.outputBytes},
                       {"peak_memory_bytes", run.peakMemoryBytes},
                       {"user_seconds", number(run.userSeconds)},
                       {"system_seconds", number(run.systemSeconds)},
                       {"failure", failureJson(run)},
                       {"verified", verifiedJson(run)},
                       {"steps", stepsJson(run.steps)}});
  }
  const Summary time = *summarize(seconds);
  Json summary = {{"median_seconds", number(time.median)},
                  {"mean_seconds", number(time.mean)},
                  {"min_seconds", number(time.min)},
                  {"max_seconds", number(time.max)},
                  {"stddev_seconds", optionalNumber(time.standardDeviation)},
                  // The chart's size curve takes the last run's output.
                  {"output_bytes", runs.back().outputBytes},
                  {"median_peak_memory_bytes", byteCount(*median(memory))},
                  {"median_user_seconds", number(*median(user))},
                  {"median_system_seconds", number(*median(system))},
                  {"mad_seconds", number(*medianAbsoluteDeviation(seconds))},
                  {"spread", optionalNumber(relativeSpread(seconds))}};
  return {{"block_bytes", blockBytes},
          {"block_kb", blockBytes / 1024},
          {"command", command + 1},
          {"summary", std::move(summary)},
          {"runs", std::move(runList)}};
}

// The lines of `text` each indented by `indent` more. The dump of a value
// holds line ends only between its elements (a line end in a string is
// written "\n"), so this is the value's dump at a deeper level.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out = indent;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

std::string jsonHead(const BenchmarkRecord& record) {
  const Json head = {
      {"program", "torvane"},
      {"version", exportText(record.version)},
      {"configuration", exportText(record.configurationName)},
      {"test_input", testInputJson(record.testInput)},
      {"counter_rate_hz", number(record.counterRate)},
      {"machine", machineJson(record.machine)},
      {"available_memory_bytes",
       record.availableMemoryBytes ? Json(*record.availableMemoryBytes) : Json(nullptr)},
      {"settings", settingsJson(record.settings)},
      {"commands", commandsJson(record.commands)},
      {"runs", record.runs},
      {"warmup", record.warmup},
      {"min_time_seconds", number(record.minTime)},
  };
  std::string text = head.dump(2);
  text.resize(text.size() - 2);  // the object's "\n}"
  return text + ",\n  \"results\": [";
}

std::string jsonPoint(int64_t blockBytes, int64_t command, std::span<const RunResult> runs,
                      long double counterRate, bool first) {
  return (first ? "\n" : ",\n") +
         indented(pointJson(blockBytes, command, runs, counterRate).dump(2), "    ");
}

std::string jsonTail(const BenchmarkRecord& record, bool anyPoint) {
  Json error = nullptr;
  if (record.ended == SweepEnd::error && record.error)
    error = {{"number", record.error->number}, {"message", exportText(record.error->message)}};
  const Json tail = {
      {"ended", sweepEndName(record.ended)},
      {"end_signal", record.ended == SweepEnd::signal ? Json(record.endSignal) : Json(nullptr)},
      {"error", std::move(error)},
  };
  // The object's "{" goes; its members follow the results at the same level.
  return std::string(anyPoint ? "\n  ]," : "],") + tail.dump(2).substr(1) + "\n";
}

std::string jsonExport(const BenchmarkRecord& record) {
  std::string text = jsonHead(record);
  bool first = true;
  for (const BlockRecord& block : record.blocks) {
    for (size_t j = 0; j < block.runs.size(); ++j) {
      if (block.runs[j].empty()) continue;
      text += jsonPoint(block.blockBytes, static_cast<int64_t>(j), block.runs[j],
                        record.counterRate, first);
      first = false;
    }
  }
  return text + jsonTail(record, !first);
}

void writeJsonExport(Disk& disk, const BenchmarkRecord& record, const std::string& name,
                     Site where) {
  saveFile(disk, name, jsonExport(record), "the JSON export " + name, where);
}

}  // namespace torvane
