#!/bin/sh
# What moves gzip's memory figure: runs memory_figure on gzip alone while the
# kernel traces every change of a process's resident count (kmem:rss_stat,
# which carries the exact count) and every fork and exec, then tells for each
# gzip run which starter forked its shell, whether the shell's exec and
# gzip's moved to another processor after the kernel had copied their
# arguments, how many anonymous pages gzip held at the end, and how far the
# kernel's own total fell short of the exact count when it exited. The total
# is what wait4 and /usr/bin/time report: it takes each processor's count
# only in batches of max(32, 2 x processors) pages, so what is left on each
# processor is lost.
#
# Needs root and tracefs (mounted here if it is not). Not part of `make bench`.
#
# usage: perf/exec_moves.sh BUILD_DIR [RUNS]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${2:-20}
figure="$build/memory_figure"
[ -x "$figure" ] || { echo "$figure is not built (make bench builds it)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "$0: tracing the kernel needs root" >&2; exit 1; }

tracing=/sys/kernel/tracing
[ -e "$tracing/trace" ] || mount -t tracefs nodev "$tracing" ||
  { echo "$0: no tracefs at $tracing" >&2; exit 1; }
events="kmem/rss_stat sched/sched_process_fork sched/sched_process_exec sched/sched_process_exit"
trace=$(mktemp "${TMPDIR:-/tmp}/torvane-exec-moves-XXXXXX")
stop() {
  echo 0 >"$tracing/tracing_on"
  for e in $events; do echo 0 >"$tracing/events/$e/enable"; done
}
trap 'stop; rm -f "$trace"' EXIT
trap 'exit 130' INT TERM

echo 0 >"$tracing/tracing_on"
: >"$tracing/trace"
echo 131072 >"$tracing/buffer_size_kb"
for e in $events; do echo 1 >"$tracing/events/$e/enable"; done
echo 1 >"$tracing/tracing_on"
"$figure" "$runs" gzip
stop
cat "$tracing/trace" >"$trace"
grep -q 'entries-in-buffer/entries-written: \([0-9]*\)/\1 ' "$trace" ||
  echo "note: the trace buffer overflowed; the oldest runs are missing" >&2

batch=$(( $(getconf _NPROCESSORS_ONLN) * 2 ))
[ "$batch" -ge 32 ] || batch=32

awk -v batch="$batch" '
# TASK-PID [CPU] FLAGS TIMESTAMP: EVENT: FIELDS
match($0, /-[0-9]+ +\[[0-9]+\]/) {
  head = substr($0, RSTART + 1, RLENGTH - 1)
  gsub(/[\[\]]/, " ", head)
  split(head, h, " ")
  pid = h[1]; cpu = h[2] + 0
  rest = substr($0, RSTART + RLENGTH)
  sub(/^[^:]*: /, "", rest)          # flags and timestamp
  event = rest; sub(/:.*/, "", event)
  sub(/^[^:]*: /, "", rest)
  delete f
  n = split(rest, kv, " ")
  for (i = 1; i <= n; i++) if (split(kv[i], p, "=") == 2) f[p[1]] = p[2]
  if (event == "sched_process_fork") { forker[f["child_pid"]] = f["comm"]; parent[f["child_pid"]] = pid }
  else if (event == "sched_process_exec" && f["filename"] ~ /\/gzip$/) order[++runs] = pid
  else if (event == "sched_process_exit") gone[pid] = 1
  else if (event == "rss_stat" && !(pid in gone)) {
    # The new address space is the one its first uncurrent event names: the
    # arguments, copied in before the exec takes it on.
    if (f["curr"] == 0 && !(pid in mm)) { mm[pid] = f["mm_id"]; first[pid] = cpu }
    if (!(pid in mm) || f["mm_id"] != mm[pid]) next
    type = f["type"]; size = f["size"]; sub(/B$/, "", size); size /= 4096
    delta = size - last[pid, type]; last[pid, type] = size
    if (cpu != first[pid]) moved[pid] = 1
    left[pid, type, cpu] += delta
    if (left[pid, type, cpu] >= batch || left[pid, type, cpu] <= -batch) {
      total[pid, type] += left[pid, type, cpu]; left[pid, type, cpu] = 0
    }
  }
}
END {
  for (r = 1; r <= runs; r++) {
    g = order[r]
    s = forker[parent[g]]
    exact = last[g, "MM_FILEPAGES"] + last[g, "MM_ANONPAGES"]
    counted = total[g, "MM_FILEPAGES"] + total[g, "MM_ANONPAGES"]
    count[s]++; move[s] += (g in moved); short[s] += (exact - counted) * 4
    shellMove[s] += (parent[g] in moved)
    anon = last[g, "MM_ANONPAGES"]
    if (anon % batch == 0) whole[s]++
  }
  printf "%-16s %5s %14s %14s %22s %16s\n", "shell forked by", "runs", "shell exec", "gzip exec", "anon pages a multiple", "mean shortfall"
  printf "%-16s %5s %14s %14s %22s %16s\n", "", "", "moved", "moved", "of " batch, "(KiB)"
  for (s in count)
    printf "%-16s %5d %14d %14d %22d %16.0f\n", s, count[s], shellMove[s], move[s], whole[s], short[s] / count[s]
}' "$trace"
