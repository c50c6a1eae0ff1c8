#!/bin/sh
# What `make demo` and `make test` need, looked for cheaply (a program on
# PATH, a header file), so that a machine that has it all pays nothing.
# What is missing is installed when we run as root and apt-get is there (one
# `apt-get update`, one `apt-get install`, said in one line); otherwise one
# line names it with the `sudo apt-get install ...` that would bring it. A
# missing required part then ends with status 1; without an optional one the
# build and the tests go on without what needs it (the live window and its
# tests, the picture-reader test), and the tests that need it are skipped
# with the reason.
#
# usage: tools/setup-deps.sh demo|test
set -u
case ${1-} in
  demo | test) target=$1 ;;
  *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac

program() { command -v "$1" >/dev/null 2>&1; }
header() {
  for dir in /usr/include /usr/local/include; do
    [ -f "$dir/$1" ] && return 0
  done
  return 1
}
# A picture reader for the picture-reader test: ImageMagick (a `convert`
# that is not ImageMagick does not count) or Python's Pillow.
picture_reader() {
  magick -version 2>/dev/null | grep -q ImageMagick ||
    /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick ||
    python3 -c 'import PIL.Image' 2>/dev/null
}

# need LEVEL PACKAGE WHAT CHECK...: notes PACKAGE when CHECK fails.
need() {
  level=$1 package=$2 what=$3
  shift 3
  "$@" && return 0
  packages="$packages $package"
  if [ "$level" = required ]; then
    required="$required${required:+, }$what"
  else
    optional="$optional${optional:+, }$what"
  fi
}

look() {
  packages='' required='' optional=''
  need required build-essential "a C++ compiler" program "${CXX:-c++}"
  need required cmake cmake program cmake
  need required libgtest-dev GoogleTest header gtest/gtest.h
  need required nlohmann-json3-dev nlohmann-json header nlohmann/json.hpp
  need required libpng-dev libpng header png.h
  need required python3 python3 program python3
  need optional libsdl2-dev "SDL2 (the live window)" header SDL2/SDL.h
  if [ "$target" = test ]; then
    compressors=required
  else
    # The demo goes on without one: its command lines are listed as failing.
    compressors=optional
  fi
  need $compressors gzip gzip program gzip
  need $compressors bzip2 bzip2 program bzip2
  need $compressors xz-utils xz program xz
  need $compressors zstd zstd program zstd
  need $compressors lz4 lz4 program lz4
  if [ "$target" = test ]; then
    need required tmux tmux program tmux
    need optional libx11-dev "the X11 headers (window tests)" header X11/Xlib.h
    need optional xvfb "Xvfb (window tests)" program Xvfb
    need optional xdotool "xdotool (window tests)" program xdotool
    need optional imagemagick "ImageMagick or Pillow (picture-reader test)" picture_reader
    need optional time "GNU time (memory-figure test)" test -x /usr/bin/time
  fi
}

look
[ -z "$packages" ] && exit 0

if [ "$(id -u)" = 0 ] && program apt-get; then
  echo "make $target: installing$packages (apt-get update; apt-get install)"
  log=$(mktemp "${TMPDIR:-/tmp}/torvane-setup-XXXXXX")
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >"$log" 2>&1 || true
  # shellcheck disable=SC2086 # one word a package
  if ! apt-get install -y -qq --no-install-recommends $packages >>"$log" 2>&1; then
    echo "make $target: apt-get install failed:" >&2
    tail -n 5 "$log" >&2
  fi
  rm -f "$log"
  look
  [ -z "$packages" ] && exit 0
fi

if [ -n "$required" ]; then
  echo "make $target needs $required: sudo apt-get install$packages" >&2
  exit 1
fi
echo "make $target goes on without $optional; to add them: sudo apt-get install$packages"
exit 0
