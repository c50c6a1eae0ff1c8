#!/bin/sh
# The performance suite (`make bench`): builds the benchmark programs of
# perf/ in a build directory (the project's TORVANE_PERF option) and runs
# each one; every benchmark sets Torvane against a peer or a floor measured
# in the same run and prints the ratio, and the last lines gather every
# goal's verdict. docs/PERFORMANCE.md says what the ratios mean.
#
# The memory figure takes most of the time (xz and zstd, run after run): by
# default it gets few runs (about 15 minutes in all); BENCH_FULL=1 gives it
# the runs the published figures come from (about 35 minutes).
#
# BENCH_CPUS=LIST (as taskset -c takes it: 2-4, 0,3) runs the whole suite,
# builds included, on those processors alone; without it, on the processors
# the suite was started on. The first line says which.
#
# usage: perf/run-bench.sh BUILD_DIR        (BENCH_FULL=1 for the full runs)
set -eu
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
[ -x "$build/torvane" ] || { echo "$build/torvane is not built (make build)" >&2; exit 1; }
full=${BENCH_FULL:-0}
if [ -n "${BENCH_CPUS:-}" ]; then
  command -v taskset >/dev/null 2>&1 || { echo "BENCH_CPUS needs taskset (util-linux)" >&2; exit 1; }
  # Every process started from here on inherits the shell's processors.
  taskset -p -c "$BENCH_CPUS" $$ >/dev/null || { echo "BENCH_CPUS=$BENCH_CPUS: not a set of processors taskset can give" >&2; exit 1; }
fi
# The processors this suite may run on (its affinity, as sched_getaffinity
# gives it), and how many.
allowed=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
processors=$(nproc)

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 ||
    echo "note: $tool is missing (apt-get install hyperfine time); its column stays empty" >&2
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cmake -S "$here/.." -B "$build" -DTORVANE_PERF=ON >"$scratch/configure.txt"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target perf >/dev/null
log="$scratch/bench.log"
: >"$log"

# Every section's output goes to the terminal and to the log, whose verdicts
# the summary gathers.
section() {
  name=$1
  shift
  printf '\n== %s\n' "$name" | tee -a "$log"
}
show() { tee -a "$log"; }

echo "mode: $([ "$full" = 1 ] && echo full || echo quick); load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "on $processors processor$([ "$processors" = 1 ] || echo s) ($allowed) of the machine's $(getconf _NPROCESSORS_ONLN)" | show

section "Step overhead: a sweep's measured times against the spawn floor and hyperfine"
"$build/step_overhead" | grep -v -e '^Wait, estimating' -e '^CPU Clock' -e '^$' | show
# The step's cost depends on the processors it has: on many, most of them
# idle, a new process is placed on another one. The same benchmark again on
# one and on three of the suite's processors alone (the run above had all).
cpus=$(echo "$allowed" | tr ',' '\n' |
  awk -F- '{for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c}')
for count in 1 3; do
  [ "$processors" -gt "$count" ] && command -v taskset >/dev/null 2>&1 || continue
  some=$(echo "$cpus" | head -n "$count" | paste -sd, -)
  word=$([ "$count" = 1 ] && echo "one processor" || echo "$count processors")
  echo | show
  echo "on $word ($some) alone:" | show
  taskset -c "$some" "$build/step_overhead" 9 100 |
    grep -v -e '^Wait, estimating' -e '^CPU Clock' -e '^$' |
    sed "s/^goal:/goal, $word:/" | show
done
# What each part of a step's start costs, the program's own way of starting
# it against the floor, step by step: on all of the suite's processors and
# on one.
echo | show
echo "the start of a step, taken apart:" | show
"$build/step_paths" | grep -v -e '^Wait, estimating' -e '^CPU Clock' -e '^$' | show
if [ "$processors" -gt 1 ] && command -v taskset >/dev/null 2>&1; then
  echo "on one processor ($(echo "$cpus" | head -n 1)) alone:" | show
  taskset -c "$(echo "$cpus" | head -n 1)" "$build/step_paths" |
    grep -v -e '^Wait, estimating' -e '^CPU Clock' -e '^$' | show
fi

section "Memory figure: Torvane's recorded peak against /usr/bin/time -f %M"
# As a sweep meets it; then on one processor, where the kernel's count no
# longer depends on where the faults fell; then with the placement fixed too.
if [ "$full" = 1 ]; then runs="31 15 5"; else runs="5 3 1"; fi
set -- $runs
"$build/memory_figure" "$1" | show
cpu=$(echo "$allowed" | cut -d, -f1 | cut -d- -f1)
if command -v taskset >/dev/null 2>&1; then
  echo | show
  taskset -c "$cpu" "$build/memory_figure" "$2" | show
  if command -v setarch >/dev/null 2>&1; then
    echo | show
    taskset -c "$cpu" setarch "$(uname -m)" -R "$build/memory_figure" "$3" | show
  fi
fi

section "Preparation: cutting TORVANE.TST against head -c and cp"
"$build/preparation" | show

section "Round trip: comparing TORVANE.DEC with TORVANE.TST against cmp on one 256 MiB block"
"$build/round_trip_compare" 256 | show

section "Exports: the picture against a bare write of its 153,718 bytes; the JSON and CSV streamed, per run, against writing their bytes"
"$build/export_bench" | show

section "Resident size: Torvane's peak RSS against the number of points, exports on and off"
"$build/memory_growth" | show

section "Work files: a sweep among 20,000 other files, and a cut past the input's end"
"$build/work_file_costs" "$build/torvane" | show

section "Memory strip: a run with a strip of 48 rows against one without"
"$build/strip_cost" | show

section "Counter rate: the calibration against the kernel's figure for the counter"
"$build/clock_rate" | show

section "Window library: Torvane's peak RSS without a display, window build against a headless build"
# The same sources built with -DTORVANE_WINDOW=OFF beside the build, the
# program alone; then both run the same short sweep with no display, in turn.
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if grep -q 'Torvane live window (SDL2): ON' "$scratch/configure.txt"; then
  cmake -S "$here/.." -B "$build/headless" -DCMAKE_BUILD_TYPE="${type:-RelWithDebInfo}" \
    -DTORVANE_WINDOW=OFF >/dev/null
  cmake --build "$build/headless" -j "$(nproc 2>/dev/null || echo 2)" --target torvane >/dev/null
  (
    cd "$scratch"
    head -c 65536 /dev/urandom >rss.bin
    printf '%s\r\n' rss.bin 64 1 4 FileSize 4 100 0 true >rss.cfg
    for round in 1 2 3 4 5; do
      for kind in window headless; do
        if [ $kind = window ]; then program=$build/torvane; else program=$build/headless/torvane; fi
        env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -f "$kind %M" -o peak.txt \
          "$program" rss.cfg </dev/null >/dev/null 2>&1
        cat peak.txt
        rm -f graph*.bmp
      done
    done
  ) >"$scratch/peaks.txt"
  awk '
    function median(list, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    $1 == "window" {w[++nw] = $2} $1 == "headless" {h[++nh] = $2}
    END {
      a = median(w, nw); b = median(h, nh)
      printf "window build, no display:  %6d KiB peak RSS (median of %d)\n", a, nw
      printf "headless build:            %6d KiB peak RSS (median of %d)\n", b, nh
      printf "ratio: %.3f (goal: at most 1.05 of the headless build: %s)\n", a / b, a <= 1.05 * b ? "met" : "NOT met"
    }' "$scratch/peaks.txt" | show
else
  echo "this build has no window (TORVANE_WINDOW=OFF or no SDL2 headers): nothing to compare" | show
fi

section "Window drawing: the program with the live window on a private Xvfb beside a headless one"
if ! grep -q 'Torvane live window (SDL2): ON' "$scratch/configure.txt"; then
  echo "this build has no window (TORVANE_WINDOW=OFF or no SDL2 headers): nothing to compare" | show
elif ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is missing (apt-get install xvfb): nothing to compare" | show
else
  if [ "$full" = 1 ]; then rounds=15; else rounds=9; fi
  # The window's sweep and a headless one at once, each on half of the
  # suite's processors, so that both meet the same machine.
  (cd "$scratch" && "$build/window_cost" "$build/torvane" "$rounds") | show
  # The same with one processor each: the sweep, its steps and, for the
  # window's, the display server on one.
  if [ "$processors" -gt 2 ] && command -v taskset >/dev/null 2>&1; then
    two=$(echo "$cpus" | head -n 2 | paste -sd, -)
    echo | show
    echo "on one processor each ($two):" | show
    (cd "$scratch" && taskset -c "$two" "$build/window_cost" "$build/torvane" 7) |
      sed "s/^goal, window/goal, one processor each, window/" | show
  fi
fi

if [ -x "$build/harness_bench" ]; then
  section "The harness itself (Google Benchmark, microseconds)"
  "$build/harness_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | show
fi

section "A long sweep: Torvane's peak RSS and CPU time under /usr/bin/time -v"
blocks=1024
cd "$scratch"
head -c $((2 * 1024 * 1024)) /dev/urandom >small.bin
cp small.bin large.bin
truncate -s 2G large.bin  # sparse past its first 2 MiB
# One `true` step at each of 1024 block sizes over the whole input.
config() {  # NAME INPUT STEP_KB
  printf '%s\r\n' "$2" 1024 1 "$3" FileSize "$3" 100 48 true >"$1"
}
config small.cfg small.bin 2
config large.cfg large.bin 2048
timed() {  # LABEL COMMAND...: peak RSS in KiB and CPU seconds
  label=$1
  shift
  /usr/bin/time -v -o time.txt "$@" </dev/null >/dev/null 2>&1
  awk -v label="$label" -F': ' '
    /Maximum resident set size/ {rss = $2}
    /User time/ {user = $2}
    /System time/ {sys = $2}
    /Elapsed/ {wall = $2}
    END {printf "%s %d %.3f %s\n", label, rss, user + sys, wall}' time.txt
}
{
  # The small sweep with the default given (--runs 1), and with every run
  # kept and exported.
  timed runs1 "$build/torvane" --runs 1 small.cfg
  timed export "$build/torvane" --export-json runs.json --export-csv runs.csv small.cfg
  timed small "$build/torvane" small.cfg
  timed large "$build/torvane" large.cfg
  timed floor "$build/step_overhead" --loop "$blocks"
} >figures.txt
awk -v blocks="$blocks" '
  {rss[$1] = $2; cpu[$1] = $3; wall[$1] = $4}
  END {
    printf "%-44s %10s %10s %10s\n", "", "peak RSS", "CPU s", "wall"
    printf "%-44s %7d KiB %10.3f %10s\n", "torvane, 1024 x true, 2 MiB input", rss["small"], cpu["small"], wall["small"]
    printf "%-44s %7d KiB %10.3f %10s\n", "torvane, 1024 x true, 2 GiB input (sparse)", rss["large"], cpu["large"], wall["large"]
    printf "%-44s %7d KiB %10.3f %10s\n", "floor: 1024 x posix_spawn sh -c true", rss["floor"], cpu["floor"], wall["floor"]
    d = rss["large"] - rss["small"]
    printf "peak RSS, 2 GiB input less 2 MiB input: %d KiB (goal: within 1024 KiB: %s)\n", d, (d <= 1024 && d >= -1024) ? "met" : "NOT met"
    printf "CPU time, torvane / floor: %.3f (%.0f us of harness CPU a block size, calibration and chart included)\n", cpu["small"] / cpu["floor"], (cpu["small"] - cpu["floor"]) / blocks * 1e6
    printf "%-44s %7d KiB %10.3f %10s\n", "torvane --runs 1, the same sweep", rss["runs1"], cpu["runs1"], wall["runs1"]
    printf "%-44s %7d KiB %10.3f %10s\n", "torvane --export-json/--export-csv, the same", rss["export"], cpu["export"], wall["export"]
    printf "harness CPU a block size: plain %.0f us, --runs 1 %.0f us, both exports %.0f us\n", (cpu["small"] - cpu["floor"]) / blocks * 1e6, (cpu["runs1"] - cpu["floor"]) / blocks * 1e6, (cpu["export"] - cpu["floor"]) / blocks * 1e6
  }' figures.txt | show

printf '\n== Summary: every goal of this run, on processors %s (load average now %s)\n' "$allowed" "$(cut -d' ' -f1-3 /proc/loadavg)"
awk '/^== / {name = substr($0, 4); sub(/:.*/, "", name)} /goal/ {printf "%-22s %s\n", name, $0}' "$log"
