#!/usr/bin/env bash
# The shell's unit tests and its real window under Xvfb, on the real front end.
# A build of its own (with the test hooks, which the shipped binary never
# carries), compressed at a faster Brotli level. Prints "shell: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/shell-test/CMakeCache.txt ]; then
  cmake -S src -B build/shell-test -DCMAKE_BUILD_TYPE=Release -DVELMO_TEST_HOOKS=ON \
    -DVELMO_BROTLI_QUALITY=5 >/dev/null || { echo "shell: 0 passed, 1 failed"; exit 1; }
fi
exec tests/shell/run-all.sh build/shell-test
