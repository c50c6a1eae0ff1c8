// The exports of one benchmark, written while it runs: each file is opened
// with its head before the first run, gets every point as it is measured,
// and gets its end and its name once the sweep is over. Nothing of a point
// is kept once it is written, so memory does not grow with the sweep.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "export/record.h"
#include "export/save.h"

namespace torvane {

class ExportStreams : public PointSink {
 public:
  // Why the export file `name` may not be written now ("" when it may);
  // `option` is "--export-json" or "--export-csv". Asked again just before
  // each export takes its name, since the file system may have changed
  // while the sweep ran.
  using Refusal = std::function<std::string(std::string_view option, const std::string& name)>;

  // Opens the exports that have a name (an empty name: that export is not
  // written), each with its head: JSON, then CSV. `description` is the
  // record without its runs. A failure throws FatalError and leaves no
  // temporary file.
  ExportStreams(Disk& disk, BenchmarkRecord description, const std::string& jsonName,
                const std::string& csvName, Refusal refusal = {});

  // The names of the exports asked for, JSON first.
  std::vector<std::string> names() const;

  // Writes the point to each export still open. An export whose write fails
  // is removed; once the others have the point, the first failure is thrown.
  void point(int64_t blockBytes, int64_t command, std::span<const RunResult> runs) override;
  // The same, said to the JSON export as not drawn ("plotted": false).
  void unplottedPoint(int64_t blockBytes, int64_t command,
                      std::span<const RunResult> runs) override;

  struct Outcome {
    std::string name;
    bool written = false;
    // Its failure in finish(); none for one that failed in point(), whose
    // failure was thrown there.
    std::optional<FatalError> failure;
  };

  // Ends each export still open with how the sweep ended and gives it its
  // name, each on its own: a failure of one is in its outcome, and the
  // others are written all the same. An export refused now is error 75 and
  // is removed. One outcome for each export asked for, JSON first.
  std::vector<Outcome> finish(SweepEnd ended, int endSignal,
                              const std::optional<ErrorRecord>& error);

 private:
  struct Stream {
    std::string option;
    std::string name;
    std::optional<ExportFile> file;
    bool anyPoint = false;
  };
  Disk& disk_;
  BenchmarkRecord description_;
  Refusal refusal_;
  Stream json_{"--export-json", "", std::nullopt};
  Stream csv_{"--export-csv", "", std::nullopt};

  void write(int64_t blockBytes, int64_t command, std::span<const RunResult> runs, bool plotted);
};

}  // namespace torvane
