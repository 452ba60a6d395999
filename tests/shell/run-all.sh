#!/bin/bash
# Every desktop-shell test in one command: configure and build (if needed),
# the unit tests through ctest, then the Xvfb test of the real window.
# Ends with "shell: N passed, N failed".
#
# Usage: tests/shell/run-all.sh [BUILD_DIR]   (default: build/shell)
# BUILD_TYPE (default Release) is used when the build directory is new.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$repo/build/shell}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo/src" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DVELMO_TEST_HOOKS=ON || {
    echo "shell: 0 passed, 1 failed"; exit 1; }
fi
if ! cmake --build "$build" -j"$(nproc)" > "$build/last-build.log" 2>&1; then
  tail -40 "$build/last-build.log"
  echo "shell: 0 passed, 1 failed"
  exit 1
fi

unit_out=$(ctest --test-dir "$build" --output-on-failure 2>&1); unit_rc=$?
printf '%s\n' "$unit_out" | grep -E "tests passed|Failed|\*\*\*" || true
unit_total=$(printf '%s\n' "$unit_out" | sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' | tail -1)
unit_failed=$(printf '%s\n' "$unit_out" | sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' | tail -1)
unit_total=${unit_total:-0}
unit_failed=${unit_failed:-0}
if [ "$unit_rc" -ne 0 ] && [ "$unit_failed" -eq 0 ]; then unit_failed=1; fi

xvfb_out=$("$repo/tests/shell/run-xvfb-test.sh" "$build" 2>&1); xvfb_rc=$?
printf '%s\n' "$xvfb_out"
xvfb_passed=$(printf '%s\n' "$xvfb_out" | sed -n 's/^xvfb: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' | tail -1)
xvfb_failed=$(printf '%s\n' "$xvfb_out" | sed -n 's/^xvfb: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' | tail -1)
xvfb_passed=${xvfb_passed:-0}
xvfb_failed=${xvfb_failed:-0}
if [ "$xvfb_rc" -ne 0 ] && [ "$xvfb_failed" -eq 0 ]; then xvfb_failed=1; fi

passed=$((unit_total - unit_failed + xvfb_passed))
failed=$((unit_failed + xvfb_failed))
echo "shell: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
