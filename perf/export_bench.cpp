// Saving the picture: exportScreen (choosing the name, packing the rows,
// painting each one grey, writing under a temporary name and putting it in
// place) against the floor of a bare open, one write of the file's 153,718
// bytes, and close, in the same directory. The two alternate, and the
// medians are compared. Goal: the export within 3 times the floor.
//
// usage: export_bench [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "export/bmp.h"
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 201;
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
  return 0;
}
