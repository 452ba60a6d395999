#!/usr/bin/env bash
# The test harness's focus service (scripts/focus/server.mjs) on 127.0.0.1:8090,
# the address Synapse's test config advertises in org.matrix.msc4143.rtc_foci.
#   scripts/focus/focus.sh start | stop | status
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
RUN_DIR="${VELMO_CACHE:-$HOME/.cache/velmo}/focus"
PID_FILE="$RUN_DIR/focus.pid"
LOG_FILE="$RUN_DIR/focus.log"
PORT="${VELMO_FOCUS_PORT:-8090}"
NODE="$ROOT/node_modules/.bin/node"

running() {
  [ -f "$PID_FILE" ] || return 1
  local pid; pid=$(cat "$PID_FILE")
  # A recycled PID must not be mistaken for the service (or killed).
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'focus/server.mjs'
}
ready() { curl -fsS -o /dev/null "http://127.0.0.1:$PORT/healthz" 2>/dev/null; }

start() {
  if running && ready; then echo "focus: already running (pid $(cat "$PID_FILE"))"; return 0; fi
  [ -d node_modules/livekit-server-sdk ] || { echo "focus: livekit-server-sdk missing (npm ci)" >&2; exit 1; }
  mkdir -p "$RUN_DIR"
  "$NODE" "$ROOT/scripts/focus/server.mjs" >"$LOG_FILE" 2>&1 &
  echo $! >"$PID_FILE"
  for _ in $(seq 1 100); do
    if ready; then echo "focus: ready on 127.0.0.1:$PORT (pid $(cat "$PID_FILE"))"; return 0; fi
    running || { echo "focus: exited during start; log:" >&2; cat "$LOG_FILE" >&2; exit 1; }
    sleep 0.1
  done
  echo "focus: not ready after 10 s" >&2; exit 1
}

stop() {
  if running; then
    local pid; pid=$(cat "$PID_FILE")
    kill "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    echo "focus: stopped"
  fi
  rm -f "$PID_FILE"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) if running && ready; then echo running; else echo stopped; exit 1; fi ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
