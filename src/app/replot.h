// The replot: a chart drawn again from JSON exports, without running
// anything (no calibration, no work files, no shell). One export gives the
// picture of the run that wrote it; several of the same test input give one
// chart with every export's command lines, each label tagged by its export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "export/json_read.h"
#include "testinput/file_set.h"

namespace torvane {

class Disk;
struct Options;
struct Platform;

// One export as the command line names it, read.
struct ReplotSource {
  std::string fileName;
  ExportedBenchmark benchmark;
};

// What the chart is drawn from: the first export's settings, test input and
// counter rate draw the frame; the command table holds every export's
// command lines in the order given.
struct ReplotChart {
  Settings settings;
  FileSet files;
  int64_t inputSize = 0;
  long double counterRate = 0;  // the header's "Freq:"; each export's points use its own
  int64_t memBaseline = 0;      // 4-byte units: the largest available memory of the exports
  CommandTable table;
  std::vector<ReplotSource> sources;
  std::vector<int64_t> firstCommand;  // the table index of each source's first command line
};

// The tag of each export's labels when there are several: `tags` when given
// (one for each), else the host names when the exports have them and they
// differ, else each file name without its directory and extension.
std::vector<std::string> replotTags(const std::vector<ReplotSource>& sources,
                                    const std::vector<std::string>& tags);

// Puts the read exports together into `chart`. Returns a usage error's text
// (naming the export and the difference) for exports of another test input
// than the first, or for more command lines than one chart has colours and
// legend rows for; "" when they fit.
std::string mergeExports(std::vector<ReplotSource> sources, const std::vector<std::string>& tags,
                         ReplotChart& chart);

// Reads options.replotFiles from `disk` and merges them (mergeExports).
// Returns a usage error's text for a file that cannot be read or is no
// export of a format this program reads; "" when `chart` is ready.
std::string loadReplot(Disk& disk, const Options& options, ReplotChart& chart);

// Draws the chart, saves it as a run does (graphN.bmp, and the exports
// asked for), shows the closing lines and waits for a key under the same
// conditions as a run. Returns the exit status.
int replotTorvane(const Options& options, const ReplotChart& chart, Platform& platform);

}  // namespace torvane
