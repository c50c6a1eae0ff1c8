// The command line: options first, read once into one Options value before
// anything else runs, then the words that name the configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/disk.h"

namespace torvane {

struct FileSet;

inline constexpr int kUsageErrorStatus = 2;
// The largest N that --runs and --warmup take.
inline constexpr int64_t kMostRuns = 1000000000;
// The most SECONDS that --min-time takes: a day.
inline constexpr int64_t kMostMinTime = 86400;

struct Options {
  bool help = false;       // -h, --help
  bool version = false;    // -V, --version
  int64_t runs = 1;        // --runs N: measured runs of each command line at each block size
  int64_t warmup = 0;      // --warmup N: unmeasured runs before them
  long double minTime = 0;  // --min-time SECONDS: measured runs go on until they add up to it
  std::string exportJson;  // --export-json FILE, as written; empty when not given
  std::string exportCsv;   // --export-csv FILE
  // The tables and the picture for people to read and share.
  bool summary = false;        // --summary: the table of the largest block size after the closing lines
  std::string exportMarkdown;  // --export-markdown FILE
  std::string exportPng;       // --export-png FILE
  // --memory-scale SIZE: the bytes the memory strip's bottom stands for; 0
  // when not given (the available memory).
  int64_t memoryScaleBytes = 0;
  // The words after the options joined with single spaces: the command tail
  // that the configuration's name is taken from (configurationName).
  std::string commandTail;
  // --replot: the words after the options are JSON exports, one word each,
  // and the chart is drawn from them; nothing is run.
  bool replot = false;
  std::vector<std::string> replotFiles;  // the words, with --replot
  std::vector<std::string> tags;         // --tag NAME, once per export, in their order
};

struct ParsedOptions {
  Options options;
  std::string usageError;  // one line, without the program's name; empty when none
};

// Reads the options as GNU programs do (getopt_long, options first: the first
// word that is not an option ends them, as does "--"). "-h"/"--help" and
// "-V"/"--version" end the reading where they stand. Any other word starting
// with "-" before the name is a usage error, as is a bad value. Looks at no
// file.
ParsedOptions parseOptions(int argc, char* const argv[]);

// Whether a table or a picture for people is asked for: --summary,
// --export-markdown or --export-png, which take their figures from the
// export streams.
bool wantsReadable(const Options& options);

// The configuration file named by the command tail: the tail without its
// leading spaces, taken whole, or "TORVANE.CFG" when nothing is left.
std::string configurationName(const std::string& commandTail);

// What is wrong with writing an export to `file`: nothing (""), or one line
// saying why it may not be, for a file that is the configuration, one of the
// work files of the current directory, the program's standard output or
// error, not a regular file when it exists (a directory, FIFO or device, or
// a link to one), not writable, or in a directory that is missing or not
// writable. `option` names the option in the line.
std::string exportFileProblem(std::string_view option, const std::string& file,
                              const std::string& configurationName);

// Reads the command line and checks the export files: parseOptions, then
// exportFileProblem for each export file, and that no two are the same
// file. The checks are skipped for --help and --version.
ParsedOptions readCommandLine(int argc, char* const argv[]);

// The text with each control byte written as \n, \r, \t or \xHH, so that a
// usage error stays one line and nothing the user typed (or a file held)
// reaches the terminal as a control.
std::string controlsEscaped(std::string_view text);

// The bytes of a --memory-scale SIZE: a whole number and K, M or G (powers
// of 1024, either case), at least 1K and at most 1024G; nothing otherwise.
std::optional<int64_t> readMemorySize(std::string_view text);

// The export files asked for, with their options, in the order they are
// written: JSON, CSV, Markdown, PNG.
struct ExportFileOption {
  const char* option;
  const std::string* file;
};
std::vector<ExportFileOption> exportFileOptions(const Options& options);

// The line printed for a usage error: "torvane: ", the error, and
// " (see torvane --help)".
std::string usageErrorLine(const std::string& usageError);

// The --help text.
std::string_view helpText();


// What is wrong with writing an export to `file` once the test input is
// known: nothing (""), or that it is one of the test files.
std::string exportTestFileProblem(Disk& disk, const std::string& file, const FileSet& files);

// Error 75 when an export file is one of the test files, which the export
// would write over.
void refuseExportsOverTestFiles(Disk& disk, const Options& options, const FileSet& files,
                                Site where = Site::current());

}  // namespace torvane
