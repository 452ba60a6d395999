#!/usr/bin/env bash
# Timeline figures for a room of 5,000 events: building the message list and
# the delay from sending to the local echo in the list. Uses the bench
# homeserver of its own (seeded once, then reused). Prints the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
export VELMO_SYNAPSE_DIR=${VELMO_CACHE:-$HOME/.cache/velmo}/bench-synapse
export VELMO_BENCH_OUT=${VELMO_BENCH_OUT:-build/bench}
mkdir -p "$VELMO_BENCH_OUT"
# The test server listens on the same port; the bench needs its own data.
VELMO_SYNAPSE_DIR=${VELMO_CACHE:-$HOME/.cache/velmo}/synapse-data scripts/synapse/synapse.sh stop >/dev/null 2>&1 || true
scripts/synapse/synapse.sh start
trap 'scripts/synapse/synapse.sh stop >/dev/null 2>&1 || true' EXIT
npx vitest run --config bench/vitest.config.ts bench/timeline
cat "$VELMO_BENCH_OUT/timeline.txt"
