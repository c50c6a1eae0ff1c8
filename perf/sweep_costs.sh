#!/bin/sh
# Two costs of the sweep itself, measured with the real program:
#  1. preparing TORVANE.TST: a sweep of `true` over a 1 GiB input in 64 MiB
#     steps against `head -c` writing the same sizes (the goal: at most 1.2 x);
#  2. the program's own peak memory with a 2 GiB input against a 2 MiB one
#     (the goal: within 1 MiB).
# Needs about 4 GiB of disk in the temporary directory.
#
# usage: perf/sweep_costs.sh BUILD_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

config() {  # config NAME INPUT STEP_KB
  printf '%s\r\n' "$2" 65536 1 "$3" FileSize "$3" 100 0 true >"$1"
}
seconds() { date +%s.%N; }

head -c 1073741824 /dev/urandom >big.bin
config prep.cfg big.bin 65536

# The calibration's two seconds are not preparation: a run of the same sweep
# on a 64 MiB input (its first block size only) takes them out, so the
# difference is the preparing of the block sizes 128 MiB to 1 GiB (and 15
# runs of `true`), which head -c then writes too.
head -c 67108864 big.bin >small.bin
config one.cfg small.bin 65536
t0=$(seconds); "$build/torvane" one.cfg </dev/null >/dev/null; t1=$(seconds)
"$build/torvane" prep.cfg </dev/null >/dev/null; t2=$(seconds)
k=2
while [ $k -le 16 ]; do
  head -c $((k * 67108864)) big.bin >HEAD.TST
  k=$((k + 1))
done
t3=$(seconds)
rm -f HEAD.TST graph*.bmp small.bin
awk -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" 'BEGIN {
  prep = (t2 - t1) - (t1 - t0); head = t3 - t2
  printf "preparing 15 block sizes, 128 MiB to 1 GiB: torvane %.2f s, head -c %.2f s, ratio %.2f\n", prep, head, prep / head
}'

# Peak memory: one block size of 1 MiB (the range ends at 1024 KB) on inputs
# of 2 MiB and 2 GiB.
head -c 2097152 big.bin >two-mib.bin
cat big.bin big.bin >two-gib.bin
rm big.bin
printf '%s\r\n' two-gib.bin 65536 1 1024 1024 1024 100 0 true >mem-big.cfg
printf '%s\r\n' two-mib.bin 65536 1 1024 1024 1024 100 0 true >mem-small.cfg
small=$(/usr/bin/time -f %M "$build/torvane" mem-small.cfg </dev/null 2>&1 >/dev/null | tail -1)
big=$(/usr/bin/time -f %M "$build/torvane" mem-big.cfg </dev/null 2>&1 >/dev/null | tail -1)
echo "peak resident size: 2 MiB input ${small} KiB, 2 GiB input ${big} KiB, difference $((big - small)) KiB"
