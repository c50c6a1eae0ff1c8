/*
 * Reads the text of a JSON export back into a benchmark record and its points, or into a text that
 * says what is wrong with it. readJsonExport parses the text and passes the tree to readDocument,
 * which checks program and format first and then calls a reader for each section. The readers
 * fetch members through helpers that carry the path of the enclosing object, so that a refusal can
 * name the exact place. A refusal is thrown as a Problem and caught in readJsonExport, so the
 * readers need no error results of their own. testFileNames stands apart and shortens the names of
 * a record's test files.
 */
#include "export/json_read.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/machine.h"
#include "core/round_trip.h"
#include "export/json.h"
#include "core/file_names.h"

namespace torvane {

namespace {

using Json = nlohmann::json;

// What is wrong with the document, thrown out of the reading to the one
// place that turns it into the reading's problem.
struct Problem {
  std::string text;
};

[[noreturn]] void refuse(std::string text) { throw Problem{std::move(text)}; }

// A member's place in the document, as the problem names it:
// "results"[2]."runs"[0]."seconds_hex".
std::string place(const std::string& at, const std::string& key) {
  // An empty `at` stands for the document itself, so a top-level member is named without a leading
  // dot.
  return (at.empty() ? "" : at + ".") + "\"" + key + "\"";
}

// The reference points into the parsed document and is valid only as long as that is. A missing
// member is refused here, but one that is null is returned, so the caller decides whether null is
// allowed.
const Json& member(const Json& object, const std::string& at, const std::string& key) {
  const auto found = object.find(key);
  if (found == object.end()) refuse((at.empty() ? "it" : at) + " has no \"" + key + "\"");
  return *found;
}

const Json& objectAt(const Json& object, const std::string& at, const std::string& key) {
  const Json& value = member(object, at, key);
  if (!value.is_object()) refuse(place(at, key) + " is not an object");
  return value;
}

const Json& arrayAt(const Json& object, const std::string& at, const std::string& key) {
  const Json& value = member(object, at, key);
  if (!value.is_array()) refuse(place(at, key) + " is not a list");
  return value;
}

int64_t integerAt(const Json& object, const std::string& at, const std::string& key) {
  const Json& value = member(object, at, key);
  // The parser keeps a whole number without a minus sign as unsigned, and get<int64_t> would turn
  // one above 9223372036854775807 into a negative value, so the limit is checked first. A number
  // written with a fraction or exponent, even 3.0, is a floating one and is refused too.
  if (value.is_number_integer() &&
      !(value.is_number_unsigned() &&
        value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))
    return value.get<int64_t>();
  refuse(place(at, key) + " is not a whole number");
}

double realAt(const Json& object, const std::string& at, const std::string& key) {
  const Json& value = member(object, at, key);
  // Whole numbers pass as well: a time written as 5 is read as 5.0.
  if (!value.is_number()) refuse(place(at, key) + " is not a number");
  return value.get<double>();
}

bool booleanAt(const Json& object, const std::string& at, const std::string& key) {
  const Json& value = member(object, at, key);
  if (!value.is_boolean()) refuse(place(at, key) + " is not true or false");
  return value.get<bool>();
}

std::string textAt(const Json& object, const std::string& at, const std::string& key) {
  const Json& value = member(object, at, key);
  if (!value.is_string()) refuse(place(at, key) + " is not a text");
  return value.get<std::string>();
}

// A C99 hexadecimal floating constant, read whole into a long double.
long double hexAt(const Json& object, const std::string& at, const std::string& key) {
  const std::string text = textAt(object, at, key);
  // strtold alone would also take "1.5", "inf" or leading blanks, so the text must begin with the
  // hexadecimal prefix before it is converted.
  const bool hex = text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0);
  char* end = nullptr;
  errno = 0;
  const long double value = hex ? std::strtold(text.c_str(), &end) : 0;
  // The conversion must use up the whole text: "0x1.8p+0" gives 1.5, while "0x1.8p+0s" stops one
  // character early and is refused. A constant too large for a long double comes back as infinity,
  // which the finite check turns away.
  if (!hex || end != text.c_str() + text.size() || !std::isfinite(value))
    refuse(place(at, key) + " is not a hexadecimal number (\"0x1.8p+0\")");
  return value;
}

std::string indexed(const std::string& at, size_t k) { return at + "[" + std::to_string(k) + "]"; }

// No setting falls back to a default: one that is missing or of the wrong type refuses the whole
// document.
Settings readSettings(const Json& s, const std::string& at) {
  Settings settings;
  settings.gridKB = integerAt(s, at, "gridKB");
  settings.gridSeconds = realAt(s, at, "gridSeconds");
  settings.startKB = integerAt(s, at, "startKB");
  settings.maxSize = textAt(s, at, "maxSize");
  settings.stepKB = integerAt(s, at, "stepKB");
  settings.pxPerSecond = integerAt(s, at, "pxPerSecond");
  settings.memStripHeight = integerAt(s, at, "memStripHeight");
  return settings;
}

TestInputRecord readTestInput(const Json& input, const std::string& at) {
  TestInputRecord record;
  record.specification = textAt(input, at, "specification");
  const std::string filesAt = place(at, "files");
  const Json& files = arrayAt(input, at, "files");
  // Where the next file must start, which is the sum of the lengths so far. Files of 100 and 50
  // bytes need the starts 0 and 100 and a total_length of 150.
  int64_t start = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string fileAt = indexed(filesAt, k);
    if (!files[k].is_object()) refuse(fileAt + " is not an object");
    TestFileRecord file{textAt(files[k], fileAt, "name"), integerAt(files[k], fileAt, "length"),
                        integerAt(files[k], fileAt, "start")};
    // A negative length is refused because it would move the next start backwards. A length of 0
    // is allowed, and the next file then has the same start.
    if (file.length < 0 || file.start != start)
      refuse(fileAt + " does not follow the file before it (start " + std::to_string(file.start) +
             ", length " + std::to_string(file.length) + ")");
    start += file.length;
    record.files.push_back(std::move(file));
  }
  record.totalLength = integerAt(input, at, "total_length");
  if (record.totalLength != start)
    refuse(place(at, "total_length") + " is not the sum of the files' lengths");
  return record;
}

// A command is known by its position in the list, which the points refer to; the exported "number"
// is not read.
std::vector<CommandRecord> readCommands(const Json& list, const std::string& at) {
  std::vector<CommandRecord> commands;
  for (size_t j = 0; j < list.size(); ++j) {
    const std::string commandAt = indexed(at, j);
    if (!list[j].is_object()) refuse(commandAt + " is not an object");
    CommandRecord command;
    command.label = textAt(list[j], commandAt, "label");
    const std::string stepsAt = place(commandAt, "steps");
    const Json& steps = arrayAt(list[j], commandAt, "steps");
    for (size_t k = 0; k < steps.size(); ++k) {
      if (!steps[k].is_string()) refuse(indexed(stepsAt, k) + " is not a text");
      command.steps.push_back(steps[k].get<std::string>());
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// A failed round trip's figures, from the words the export gives them in
// (roundTripFailureReason); nothing when the words are not those.
std::optional<RoundTripDifference> roundTripDifferenceIn(const std::string& status) {
  long long byte = 0, length = 0, expected = 0;
  // The skipped word (%*s) does not count as a conversion, so 3 means that all three figures were
  // read.
  if (std::sscanf(status.c_str(), "decompressed output differs from %*s at byte %lld (length %lld "
                                   "against %lld)",
                  &byte, &length, &expected) != 3)
    return std::nullopt;
  // The words count bytes from 1, the record from 0: "at byte 5 (length 10 against 12)" gives 4,
  // 10 and 12.
  return RoundTripDifference{byte - 1, length, expected};
}

// A run can fail in two ways, and they go to different places: a failed step is returned, while a
// failed round trip is stored in result.difference and nothing is returned. A null "failure" sets
// neither.
std::optional<StepFailure> readFailure(const Json& run, const std::string& at, RunResult& result) {
  const Json& value = member(run, at, "failure");
  if (value.is_null()) return std::nullopt;
  const std::string failureAt = place(at, "failure");
  if (!value.is_object()) refuse(failureAt + " is not an object or null");
  // A failed round trip has no step.
  if (const auto step = value.find("step"); step != value.end() && step->is_null()) {
    result.difference = roundTripDifferenceIn(textAt(value, failureAt, "status"));
    return std::nullopt;
  }
  StepFailure failure;
  // Steps are numbered from 1 in the export and from 0 in the record.
  failure.step = integerAt(value, failureAt, "step") - 1;
  failure.exitStatus = static_cast<int>(integerAt(value, failureAt, "exit_status"));
  failure.signal = static_cast<int>(integerAt(value, failureAt, "signal"));
  failure.notFound = booleanAt(value, failureAt, "not_found");
  // The export has no member of its own for a stopped step; only the opening word of the status
  // tells it from a killed one.
  failure.stopped = textAt(value, failureAt, "status").rfind("stopped", 0) == 0;
  return failure;
}

// The failure a step's status words (as stepFailureReason does): "exit status
// 2", "program not found (exit status 127)", "killed by signal 9 (Killed)",
// "stopped by signal 19 (Stopped (signal))".
StepFailure stepFailureIn(const std::string& status, int64_t index) {
  StepFailure failure;
  // The step's object holds no number, so its position in the list, from 0, is passed in.
  failure.step = index;
  int number = 0;
  // sscanf matches from the first character and the four openings differ, so at most one of these
  // tests can succeed. What follows the number is not looked at: "killed by signal 9 (Killed)"
  // gives signal 9.
  if (std::sscanf(status.c_str(), "exit status %d", &number) == 1) {
    failure.exitStatus = number;
  } else if (std::sscanf(status.c_str(), "program not found (exit status %d", &number) == 1) {
    failure.exitStatus = number;
    failure.notFound = true;
  } else if (std::sscanf(status.c_str(), "killed by signal %d", &number) == 1) {
    failure.signal = number;
  } else if (std::sscanf(status.c_str(), "stopped by signal %d", &number) == 1) {
    failure.signal = number;
    failure.stopped = true;
  } else {
    refuse("a step's \"status\" is \"" + status + "\", which is no step's outcome");
  }
  return failure;
}

// A run's or a step's CPU seconds, which an export written before CPU time
// was measured lacks: 0 then.
long double cpuSecondsAt(const Json& object, const std::string& at, const std::string& key) {
  // Only absence gives 0; a member that is there but is not a number is still refused.
  return object.contains(key) ? realAt(object, at, key) : 0;
}

// The run's steps as the export gives them ("steps"), none in an export
// written before steps were timed.
std::vector<StepFigures> readSteps(const Json& run, const std::string& at) {
  std::vector<StepFigures> steps;
  if (!run.contains("steps")) return steps;
  const std::string stepsAt = place(at, "steps");
  const Json& list = arrayAt(run, at, "steps");
  for (size_t k = 0; k < list.size(); ++k) {
    const std::string stepAt = indexed(stepsAt, k);
    if (!list[k].is_object()) refuse(stepAt + " is not an object");
    // Once "steps" is there, each step must have all its figures, CPU times included; the leniency
    // of cpuSecondsAt does not extend to them.
    StepFigures step;
    step.seconds = realAt(list[k], stepAt, "seconds");
    step.userSeconds = realAt(list[k], stepAt, "user_seconds");
    step.systemSeconds = realAt(list[k], stepAt, "system_seconds");
    step.peakMemoryBytes = integerAt(list[k], stepAt, "peak_memory_bytes");
    const std::string status = textAt(list[k], stepAt, "status");
    if (status != "ok") step.failure = stepFailureIn(status, static_cast<int64_t>(k));
    steps.push_back(std::move(step));
  }
  return steps;
}

// Takes the figures from the runs alone: the point's "summary" and "block_kb" follow from other
// members and are not read. `commandCount` is the length of the command list, which must therefore
// be read before any point.
ExportedPoint readPoint(const Json& point, const std::string& at, int64_t commandCount) {
  if (!point.is_object()) refuse(at + " is not an object");
  ExportedPoint p;
  p.blockBytes = integerAt(point, at, "block_bytes");
  p.command = integerAt(point, at, "command") - 1;
  // With 3 command lines, "command" 3 becomes index 2 and passes, while 4 becomes 3 and is
  // refused. The message adds the 1 back, to show the number as it stands in the file.
  if (p.command < 0 || p.command >= commandCount)
    refuse(place(at, "command") + " is " + std::to_string(p.command + 1) + ", not one of the " +
           std::to_string(commandCount) + " command lines");
  p.plotted = booleanAt(point, at, "plotted");
  const std::string runsAt = place(at, "runs");
  const Json& runs = arrayAt(point, at, "runs");
  // jsonExport leaves out a point that has no runs, so an empty list is refused rather than read
  // as a point without figures.
  if (runs.empty()) refuse(runsAt + " is empty");
  for (size_t k = 0; k < runs.size(); ++k) {
    const std::string runAt = indexed(runsAt, k);
    if (!runs[k].is_object()) refuse(runAt + " is not an object");
    RunResult run;
    // The run's own object does not repeat the block size and command, so they are copied from the
    // point.
    run.blockBytes = p.blockBytes;
    run.command = p.command;
    // The hexadecimal text gives back the exact long double; the decimal "seconds" beside it was
    // rounded to a double.
    run.seconds = hexAt(runs[k], runAt, "seconds_hex");
    // The export writes "ticks" for each run, whether reported or not. They are kept only when the
    // run reported its time, so that a count the export worked out is not taken for a reported
    // one.
    if (booleanAt(runs[k], runAt, "time_reported"))
      run.reportedTicks = integerAt(runs[k], runAt, "ticks");
    run.outputBytes = integerAt(runs[k], runAt, "output_bytes");
    run.peakMemoryBytes = integerAt(runs[k], runAt, "peak_memory_bytes");
    // The run is passed along as well, because a failed round trip is stored in its `difference`
    // and not returned.
    run.failure = readFailure(runs[k], runAt, run);
    // Null or a missing member leaves `verified` unset, which means not checked and is different
    // from false.
    if (const auto verified = runs[k].find("verified");
        verified != runs[k].end() && verified->is_boolean())
      run.verified = verified->get<bool>();
    run.userSeconds = cpuSecondsAt(runs[k], runAt, "user_seconds");
    run.systemSeconds = cpuSecondsAt(runs[k], runAt, "system_seconds");
    run.steps = readSteps(runs[k], runAt);
    p.runs.push_back(std::move(run));
  }
  return p;
}

SweepEnd readEnd(const Json& document) {
  const std::string name = textAt(document, "", "ended");
  // The names come from sweepEndName, as in the export, so both sides share one spelling. A new
  // way to end must be added to this list, or exports that name it are refused.
  for (SweepEnd end : {SweepEnd::range, SweepEnd::key, SweepEnd::window, SweepEnd::interrupt,
                       SweepEnd::signal, SweepEnd::error})
    if (sweepEndName(end) == name) return end;
  refuse("\"ended\" is \"" + name + "\", which is no way a sweep ends");
}

// The host name of the machine record ("machine": {"host_name": ...}), where
// the export has one.
std::optional<std::string> readHost(const Json& document) {
  const auto machine = document.find("machine");
  // The machine's facts are optional, so one that is missing or of the wrong type counts as not
  // known and does not refuse the document.
  if (machine == document.end() || !machine->is_object()) return std::nullopt;
  const auto host = machine->find("host_name");
  if (host == machine->end() || !host->is_string()) return std::nullopt;
  return host->get<std::string>();
}

// The machine record as far as the export has it; a fact it lacks stays out.
MachineRecord readMachine(const Json& document) {
  MachineRecord machine;
  const auto found = document.find("machine");
  if (found == document.end() || !found->is_object()) return machine;
  // Looks up a text fact, treating a value of another type like a missing one.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto value = found->find(key);
    if (value == found->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  machine.startedUtc = text("started_utc");
  machine.hostName = text("host_name");
  machine.kernel = text("kernel");
  machine.processorModel = text("processor_model");
  machine.frequencyGovernor = text("frequency_governor");
  if (const auto n = found->find("online_processors");
      n != found->end() && n->is_number_integer())
    machine.onlineProcessors = n->get<int64_t>();
  // The three averages are taken together or not at all: the type, the size and each element are
  // checked before any is read by index.
  if (const auto loads = found->find("load_averages");
      loads != found->end() && loads->is_array() && loads->size() == 3 &&
      std::all_of(loads->begin(), loads->end(), [](const Json& v) { return v.is_number(); }))
    machine.loadAverages = std::array<double, 3>{(*loads)[0].get<double>(),
                                                 (*loads)[1].get<double>(),
                                                 (*loads)[2].get<double>()};
  return machine;
}

ExportedBenchmark readDocument(const Json& document) {
  // The order of these first checks decides the message: a foreign document or one of a later
  // format is named as such, before a member it lacks can be reported.
  if (!document.is_object()) refuse("it is not a JSON export: not an object");
  const auto program = document.find("program");
  if (program == document.end() || *program != "torvane")
    refuse("it is not a JSON export of torvane (no \"program\": \"torvane\")");
  const auto format = document.find("format");
  if (format == document.end())
    refuse("it has no \"format\": it was written by a torvane older than the replot, and "
           "lacks the exact figures a chart is drawn from (run the benchmark again)");
  if (!format->is_number_integer() || *format < 1)
    refuse("its \"format\" is " + format->dump() + ", not a format number");
  // Earlier formats pass this check; a later one may have given a member another meaning, so it is
  // refused rather than misread.
  if (*format > kJsonFormat)
    refuse("it is of format " + format->dump() + ", later than the format " +
           std::to_string(kJsonFormat) + " this torvane reads");

  ExportedBenchmark benchmark;
  BenchmarkRecord& record = benchmark.record;
  record.version = textAt(document, "", "version");
  record.configurationName = textAt(document, "", "configuration");
  record.testInput = readTestInput(objectAt(document, "", "test_input"), "\"test_input\"");
  record.counterRate = hexAt(document, "", "counter_rate_hz_hex");
  if (!(record.counterRate > 0)) refuse("\"counter_rate_hz_hex\" is not above 0");
  // The member must be there, but null is allowed and leaves the amount of memory unset.
  const Json& available = member(document, "", "available_memory_bytes");
  if (!available.is_null()) record.availableMemoryBytes = integerAt(document, "", "available_memory_bytes");
  record.settings = readSettings(objectAt(document, "", "settings"), "\"settings\"");
  record.commands = readCommands(arrayAt(document, "", "commands"), "\"commands\"");
  record.runs = integerAt(document, "", "runs");
  record.warmup = integerAt(document, "", "warmup");
  // An export without this member keeps the value the record was constructed with.
  if (document.contains("min_time_seconds"))
    record.minTime = realAt(document, "", "min_time_seconds");

  const Json& results = arrayAt(document, "", "results");
  // The points go to benchmark.points, each with its own `plotted` mark; record.blocks is not
  // filled here. The command list has been read by now, and its size is the bound for each point's
  // command.
  for (size_t k = 0; k < results.size(); ++k)
    benchmark.points.push_back(readPoint(results[k], indexed("\"results\"", k),
                                         static_cast<int64_t>(record.commands.size())));

  record.ended = readEnd(document);
  // The export writes null here unless a signal ended the sweep, and integerAt would refuse null,
  // so the end must be known first.
  if (record.ended == SweepEnd::signal)
    record.endSignal = static_cast<int>(integerAt(document, "", "end_signal"));
  const Json& error = member(document, "", "error");
  // The member is required, but anything other than an object, such as the usual null, leaves the
  // error unset.
  if (error.is_object())
    record.error = ErrorRecord{static_cast<int>(integerAt(error, "\"error\"", "number")),
                               textAt(error, "\"error\"", "message")};
  benchmark.host = readHost(document);
  record.machine = readMachine(document);
  return benchmark;
}

}  // namespace

// A document that cannot be parsed or is refused does not throw to the caller: `problem` then
// holds the reason and `benchmark` is left as constructed.
ExportReading readJsonExport(std::string_view text) {
  ExportReading reading;
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 1: ..."
    std::string what = e.what();
    // The bracketed prefix is cut only when the message begins with it, so a "] " in a message of
    // another shape removes nothing.
    if (const size_t close = what.find("] "); what.rfind("[json.", 0) == 0 && close != what.npos)
      what.erase(0, close + 2);
    reading.problem = "it is not JSON (" + what + ")";
    return reading;
  }
  try {
    // The assignment happens only after the whole document has been read, so a refusal halfway
    // leaves no partial benchmark behind.
    reading.benchmark = readDocument(document);
  } catch (const Problem& problem) {
    reading.problem = problem.text;
  } catch (const Json::exception& e) {
    // A library error that the readers' own checks did not forestall becomes a problem too, with
    // the library's words.
    reading.problem = std::string("it cannot be read as an export (") + e.what() + ")";
  }
  return reading;
}

std::vector<std::string> testFileNames(const TestInputRecord& input) {
  const std::string directory = directoryPart(input.specification);
  std::vector<std::string> names;
  for (const TestFileRecord& file : input.files) {
    // compare cuts its range at the end of the name, so a name shorter than the directory simply
    // does not match. With the directory "data/", "data/sub/a.txt" becomes "sub/a.txt". A name
    // from elsewhere loses its own directory part instead.
    const bool inDirectory = file.name.compare(0, directory.size(), directory) == 0;
    names.push_back(inDirectory ? file.name.substr(directory.size())
                                : file.name.substr(directoryPart(file.name).size()));
  }
  return names;
}

}  // namespace torvane
