// The round-trip check: compareWorkFile on two files of one 256 MiB block
// size, against `cmp` on the same two, and against the floor of reading both
// files once in the same blocks without comparing. Both files are hot in the
// page cache, so this is the cost of the reading and comparing itself; a
// difference at the first byte shows that the comparison stops there.
//
// usage: round_trip_compare [MIB]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "perf_support.h"
#include "platform/file_compare.h"

namespace {

double bestOf(int rounds, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Reads the file to its end in 1 MiB blocks, as the comparison reads it.
void readThrough(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) std::abort();
  const std::unique_ptr<char[]> block(new char[1 << 20]);
  while (::read(fd, block.get(), 1 << 20) > 0) {
  }
  ::close(fd);
}

void writeBlocks(const char* path, const std::string& piece, int64_t count) {
  std::FILE* f = std::fopen(path, "wb");
  for (int64_t i = 0; i < count; ++i) std::fwrite(piece.data(), 1, piece.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const int64_t MiB = 1 << 20;
  torvane::testing::ScopedTempDir scratch;
  const std::string piece = perf::textLike(static_cast<size_t>(MiB));
  writeBlocks("TORVANE.TST", piece, mib);
  writeBlocks("TORVANE.DEC", piece, mib);
  perf::spawnAndWait({"cat", "TORVANE.TST", "TORVANE.DEC"}, "/dev/null");  // into the page cache

  bool same = true;
  const double ours = bestOf(5, [&] {
    same = !torvane::compareWorkFile("TORVANE.DEC", "TORVANE.TST")->difference;
  });
  int cmpStatus = 0;
  const double cmp = bestOf(5, [&] { cmpStatus = perf::spawnAndWait({"cmp", "TORVANE.DEC", "TORVANE.TST"}); });
  const double floor = bestOf(5, [&] {
    readThrough("TORVANE.DEC");
    readThrough("TORVANE.TST");
  });
  if (!same || cmpStatus != 0) {
    std::printf("the two files were not found the same (ours %d, cmp status %d)\n", same, cmpStatus);
    return 1;
  }

  // The first byte differs: nothing past the first block is read.
  {
    const int fd = ::open("TORVANE.DEC", O_WRONLY);
    const char changed = static_cast<char>(piece[0] ^ 1);
    if (fd < 0 || ::pwrite(fd, &changed, 1, 0) != 1) std::abort();
    ::close(fd);
  }
  int64_t offset = -1;
  const double early = bestOf(5, [&] {
    offset = torvane::compareWorkFile("TORVANE.DEC", "TORVANE.TST")->difference->offset;
  });

  const double bytes = 2.0 * static_cast<double>(mib * MiB);
  std::printf("two files of %lld MiB, the same (best of 5, page cache hot):\n",
              static_cast<long long>(mib));
  std::printf("  compareWorkFile          %8.0f MiB/s  %7.3f s\n", bytes / MiB / ours, ours);
  std::printf("  cmp                      %8.0f MiB/s  %7.3f s\n", bytes / MiB / cmp, cmp);
  std::printf("  reading both, no compare %8.0f MiB/s  %7.3f s\n", bytes / MiB / floor, floor);
  std::printf("  compareWorkFile time / cmp time: %.3f (goal: at most 1.0: %s)\n", ours / cmp,
              ours <= cmp ? "met" : "NOT met");
  std::printf("  compareWorkFile time / reading both once: %.3f (goal: at most 1.5: %s)\n",
              ours / floor, ours <= 1.5 * floor ? "met" : "NOT met");
  std::printf("first byte different: found at byte %lld in %.6f s (goal: under 10 ms: %s)\n",
              static_cast<long long>(offset + 1), early, early < 0.01 ? "met" : "NOT met");
  return 0;
}
