#!/bin/sh
# Builds and runs perf/step_overhead.cpp against the libraries of a build
# directory: the time the harness adds around one step, against a bare
# posix_spawn plus wait4 of /bin/sh -c true. The goal is under 5%.
#
# usage: perf/step_overhead.sh BUILD_DIR [ROUNDS [RUNS_PER_ROUND]]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ROUNDS [RUNS_PER_ROUND]]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
cmake --build "$build" --target torvane_timing torvane_platform >/dev/null
${CXX:-c++} -std=c++20 -O2 -I"$here/../src" "$here/step_overhead.cpp" \
  "$build/libtorvane_timing.a" "$build/libtorvane_platform.a" \
  $(pkg-config --libs sdl2 2>/dev/null || true) -o "$build/step_overhead"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$build/step_overhead" "$@"
