#!/bin/sh
# The demo: builds a test input of a few MB from files that every Debian
# system has (text and programs mixed), runs examples/demo.cfg on it in
# BUILD_DIR/demo, and leaves the chart there as graph1.bmp (and graph1.png
# when an image converter is installed).
#
# usage: run-demo.sh BUILD_DIR
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
torvane="$build/torvane"
if [ ! -x "$torvane" ]; then
  echo "$0: $torvane is not built (run make first)" >&2
  exit 1
fi

demo="$build/demo"
mkdir -p "$demo"
cd "$demo"
rm -rf input
rm -f graph*.bmp graph*.png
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

cp "$here/../demo.cfg" demo.cfg
echo "Demo input in $demo/input:"
ls -l input | sed 1d
echo

# No keyboard: standard input is not a terminal, so the closing wait for a
# key returns at once.
"$torvane" demo.cfg </dev/null

if [ ! -f graph1.bmp ]; then
  echo "$0: the run left no graph1.bmp in $demo" >&2
  exit 1
fi
echo
echo "Chart: $demo/graph1.bmp"
if command -v magick >/dev/null 2>&1; then
  magick graph1.bmp graph1.png && echo "Chart as PNG: $demo/graph1.png"
elif command -v convert >/dev/null 2>&1; then
  convert graph1.bmp graph1.png && echo "Chart as PNG: $demo/graph1.png"
elif command -v bmptopnm >/dev/null 2>&1 && command -v pnmtopng >/dev/null 2>&1; then
  bmptopnm graph1.bmp | pnmtopng >graph1.png && echo "Chart as PNG: $demo/graph1.png"
else
  echo "(no image converter found: install imagemagick or netpbm for a PNG)"
fi
