#!/bin/sh
# Runs every libFuzzer target of a build for a bounded time, each in a scratch
# directory of its own, starting from its seed inputs (tests/fuzz/NAME_seeds)
# when it has some. Fails when any of them finds a crash, a leak, a timeout or
# runs out of memory; the log and the input that did it are then kept.
#
# usage: tools/run-fuzzers.sh BUILD_DIR SECONDS
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)

found=0
status=0
for fuzzer in "$build"/*_fuzz; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  found=1
  name=$(basename "$fuzzer")
  work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-$name-XXXXXX")
  mkdir "$work/corpus"
  seeds="$source_dir/tests/fuzz/${name%_fuzz}_seeds"
  if [ -d "$seeds" ]; then
    cp "$seeds"/* "$work/corpus/"
  fi
  echo "== $name, $seconds s"
  if (cd "$work" && "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "$work/corpus") >"$work/log" 2>&1; then
    grep -E '^#[0-9]+.*(DONE|pulse)' "$work/log" | tail -n 1 || true
    rm -rf "$work"
  else
    echo "$name found a problem; its log and inputs are in $work" >&2
    tail -n 40 "$work/log" >&2
    status=1
  fi
done

if [ "$found" = 0 ]; then
  echo "no fuzzers (*_fuzz) in $build" >&2
  exit 1
fi
exit "$status"
