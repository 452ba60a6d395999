#!/bin/bash
# Desktop shell bench: executable size, start-to-load time, memory of the
# whole process tree after load, and the main-thread stall while the shell
# serves the WebAssembly module.
#
# Usage: bench/shell/run.sh [BUILD_DIR] (default build/shell; configured and
# built here if needed). RUNS=5 sets the number of timed starts.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$repo/build/shell}"
runs="${RUNS:-5}"
stall_limit_ms=50

# shellcheck source=bench/shell/lib.sh
. "$repo/bench/shell/lib.sh"
build_test_shell "$build"
wasm_file=$(find "$web_dir" -name '*.wasm' -type f | sort | head -1)
wasm_path=""
[ -n "$wasm_file" ] && wasm_path="/${wasm_file#"$web_dir"/}"

# Everything below runs on a private session bus; its daemons' chatter goes
# to a log that is shown only when the bench fails.
if [ -z "${VELMO_BENCH_IN_DBUS:-}" ]; then
  mkdir -p "$repo/build/artifacts"
  log="$repo/build/artifacts/bench-shell.log"
  summary="$repo/build/artifacts/bench-shell.txt"
  rm -f "$summary"
  if VELMO_BENCH_IN_DBUS=1 VELMO_BENCH_SUMMARY="$summary" dbus-run-session -- "$0" "$build" > "$log" 2>&1 \
    && [ -s "$summary" ]; then
    cat "$summary"
    exit 0
  fi
  cat "$log" >&2
  exit 1
fi

work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
sed "s|__WASM_PATH__|$wasm_path|g" "$repo/bench/shell/page.js" > "$work/page.js"

start_xvfb
export NO_AT_BRIDGE=1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# One start: prints "load_ms gap_until_load gap_during_wasm busy_in_that_gap
# max_busy_during_wasm pss_kb procs script-json".
one_run() {
  local out="$work/report.json" start_ms pid pss
  rm -f "$out"
  start_ms=$(date +%s%3N)
  VELMO_SHELL_TEST_SCRIPT="$work/page.js" VELMO_SHELL_TEST_OUT="$out" VELMO_SHELL_TEST_HOLD_MS=4000 \
    "$bin" > "$work/shell.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do [ -f "$out" ] && break; sleep 0.05; done
  sleep 1
  pss=$(tree_pss_kb "$pid")
  wait "$pid" || true
  python3 - "$out" "$start_ms" "$pss" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
start = int(sys.argv[2])
pss_kb, procs = sys.argv[3].split()
print(report["loadedAtUnixMs"] - start, report["maxMainGapUntilLoadMs"], report["maxMainGapDuringScriptMs"],
      report["mainBusyInMaxGapDuringScriptMs"], report["maxMainBusyDuringScriptMs"], pss_kb, procs,
      json.dumps(report.get("script")))
PY
}

one_run > /dev/null  # warm-up: creates the data directory, fills caches
for _ in $(seq "$runs"); do one_run >> "$work/results.txt"; done

exe_bytes=$(stat -c %s "$build/velmo-chat")
store_bytes=$(find "$build/embedded/web_assets/blobs" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
store_files=$(find "$build/embedded/web_assets/blobs" -type f | wc -l)
web_bytes=$(find "$web_dir" -type f -not -name '.*' -printf '%s\n' | awk '{s+=$1} END {print s}')

(python3 - "$work/results.txt" "$exe_bytes" "$store_bytes" "$store_files" "$web_bytes" "$wasm_path" "$stall_limit_ms" <<'PY'
import statistics, sys
exe, store, files, web = (int(x) for x in sys.argv[2:6])
wasm, limit = sys.argv[6], float(sys.argv[7])
rows = [line.split(None, 7) for line in open(sys.argv[1]) if line.strip()]
load = [float(r[0]) for r in rows]
gap_load = [float(r[1]) for r in rows]
gap_wasm = [float(r[2]) for r in rows]
busy_in_gap = [float(r[3]) for r in rows]
busy_wasm = [float(r[4]) for r in rows]
pss = [int(r[5]) / 1024 for r in rows]
procs = rows[-1][6]
mb = 1024 * 1024
print(f"executable (all assets embedded): {exe / mb:.2f} MiB ({exe} bytes); "
      f"store {store / mb:.2f} MiB Brotli from {web / mb:.2f} MiB in {files} files "
      f"[target <= 10 MB: {'ok' if exe <= 10_000_000 else 'OVER'}]")
print(f"start to page load event, median of {len(load)}: {statistics.median(load):.0f} ms "
      f"(runs: {', '.join(f'{x:.0f}' for x in load)})")
print(f"PSS of the process tree after load ({procs} processes), median: {statistics.median(pss):.1f} MiB "
      f"(runs: {', '.join(f'{x:.1f}' for x in pss)})")
print(f"main-thread max gap until load (5 ms tick), median: {statistics.median(gap_load):.1f} ms")
if wasm:
    worst = max(gap_wasm)
    at = gap_wasm.index(worst)
    print(f"main-thread max gap while serving and compiling {wasm}: median {statistics.median(gap_wasm):.1f} ms, "
          f"worst {worst:.1f} ms (of which the shell's main thread was busy {busy_in_gap[at]:.1f} ms)")
    print(f"main-thread longest busy stretch while serving the wasm: worst {max(busy_wasm):.1f} ms "
          f"[no stall (< {limit:.0f} ms): {'ok' if max(busy_wasm) < limit else 'STALL'}]")
else:
    print("main-thread gap while serving the wasm: not measured (no .wasm in the front-end build)")
PY
) > "$VELMO_BENCH_SUMMARY"
