#include "export/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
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

// The long double exactly, as a C99 hexadecimal floating constant ("%La"),
// which strtold reads back to the same value.
Json hexNumber(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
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

Json verifiedJson(const RunResult& run) {
  return run.verified ? Json(*run.verified) : Json(nullptr);
}

// A point's text as dump(2) of its object, indented by `kPointIndent`,
// written member by member: building the object and dumping it took several
// times the write of its bytes, once for every point of a sweep. Numbers and
// texts are written by the library's own scalar dump, so the bytes are the
// same.
class PointText {
 public:
  explicit PointText(std::string& out) : out_(out) {}

  // Opens an object (or array) as the value of the member just named.
  void open(char bracket) {
    out_ += bracket;
    first_ = true;
    ++depth_;
  }
  void close(char bracket) {
    --depth_;
    lineAt(depth_);
    out_ += bracket;
    first_ = false;
  }
  // The next member's name (empty in an array), up to its value.
  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    lineAt(depth_);
    if (!name.empty()) {
      out_ += '"';
      out_ += name;
      out_ += "\": ";
    }
  }
  void value(int64_t n) { integer(n); }
  void value(bool b) { out_ += b ? "true" : "false"; }
  // A string: plain printable ASCII as it is, anything else (quotes,
  // backslashes, control bytes, UTF-8) escaped by the library's dump.
  void text(std::string_view s) {
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
    if (!plain) {
      out_ += Json(s).dump();
      return;
    }
    out_ += '"';
    out_ += s;
    out_ += '"';
  }
  // The library's dump of a scalar, its common kinds written here as its
  // serializer writes them (a real by the library's own shortest form): a
  // dump for each costs its serializer and a string more than the bytes.
  void value(const Json& scalar) {
    switch (scalar.type()) {
      case Json::value_t::null:
        out_ += "null";
        return;
      case Json::value_t::boolean:
        value(scalar.get<bool>());
        return;
      case Json::value_t::number_integer:
        value(scalar.get<int64_t>());
        return;
      case Json::value_t::number_unsigned:
        integer(scalar.get<uint64_t>());
        return;
      case Json::value_t::number_float: {
        const double x = scalar.get<double>();
        if (!std::isfinite(x)) {
          out_ += "null";
          return;
        }
        char text[64];
        out_.append(text, nlohmann::detail::to_chars(text, text + sizeof text, x));
        return;
      }
      case Json::value_t::string:
        text(scalar.get_ref<const std::string&>());
        return;
      default:
        break;
    }
    out_ += scalar.dump();
  }
  // A structured value (the failure, the steps), dumped and indented at this depth.
  void nested(const Json& value) {
    const std::string text = value.dump(2);
    out_ += value.is_structured() ? indented(text, indent(depth_)).substr(indent(depth_).size())
                                  : text;
  }

  // The lines of `text` each indented by `indent` more. The dump of a value
  // holds line ends only between its elements (a line end in a string is
  // written "\n"), so this is the value's dump at a deeper level.
  static std::string indented(const std::string& text, const std::string& indent) {
    std::string out = indent;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
      out += c;
      if (c == '\n') out += indent;
    }
    return out;
  }

 private:
  static constexpr std::string_view kPointIndent = "    ";
  static std::string indent(int depth) {
    return std::string(kPointIndent) + std::string(2 * static_cast<size_t>(depth), ' ');
  }
  void lineAt(int depth) {
    out_ += '\n';
    out_ += kPointIndent;
    out_.append(2 * static_cast<size_t>(depth), ' ');
  }

  std::string& out_;
  bool first_ = true;
  int depth_ = 0;

  template <typename Integer>
  void integer(Integer n) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
};

// The run's steps: their times, CPU times, peak memory and status.
void writeSteps(PointText& t, const std::vector<StepFigures>& steps) {
  if (steps.empty()) {
    t.nested(Json::array());
    return;
  }
  t.open('[');
  for (const StepFigures& step : steps) {
    t.key(""), t.open('{');
    t.key("seconds"), t.value(number(step.seconds));
    t.key("user_seconds"), t.value(number(step.userSeconds));
    t.key("system_seconds"), t.value(number(step.systemSeconds));
    t.key("peak_memory_bytes"), t.value(step.peakMemoryBytes);
    t.key("status"), t.text(step.failure ? stepFailureReason(*step.failure) : "ok");
    t.close('}');
  }
  t.close(']');
}

void writePoint(std::string& out, int64_t blockBytes, int64_t command,
                std::span<const RunResult> runs, long double counterRate, bool plotted) {
  std::vector<long double> seconds, memory, user, system;
  seconds.reserve(runs.size());
  memory.reserve(runs.size());
  user.reserve(runs.size());
  system.reserve(runs.size());
  for (const RunResult& run : runs) {
    seconds.push_back(plottedSeconds(run, counterRate));
    memory.push_back(static_cast<long double>(run.peakMemoryBytes));
    user.push_back(run.userSeconds);
    system.push_back(run.systemSeconds);
  }
  const Summary time = *summarize(seconds);
  PointText t(out);
  out += "    ";
  t.open('{');
  t.key("block_bytes"), t.value(blockBytes);
  t.key("block_kb"), t.value(blockBytes / 1024);
  t.key("command"), t.value(command + 1);
  t.key("plotted"), t.value(plotted);
  t.key("summary"), t.open('{');
  t.key("median_seconds"), t.value(number(time.median));
  t.key("mean_seconds"), t.value(number(time.mean));
  t.key("min_seconds"), t.value(number(time.min));
  t.key("max_seconds"), t.value(number(time.max));
  t.key("stddev_seconds"), t.value(optionalNumber(time.standardDeviation));
  // The chart's size curve takes the last run's output.
  t.key("output_bytes"), t.value(runs.back().outputBytes);
  t.key("median_peak_memory_bytes"), t.value(byteCount(*median(memory)));
  t.key("median_user_seconds"), t.value(number(*median(user)));
  t.key("median_system_seconds"), t.value(number(*median(system)));
  t.key("mad_seconds"), t.value(number(*medianAbsoluteDeviation(seconds)));
  t.key("spread"), t.value(optionalNumber(relativeSpread(seconds)));
  t.close('}');
  t.key("runs"), t.open('[');
  for (size_t k = 0; k < runs.size(); ++k) {
    const RunResult& run = runs[k];
    t.key(""), t.open('{');
    t.key("run"), t.value(static_cast<int64_t>(k + 1));
    t.key("seconds"), t.value(number(seconds[k]));
    t.key("seconds_hex"), t.value(hexNumber(seconds[k]));
    t.key("ticks"), t.value(runTicks(run, counterRate));
    t.key("time_reported"), t.value(run.reportedTicks.has_value());
    t.key("output_bytes"), t.value(run.outputBytes);
    t.key("peak_memory_bytes"), t.value(run.peakMemoryBytes);
    t.key("user_seconds"), t.value(number(run.userSeconds));
    t.key("system_seconds"), t.value(number(run.systemSeconds));
    t.key("failure"), t.nested(failureJson(run));
    t.key("verified"), t.value(verifiedJson(run));
    t.key("steps");
    writeSteps(t, run.steps);
    t.close('}');
  }
  t.close(']');
  t.close('}');
}

}  // namespace

std::string jsonHead(const BenchmarkRecord& record) {
  const Json head = {
      {"program", "torvane"},
      {"format", kJsonFormat},
      {"version", exportText(record.version)},
      {"configuration", exportText(record.configurationName)},
      {"test_input", testInputJson(record.testInput)},
      {"counter_rate_hz", number(record.counterRate)},
      {"counter_rate_hz_hex", hexNumber(record.counterRate)},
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
                      long double counterRate, bool first, bool plotted) {
  std::string text = first ? "\n" : ",\n";
  text.reserve(1024 * runs.size());
  writePoint(text, blockBytes, command, runs, counterRate, plotted);
  return text;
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
