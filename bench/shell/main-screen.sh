#!/bin/bash
# Memory of the desktop app with the main screen open on a large account:
# signs in through the sign-in screen to the running homeserver's TLS
# listener, waits for the whole room list in the sidebar, then sums PSS over
# the shell and its WebKit processes a few times while it holds.
#
# Usage: bench/shell/main-screen.sh PAGE_SCRIPT [BUILD_DIR]
#   PAGE_SCRIPT  bench/shell/main-screen.js with the password filled in
#   VELMO_BENCH_USER  the account's user name (pre-filled on the sign-in screen)
# The homeserver is scripts/synapse/synapse.sh's (VELMO_SYNAPSE_DIR decides
# which data). Prints one JSON line: {"pssKb": [...], "procs": N, "page": {...}}.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
script=$(realpath "${1:?usage: main-screen.sh PAGE_SCRIPT [BUILD_DIR]}")
user=${VELMO_BENCH_USER:?VELMO_BENCH_USER is not set}
samples="${SAMPLES:-3}"

# shellcheck source=bench/shell/lib.sh
. "$repo/bench/shell/lib.sh"
if [ -z "${VELMO_BENCH_IN_DBUS:-}" ]; then
  build_test_shell "${2:-$repo/build/shell}"
  rerun_in_session_bus bench-shell-main-screen "$0" "$script" "$build"
fi
build=$(cd "$2" && pwd)
bin="$build/tests/velmo-chat-test-shell"

open_bench_session
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

out="$work/report.json"
# Held long enough after the report for every sample, one every two seconds.
VELMO_SHELL_TEST_SCRIPT="$script" VELMO_SHELL_TEST_OUT="$out" \
  VELMO_SHELL_TEST_HOLD_MS=$((samples * 2000 + 2000)) VELMO_SHELL_TEST_TIMEOUT_MS=300000 \
  VELMO_DEV_TLS_CA="$tls_ca" VELMO_DEV_START_PATH="/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=$user" \
  "$bin" > "$work/shell.log" 2>&1 &
shell_pid=$!
for _ in $(seq 3000); do [ -f "$out" ] && break; kill -0 "$shell_pid" 2>/dev/null || break; sleep 0.1; done
if [ ! -f "$out" ]; then
  echo "the shell ended without a report; its log:" >&2
  cat "$work/shell.log" >&2
  exit 1
fi
pss=()
procs=0
for _ in $(seq "$samples"); do
  sleep 2
  read -r kb procs < <(tree_pss_kb "$shell_pid")
  pss+=("$kb")
done
wait "$shell_pid" || true
shell_pid=""
python3 - "$out" "$procs" "${pss[@]}" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
print(json.dumps({"procs": int(sys.argv[2]), "pssKb": [int(x) for x in sys.argv[3:]],
                  "page": report.get("script"), "scriptError": report.get("scriptError")}))
PY
