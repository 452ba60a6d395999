#!/usr/bin/env bash
# Runs one client-service benchmark (bench/NAME/*.bench.test.ts) against the
# benchmarks' own homeserver (seeded once, then reused) and prints its figures.
#   bench/run-with-homeserver.sh NAME
set -euo pipefail
name=${1:?usage: bench/run-with-homeserver.sh NAME}
cd "$(dirname "$0")/.."
export VELMO_SYNAPSE_DIR=${VELMO_CACHE:-$HOME/.cache/velmo}/bench-synapse
export VELMO_BENCH_OUT=${VELMO_BENCH_OUT:-build/bench}
mkdir -p "$VELMO_BENCH_OUT"
# The test server listens on the same port; the bench needs its own data.
VELMO_SYNAPSE_DIR=${VELMO_CACHE:-$HOME/.cache/velmo}/synapse-data scripts/synapse/synapse.sh stop >/dev/null 2>&1 || true
scripts/synapse/synapse.sh start
trap 'scripts/synapse/synapse.sh stop >/dev/null 2>&1 || true' EXIT
npx vitest run --config bench/vitest.config.ts "bench/$name"
# Each bench writes NAME.txt, and some also NAME-*.txt (the browser run).
shopt -s nullglob
cat "$VELMO_BENCH_OUT/$name".txt "$VELMO_BENCH_OUT/$name"-*.txt
