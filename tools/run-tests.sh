#!/bin/sh
# The tests of a build directory (`make test`, `make test-sanitize`): every
# test once, in parallel. A live-window test that fails is run once more on
# its own, since it drives a real X server and can lose a race on a heavily
# loaded machine; any other failure counts at once. At the end one line names
# each skipped test and its reason.
#
# usage: tools/run-tests.sh BUILD_DIR [CTEST_ARGS...]
set -u
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CTEST_ARGS...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
cd "$1" || exit 2
shift
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
results=$PWD/Testing/results.xml
rerun=$PWD/Testing/rerun.xml
failed=Testing/Temporary/LastTestsFailed.log
mkdir -p Testing
rm -f "$results" "$rerun" "$failed"

ctest --output-on-failure -j "$jobs" --output-junit "$results" "$@"
status=$?

if [ "$status" -ne 0 ] && [ -f "$failed" ]; then
  # LastTestsFailed.log holds one NUMBER:NAME line per failed test.
  window=$(sed -n 's/^[0-9]*:\(WindowTest\.[A-Za-z0-9_]*\)$/\1/p' "$failed")
  others=$(grep -cv '^[0-9]*:WindowTest\.[A-Za-z0-9_]*$' "$failed")
  if [ -n "$window" ] && [ "$others" -eq 0 ]; then
    echo
    echo "Once more, on their own:" $window
    pattern="^($(echo "$window" | sed 's/\./\\./' | paste -sd '|' -))\$"
    ctest --output-on-failure -R "$pattern" --output-junit "$rerun" && status=0
  fi
fi

python3 "$here/skipped-tests.py" "$results" || true
exit "$status"
