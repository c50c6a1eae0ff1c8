#!/bin/sh
# Builds and runs perf/step_overhead.cpp in a build directory (the
# project's TORVANE_PERF option): the time the harness adds around one step, against a bare
# posix_spawn plus wait4 of /bin/sh -c true. The goal is under 5%.
#
# usage: perf/step_overhead.sh BUILD_DIR [ROUNDS [RUNS_PER_ROUND]]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ROUNDS [RUNS_PER_ROUND]]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
cmake -S "$here/.." -B "$build" -DTORVANE_PERF=ON >/dev/null
cmake --build "$build" --target step_overhead >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$build/step_overhead" "$@"
