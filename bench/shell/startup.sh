#!/bin/bash
# Start-up of the desktop app on a large account, the way a person meets it:
# a cold run signs in through the sign-in screen on fresh data directories,
# then the app is started again on the same directories, WARM_RUNS times. The
# last warm run is held while the memory of its process tree (the shell and
# its WebKit processes) is sampled. Each run's page script reports the app's
# start-up marks against the page's clock; the process start is taken here,
# just before the shell is started.
#
# Usage: bench/shell/startup.sh SCRIPT_DIR [BUILD_DIR]
#   SCRIPT_DIR  holds cold.js (signs in), warm.js and settled.js (the last
#               warm run), made from bench/sync/startup-page.js
#   VELMO_BENCH_USER  the account's user name (pre-filled on the sign-in screen)
#   WARM_RUNS (default 3), SAMPLES (default 3, two seconds apart)
#   COLD_TIMEOUT_MS, WARM_TIMEOUT_MS  when a run is given up (default 10 and 5 minutes)
# The homeserver is scripts/synapse/synapse.sh's TLS listener. Prints one JSON
# line: {"runs": [{"kind", "startMs", "report"}...], "pssKb": [...], "procs": N}.
# A run that fails prints the shell's log to standard error.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
scripts=$(realpath "${1:?usage: startup.sh SCRIPT_DIR [BUILD_DIR]}")
user=${VELMO_BENCH_USER:?VELMO_BENCH_USER is not set}
warm_runs=${WARM_RUNS:-3}
samples=${SAMPLES:-3}
cold_timeout_ms=${COLD_TIMEOUT_MS:-600000}
warm_timeout_ms=${WARM_TIMEOUT_MS:-300000}

# shellcheck source=bench/shell/lib.sh
. "$repo/bench/shell/lib.sh"
if [ -z "${VELMO_BENCH_IN_DBUS:-}" ]; then
  build_test_shell "${2:-$repo/build/shell}"
  mkdir -p "$repo/build/artifacts"
  log="$repo/build/artifacts/bench-shell-startup.log"
  VELMO_BENCH_IN_DBUS=1 dbus-run-session -- "$0" "$scripts" "$build" 2> "$log" &
  session=$!
  failed() {
    cat "$log" >&2
    exit 1
  }
  # Stopped from outside (the bench's time limit): the run below is told to
  # stop and cleans up after itself; the session's bus then ends with it.
  stop_session() {
    local pid
    for pid in $(cat /proc/"$session"/task/*/children 2>/dev/null); do
      [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = dbus-daemon ] || kill "$pid" 2>/dev/null
    done
    wait "$session" 2>/dev/null || true
    failed
  }
  trap stop_session TERM INT
  if wait "$session"; then exit 0; fi
  failed
fi
build=$(cd "$2" && pwd)
bin="$build/tests/velmo-chat-test-shell"

tls_ca=$("$repo/scripts/synapse/synapse.sh" tls-ca)
work=$(mktemp -d)
shell_pid=""
cleanup() {
  [ -n "$shell_pid" ] && kill_tree "$shell_pid"
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
start_xvfb
export NO_AT_BRIDGE=1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# One start of the app: kind, page script, give-up time, hold after the
# report (ms), then extra VAR=value settings. Appends its line to runs.jsonl.
one_run() {
  local kind=$1 script=$2 timeout_ms=$3 hold_ms=$4 start_ms
  shift 4
  local out="$work/$kind.json" log="$work/$kind.log"
  "$repo/bench/quiet-homeserver.sh"
  start_ms=$(date +%s%3N)
  (
    for setting in "$@"; do export "${setting?}"; done
    export VELMO_SHELL_TEST_SCRIPT="$script" VELMO_SHELL_TEST_OUT="$out" VELMO_SHELL_TEST_HOLD_MS="$hold_ms" \
      VELMO_SHELL_TEST_TIMEOUT_MS="$timeout_ms" VELMO_DEV_TLS_CA="$tls_ca"
    exec "$bin"
  ) > "$log" 2>&1 &
  shell_pid=$!
  while [ ! -f "$out" ] && kill -0 "$shell_pid" 2>/dev/null; do sleep 0.1; done
  if [ ! -f "$out" ] || ! python3 - "$out" <<'PY'; then
import json, sys
report = json.load(open(sys.argv[1]))
page = report.get("script")
problem = report.get("scriptError") or (page.get("error") if isinstance(page, dict) else f"no answer ({page!r})")
if problem:
    print(f"page script: {problem}", file=sys.stderr)
    sys.exit(1)
PY
    echo "the desktop app's $kind run failed; its log:" >&2
    cat "$log" >&2
    exit 1
  fi
  if [ "$kind" = settled ]; then
    for _ in $(seq "$samples"); do
      sleep 2
      read -r kb procs < <(tree_pss_kb "$shell_pid")
      echo "$kb" >> "$work/pss.txt"
    done
    echo "$procs" > "$work/procs.txt"
  fi
  wait "$shell_pid" || true
  kill_tree "$shell_pid"
  shell_pid=""
  python3 -c 'import json, sys; print(json.dumps({"kind": sys.argv[1], "startMs": int(sys.argv[2]), "report": json.load(open(sys.argv[3]))["script"]}))' \
    "$kind" "$start_ms" "$out" >> "$work/runs.jsonl"
}

one_run cold "$scripts/cold.js" "$cold_timeout_ms" 0 \
  VELMO_DEV_START_PATH="/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=$user"
for i in $(seq $((warm_runs - 1))); do one_run "warm$i" "$scripts/warm.js" "$warm_timeout_ms" 0; done
one_run settled "$scripts/settled.js" "$warm_timeout_ms" $((samples * 2000 + 2000))

python3 - "$work/runs.jsonl" "$work/pss.txt" "$work/procs.txt" <<'PY'
import json, sys
runs = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
pss = [int(line) for line in open(sys.argv[2]) if line.strip()]
print(json.dumps({"runs": runs, "pssKb": pss, "procs": int(open(sys.argv[3]).read())}))
PY
