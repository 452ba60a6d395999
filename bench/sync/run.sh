#!/usr/bin/env bash
# Start-up with a large account: 1,000 joined rooms plus DMs and spaces on a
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
npx vitest run --config bench/vitest.config.ts bench/sync
cat "$VELMO_BENCH_OUT/sync.txt"
