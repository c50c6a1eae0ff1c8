#!/bin/sh
# The demo: builds a test input of a few MB from files that every Debian
# system has (text and programs mixed), runs demo.cfg on it, and leaves the
# chart there as graph1.bmp and graph1.png, with the summary table after the
# closing lines. The memory strip's bottom is 64 MB, so that the compressors'
# few MB to a few tens of MB can be told apart.
#
# usage: run-demo.sh [TORVANE [DIRECTORY]]
#   TORVANE    the program to run; by default the one installed with this
#              script, else torvane on PATH
#   DIRECTORY  a new directory for the demo; by default a new torvane-demo/
#              under the current directory (torvane-demo-2/ and on when that
#              is taken)
# Nothing outside the demo's directory is written or removed.
set -eu

fail() {
  echo "run-demo.sh: $*" >&2
  exit 1
}
[ $# -le 2 ] || { echo "usage: $0 [TORVANE [DIRECTORY]]" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
config="$here/../demo.cfg"
[ -r "$config" ] || fail "no demo.cfg beside $here"

if [ $# -ge 1 ]; then
  torvane=$1
elif [ -x "$here/../../../../../bin/torvane" ]; then  # PREFIX/share/doc/torvane/examples/demo
  torvane="$here/../../../../../bin/torvane"
else
  torvane=$(command -v torvane) || fail "no torvane on PATH: name it, as in $0 PATH/TO/torvane"
fi
[ -x "$torvane" ] && [ -f "$torvane" ] || fail "$torvane is not a program (build it first: make)"
bin=$(cd "$(dirname "$torvane")" && pwd)
torvane="$bin/$(basename "$torvane")"

if [ $# -eq 2 ]; then
  demo=$2
  [ ! -e "$demo" ] || fail "$demo is there already: name a new directory"
  mkdir -p "$demo" || fail "cannot make $demo"
else
  case "$(pwd)/" in
    "$bin"/*) fail "it does not write beside the program: run it from another directory" ;;
  esac
  demo=torvane-demo
  n=1
  while [ -e "$demo" ]; do
    n=$((n + 1))
    [ "$n" -le 999 ] || fail "torvane-demo to torvane-demo-999 are all taken here"
    demo=torvane-demo-$n
  done
  mkdir "$demo" || fail "cannot make $(pwd)/$demo"
fi
cd "$demo"
demo=$(pwd)
mkdir input

# Copies a source into the input, at most LIMIT bytes of it; a source this
# system lacks is left out.
add() {
  name=$1 limit=$2
  shift 2
  for source in "$@"; do
    [ -r "$source" ] || { echo "(no $source here: left out of the demo input)"; return 0; }
  done
  cat "$@" | head -c "$limit" >"input/$name"
}

# The file names set the order in which the mask joins them: text and
# programs alternate, so the curves change their slope at each boundary.
add 1-licenses.txt 1048576 /usr/share/common-licenses/*
add 2-bash 1048576 /bin/bash
add 3-services.txt 262144 /etc/services
add 4-dpkg-status.txt 786432 /var/lib/dpkg/status
add 5-ls 262144 /bin/ls
if [ -r /usr/share/dict/words ]; then
  add 6-words.txt 524288 /usr/share/dict/words
fi

cp "$config" demo.cfg
echo "Demo input in $demo/input:"
ls -l input | sed 1d
echo

# No keyboard: standard input is not a terminal, so the closing wait for a
# key returns at once. A command line whose compressor is missing is listed
# as failing, and the demo goes on (status 3 says so).
status=0
"$torvane" --summary --export-png graph1.png --memory-scale 64M demo.cfg </dev/null || status=$?
case $status in
  0 | 3) ;;
  *) fail "torvane ended with status $status" ;;
esac
[ -f graph1.bmp ] || fail "the run left no graph1.bmp in $demo"
[ -f graph1.png ] || fail "the run left no graph1.png in $demo"
echo
echo "Chart: $demo/graph1.bmp"
echo "Chart as PNG: $demo/graph1.png"
