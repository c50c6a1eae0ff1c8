// Preparing TORVANE.TST: the sweep's copyPrefix against `head -c N` (the
// tool a user would cut a prefix with) for every block size of a sweep, and
// against `cp` for the whole input. The input is hot in the page cache, so
// this is the cost of the copying itself.
//
// usage: preparation [INPUT_MIB [STEP_MIB]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "perf_support.h"
#include "platform/files.h"

namespace {

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t inputMiB = argc > 1 ? std::atoll(argv[1]) : 256;
  const int64_t stepMiB = argc > 2 ? std::atoll(argv[2]) : 16;
  const int64_t MiB = 1 << 20;
  torvane::testing::ScopedTempDir scratch;
  {
    const std::string piece = perf::textLike(static_cast<size_t>(MiB));
    std::FILE* f = std::fopen("input.bin", "wb");
    for (int64_t i = 0; i < inputMiB; ++i) std::fwrite(piece.data(), 1, piece.size(), f);
    std::fclose(f);
  }
  perf::spawnAndWait({"cat", "input.bin"}, "/dev/null");  // into the page cache
  perf::spawnAndWait({"sync"});

  double ours = 0, head = 0, bytes = 0;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass warms up
    ours = head = bytes = 0;
    for (int64_t n = stepMiB * MiB; n <= inputMiB * MiB; n += stepMiB * MiB) {
      ours += seconds([&] { torvane::copyPrefix("input.bin", "TORVANE.TST", n); });
      head += seconds([&] {
        perf::spawnAndWait({"head", "-c", std::to_string(n), "input.bin"}, "TORVANE.TST");
      });
      bytes += static_cast<double>(n);
    }
  }
  double whole = 1e30, cp = 1e30;
  for (int i = 0; i < 3; ++i) {
    whole = std::min(whole, seconds([&] {
                       torvane::copyPrefix("input.bin", "TORVANE.TST", inputMiB * MiB);
                     }));
    cp = std::min(cp, seconds([&] { perf::spawnAndWait({"cp", "input.bin", "TORVANE.TST"}); }));
  }
  const double total = static_cast<double>(inputMiB * MiB);
  std::printf("sweep of %lld MiB in %lld MiB steps (%.0f MiB cut in all):\n",
              static_cast<long long>(inputMiB), static_cast<long long>(stepMiB), bytes / MiB);
  std::printf("  copyPrefix   %8.0f MiB/s  %7.3f s\n", bytes / MiB / ours, ours);
  std::printf("  head -c      %8.0f MiB/s  %7.3f s\n", bytes / MiB / head, head);
  std::printf("  copyPrefix time / head -c time: %.3f (goal: at most 1.2: %s)\n", ours / head,
              ours / head <= 1.2 ? "met" : "NOT met");
  std::printf("whole input of %lld MiB (best of 3):\n", static_cast<long long>(inputMiB));
  std::printf("  copyPrefix   %8.0f MiB/s  %7.3f s\n", total / MiB / whole, whole);
  std::printf("  cp           %8.0f MiB/s  %7.3f s\n", total / MiB / cp, cp);
  std::printf("  copyPrefix time / cp time: %.3f\n", whole / cp);
  return 0;
}
