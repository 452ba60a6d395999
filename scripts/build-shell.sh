#!/usr/bin/env bash
# Builds the desktop shell around the current front-end build (dist/web).
#   build-shell.sh [Release|Debug]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S src -B build/shell -DCMAKE_BUILD_TYPE="${1:-Release}" >/dev/null
cmake --build build/shell -j"$(nproc)"
