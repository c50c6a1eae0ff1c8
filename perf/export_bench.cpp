// Saving the picture: exportScreen (choosing the name, packing the rows,
// painting each one grey, writing under a temporary name and putting it in
// place) against the floor of a bare open, one write of the file's 153,718
// bytes, and close, in the same directory. The two alternate, and the
// medians are compared. Goal: the export within 3 times the floor.
//
// Then the streamed exports (ExportStreams, as a sweep writes them): a sweep
// of 100,000 runs, one a point, written to the JSON and to the CSV export,
// against two floors that write the same bytes to a new file: one write(2)
// of each point's text as it comes (what a stream that keeps nothing back
// must do; the floor the goal is set against), and the same bytes gathered
// in a 64 KiB buffer, written when it fills. Each round takes every kind in
// turn; the per-run cost is the median of the rounds. Goal: within 3 times
// the one-write-a-point floor.
//
// usage: export_bench [ROUNDS [STREAM_ROUNDS]]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "export/bmp.h"
#include "export/csv.h"
#include "export/json.h"
#include "export/stream.h"
#include "perf_support.h"
#include "raster/frame_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A chart-like screen: a dark grey background, a grid, a few curves.
void drawChart(torvane::FrameBuffer& screen) {
  screen.fillRect(0, 0, 639, 479, 8);
  for (int x = 40; x < 640; x += 40) screen.line(x, 0, x, 479, 0);
  for (int y = 30; y < 480; y += 30) screen.line(0, y, 639, y, 0);
  for (int c = 0; c < 7; ++c)
    for (int x = 0; x < 600; x += 5) screen.line(x, 470 - x / (c + 1), x + 5, 470 - (x + 5) / (c + 1), 9 + c);
}

constexpr int kRuns = 100000;

// The sweep's description: one command line of two steps, runs of 1.
torvane::BenchmarkRecord description() {
  torvane::BenchmarkRecord record;
  record.version = "bench";
  record.configurationName = "stream.cfg";
  record.testInput.specification = "TORVANE.TST";
  record.testInput.files = {{"TORVANE.TST", 1 << 20, 0}};
  record.testInput.totalLength = 1 << 20;
  record.counterRate = 2994366000.0L;
  record.commands = {{"gzip -1", {"gzip -1 -c TORVANE.TST >TORVANE.OUT", "true"}}};
  return record;
}

// Run i of the sweep: one point, its block size growing by 1 KiB.
torvane::RunResult run(int i) {
  torvane::RunResult r;
  r.blockBytes = 1024LL * (i + 1);
  r.seconds = 2.0e6L + 7919.0L * (i % 1000) + i;
  r.outputBytes = 1000 + i / 3;
  r.peakMemoryBytes = 3 * 1024 * 1024 + 4096 * (i % 17);
  return r;
}

// Streams the whole sweep to one export; microseconds.
double stream(torvane::Disk& disk, bool json) {
  const Clock::time_point start = Clock::now();
  torvane::ExportStreams streams(disk, description(), json ? "runs.json" : "",
                                 json ? "" : "runs.csv");
  for (int i = 0; i < kRuns; ++i) {
    const torvane::RunResult r = run(i);
    streams.point(r.blockBytes, 0, std::span(&r, 1));
  }
  streams.finish(torvane::SweepEnd::range, 0, std::nullopt);
  const double micros = microsSince(start);
  unlink(json ? "runs.json" : "runs.csv");
  return micros;
}

// The export's bytes as the stream writes them: the head, each point, the
// tail.
std::vector<std::string> pieces(bool json) {
  const torvane::BenchmarkRecord record = description();
  std::vector<std::string> out;
  out.push_back(json ? torvane::jsonHead(record) : std::string(torvane::kCsvHeader) + "\r\n");
  for (int i = 0; i < kRuns; ++i) {
    const torvane::RunResult r = run(i);
    out.push_back(json ? torvane::jsonPoint(r.blockBytes, 0, std::span(&r, 1), record.counterRate, i == 0)
                       : torvane::csvRows(r.blockBytes, 0, record.commands[0].label, std::span(&r, 1),
                                          record.counterRate));
  }
  if (json) out.push_back(torvane::jsonTail(record, true));
  return out;
}

// Writes the pieces to a new file, one write each or gathered in 64 KiB;
// microseconds.
double bareWrite(const std::vector<std::string>& text, bool buffered) {
  const Clock::time_point start = Clock::now();
  const int fd = open("floor.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  std::string buffer;
  const auto put = [&](const std::string& bytes) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  };
  for (const std::string& piece : text) {
    if (!buffered) {
      put(piece);
      continue;
    }
    buffer += piece;
    if (buffer.size() >= 65536) put(std::exchange(buffer, std::string()));
  }
  if (!buffer.empty()) put(buffer);
  close(fd);
  const double micros = microsSince(start);
  unlink("floor.txt");
  return micros;
}

size_t totalSize(const std::vector<std::string>& text) {
  size_t n = 0;
  for (const std::string& piece : text) n += piece.size();
  return n;
}

void streamedExports(torvane::Disk& disk, int rounds) {
  for (const bool json : {true, false}) {
    const std::vector<std::string> text = pieces(json);
    std::vector<double> ours, each, buffered;
    for (int i = 0; i < rounds + 1; ++i) {  // the first warms up
      const double a = stream(disk, json), b = bareWrite(text, false), c = bareWrite(text, true);
      if (i == 0) continue;
      ours.push_back(a / kRuns);
      each.push_back(b / kRuns);
      buffered.push_back(c / kRuns);
    }
    const double a = perf::median(ours), b = perf::median(each), c = perf::median(buffered);
    const char* kind = json ? "JSON" : "CSV";
    std::printf("\n%s export streamed, %d runs (%zu bytes), median of %d rounds, per run:\n", kind,
                kRuns, totalSize(text), rounds);
    std::printf("  ExportStreams (text made and written as each run is measured): %7.3f us\n", a);
    std::printf("  floor: the same bytes, one write(2) a run:                      %7.3f us\n", b);
    std::printf("  the same bytes gathered in 64 KiB, one write(2) a buffer:       %7.3f us\n", c);
    std::printf("%s export / one-write-a-run floor: %.2f (goal: within 3: %s); / buffered: %.2f\n", kind,
                a / b, a <= 3 * b ? "met" : "NOT met", a / c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 201;
  const int streamRounds = argc > 2 ? std::atoi(argv[2]) : 5;
  torvane::testing::ScopedTempDir scratch;
  torvane::SystemDisk disk;
  torvane::FrameBuffer chart, screen;
  drawChart(chart);
  const std::vector<uint8_t> bytes = torvane::encodeScreen(chart);

  std::vector<double> ours, floor;
  for (int i = 0; i < rounds + 10; ++i) {  // the first 10 warm up
    screen = chart;
    Clock::time_point start = Clock::now();
    torvane::exportScreen(disk, screen);
    const double exportMicros = microsSince(start);
    unlink("graph1.bmp");

    start = Clock::now();
    const int fd = open("floor.bmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
    const double floorMicros = microsSince(start);
    unlink("floor.bmp");
    if (i >= 10) {
      ours.push_back(exportMicros);
      floor.push_back(floorMicros);
    }
  }
  const double a = perf::median(ours), b = perf::median(floor);
  std::printf("picture export (exportScreen), median of %d:       %8.1f us\n", rounds, a);
  std::printf("floor: open, write 153,718 bytes, close, median:  %8.1f us\n", b);
  std::printf("export / floor: %.2f (goal: within 3: %s)\n", a / b, a <= 3 * b ? "met" : "NOT met");
  streamedExports(disk, streamRounds);
  return 0;
}
