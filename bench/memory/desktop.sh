#!/bin/bash
# The desktop app on a large account, started again and again on one data
# directory: signs in once through the sign-in screen (the first sync is
# saved), then starts RUNS times from the saved session and once more
# opening OPEN_ROOMS rooms in turn. After each start the memory of the shell
# and its WebKit processes is taken apart by bench/memory/smaps.py.
#
# Usage: bench/memory/desktop.sh SIGN_IN_SCRIPT WARM_SCRIPT [BUILD_DIR]
#   SIGN_IN_SCRIPT  bench/shell/main-screen.js with the password filled in
#   WARM_SCRIPT     bench/memory/warm.js (its __OPEN_ROOMS__ is filled in here)
#   VELMO_BENCH_USER  the account's user name; RUNS (3), OPEN_ROOMS (50),
#   SETTLE (3) seconds between a start's report and its memory sample
#   DATA_DIR  keep the app's data there and sign in only when it has none
#             yet, to measure again without a first sync each time
#   KEEP_LOGS a folder to keep each start's shell log in
# Prints one JSON line per start: {"kind", "startedAtUnixMs", "page",
# "memory", "jsHeaps", "cpu", "pssOverTime"}; kinds: bare (no account, the
# sign-in screen), cold (the sign-in), warm, open.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
sign_in=$(realpath "${1:?usage: desktop.sh SIGN_IN_SCRIPT WARM_SCRIPT [BUILD_DIR]}")
warm=$(realpath "${2:?usage: desktop.sh SIGN_IN_SCRIPT WARM_SCRIPT [BUILD_DIR]}")
user=${VELMO_BENCH_USER:?VELMO_BENCH_USER is not set}
runs=${RUNS:-3}
open_rooms=${OPEN_ROOMS:-50}
# Seconds from the page's report to the memory sample.
settle=${SETTLE:-3}
hold_ms=$(( (settle + 2) * 1000 ))

# shellcheck source=bench/shell/lib.sh
. "$repo/bench/shell/lib.sh"
if [ -z "${VELMO_BENCH_IN_DBUS:-}" ]; then
  build_test_shell "${3:-$repo/build/shell}"
  rerun_in_session_bus bench-memory-desktop "$0" "$sign_in" "$warm" "$build"
fi
build=$(cd "$3" && pwd)
bin="$build/tests/velmo-chat-test-shell"

open_bench_session
data=${DATA_DIR:-$work}
mkdir -p "$data"
export XDG_DATA_HOME="$data/data" XDG_CACHE_HOME="$data/cache" XDG_CONFIG_HOME="$data/config"

# One start of the shell with a page script; prints its JSON line.
one_start() {
  local kind=$1 script=$2 start_path=$3 hold_ms=$4 out="$work/report.json" started memory sampler cpu
  rm -f "$out" "$work/shell.log"
  "$repo/bench/quiet-homeserver.sh"
  started=$(date +%s%3N)
  # JavaScriptCore logs each collection with the heap's size after it.
  JSC_logGC=1 VELMO_SHELL_TEST_SCRIPT="$script" VELMO_SHELL_TEST_OUT="$out" \
    VELMO_SHELL_TEST_HOLD_MS="$hold_ms" VELMO_SHELL_TEST_TIMEOUT_MS=400000 \
    VELMO_DEV_TLS_CA="$tls_ca" VELMO_DEV_START_PATH="$start_path" \
    "$bin" > "$work/shell.log" 2>&1 &
  shell_pid=$!
  # The process tree's memory over the start, five times a second.
  (while kill -0 "$shell_pid" 2>/dev/null; do
    echo "$(date +%s%3N) $(tree_pss_kb "$shell_pid")"
    sleep 0.2
  done > "$work/pss.txt") &
  sampler=$!
  for _ in $(seq 4000); do [ -f "$out" ] && break; kill -0 "$shell_pid" 2>/dev/null || break; sleep 0.1; done
  if [ ! -f "$out" ]; then
    echo "the shell ended without a report; its log:" >&2
    cat "$work/shell.log" >&2
    exit 1
  fi
  # Processor time, which other work on the machine stretches less than
  # the clock: the web process's main thread and all its threads, so far.
  cpu=$(python3 "$repo/bench/memory/cpu.py" "$shell_pid")
  # Garbage from the start is collected while the app idles; sample after.
  sleep "$settle"
  memory=$(python3 "$repo/bench/memory/smaps.py" "$shell_pid")
  wait "$shell_pid" || true
  shell_pid=""
  wait "$sampler"
  [ -n "${KEEP_LOGS:-}" ] && cp "$work/shell.log" "$KEEP_LOGS/shell-$kind-$started.log"
  python3 - "$out" "$kind" "$started" "$memory" "$work/shell.log" "$work/pss.txt" "$cpu" <<'PY'
import json, re, sys
report = json.load(open(sys.argv[1]))
# "[GC<0x…>: START M 33977kb => FullCollection, …" then "… => 8223kb, p=… END]":
# per heap (the page's, each worker's), its largest size before a collection
# and its size after the last one and after the last full one.
heaps = {}
kinds = {}
for line in open(sys.argv[5], errors="replace"):
    start = re.search(r"GC<(0x[0-9a-f]+)>: START M (\d+)kb => (\w+)Collection", line)
    if start:
        heap = heaps.setdefault(start.group(1), {"collections": 0, "peakKb": 0})
        heap["peakKb"] = max(heap["peakKb"], int(start.group(2)))
        kinds[start.group(1)] = start.group(3)
    end = re.search(r"GC<(0x[0-9a-f]+)>: .*=> (\d+)kb, p=.*END\]", line)
    if end and end.group(1) in heaps:
        heap = heaps[end.group(1)]
        heap["collections"] += 1
        heap["afterLastKb"] = int(end.group(2))
        if kinds.get(end.group(1)) == "Full":
            heap["afterLastFullKb"] = int(end.group(2))
print(json.dumps({"kind": sys.argv[2], "startedAtUnixMs": int(sys.argv[3]),
                  "loadedAtUnixMs": report.get("loadedAtUnixMs"),
                  "page": report.get("script"), "scriptError": report.get("scriptError"),
                  "memory": json.loads(sys.argv[4]), "jsHeaps": list(heaps.values()),
                  "cpu": json.loads(sys.argv[7]),
                  "pssOverTime": [[int(x) for x in line.split()[:2]] for line in open(sys.argv[6])
                                  if len(line.split()) >= 2]}))
PY
}

# The app with no account, on its sign-in screen: what every start costs.
echo 'await new Promise((resolve) => setTimeout(resolve, 3000)); return { done: true }' > "$work/bare.js"
(
  export XDG_DATA_HOME="$work/bare/data" XDG_CACHE_HOME="$work/bare/cache" XDG_CONFIG_HOME="$work/bare/config"
  one_start bare "$work/bare.js" "/login" "$hold_ms"
)
sed "s/__OPEN_ROOMS__/0/" "$warm" > "$work/warm.js"
sed "s/__OPEN_ROOMS__/$open_rooms/" "$warm" > "$work/open.js"
# The sign-in start waits a few seconds after the list for the first sync
# to be saved; held a little longer so that save surely lands.
if [ ! -e "$data/signed-in" ]; then
  one_start cold "$sign_in" "/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=$user" 8000
  touch "$data/signed-in"
fi
for _ in $(seq "$runs"); do one_start warm "$work/warm.js" "/" "$hold_ms"; done
if [ "$open_rooms" -gt 0 ]; then one_start open "$work/open.js" "/" "$hold_ms"; fi
