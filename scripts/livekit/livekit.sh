#!/usr/bin/env bash
# LiveKit media server for the call tests: built once from the Go module proxy
# at a pinned version, cached outside the repo, run with a loopback-only config.
#   scripts/livekit/livekit.sh install   build the binary if the cache lacks it
#   scripts/livekit/livekit.sh start     install if needed, start, wait until ready
#   scripts/livekit/livekit.sh stop      stop the server this script started
#   scripts/livekit/livekit.sh status
set -euo pipefail

LIVEKIT_VERSION="v1.13.5"
CACHE="${VELMO_CACHE:-$HOME/.cache/velmo}/livekit"
BIN_DIR="$CACHE/$LIVEKIT_VERSION"
BIN="$BIN_DIR/server"
RUN_DIR="${VELMO_LIVEKIT_RUN:-$CACHE/run}"
PID_FILE="$RUN_DIR/livekit.pid"
LOG_FILE="$RUN_DIR/livekit.log"
CONF="$RUN_DIR/livekit.yaml"
PORT="${VELMO_LIVEKIT_PORT:-7880}"
# The address LiveKit advertises as its ICE candidate. Chromium never offers
# loopback candidates, so media between Chromium and this server needs an
# address of this machine that is not loopback: the first one found, unless
# VELMO_LIVEKIT_NODE_IP names one. Traffic to it never leaves the machine.
detect_node_ip() {
  ip -4 -o addr show scope global 2>/dev/null | awk '{split($4, a, "/"); print a[1]; exit}'
}
NODE_IP="${VELMO_LIVEKIT_NODE_IP:-$(detect_node_ip)}"
NODE_IP="${NODE_IP:-127.0.0.1}"
BIND="${VELMO_LIVEKIT_BIND:-127.0.0.1}"
# Test-only credentials: the server listens on this machine only.
API_KEY="${VELMO_LIVEKIT_KEY:-velmotestkey}"
API_SECRET="${VELMO_LIVEKIT_SECRET:-velmo-test-secret-0123456789abcdefghij}"

install() {
  if [ -x "$BIN" ]; then return 0; fi
  command -v go >/dev/null || { echo "livekit: Go toolchain missing (need Go >= 1.26)" >&2; exit 1; }
  mkdir -p "$BIN_DIR"
  echo "livekit: building livekit-server $LIVEKIT_VERSION (first time only, a few minutes)" >&2
  # A private GOPATH cache beside the binary keeps the build off the user's
  # module cache and lets a re-run resume.
  GOBIN="$BIN_DIR.tmp" CGO_ENABLED=0 \
    GOPATH="${GOPATH:-$CACHE/gopath}" \
    go install "github.com/livekit/livekit-server/cmd/server@$LIVEKIT_VERSION"
  mv "$BIN_DIR.tmp/server" "$BIN"
  rmdir "$BIN_DIR.tmp" 2>/dev/null || true
}

running() {
  [ -f "$PID_FILE" ] || return 1
  # A recycled PID must not be mistaken for the server (or killed).
  tr '\0' ' ' <"/proc/$(cat "$PID_FILE")/cmdline" 2>/dev/null | grep -q "$BIN"
}

ready() {
  curl -fsS -o /dev/null "http://127.0.0.1:$PORT/" 2>/dev/null
}

write_conf() {
  mkdir -p "$RUN_DIR"
  cat >"$CONF" <<YAML
port: $PORT
bind_addresses: ["$BIND"]
keys:
  $API_KEY: "$API_SECRET"
rtc:
  tcp_port: 7881
  udp_port: 7882
  node_ip: $NODE_IP
  use_external_ip: false
  enable_loopback_candidate: true
  stun_servers: ["127.0.0.1:3478"]
room:
  auto_create: true
  empty_timeout: 30
  departure_timeout: 5
logging:
  level: info
YAML
}

start() {
  install
  if running && ready; then echo "livekit: already running (pid $(cat "$PID_FILE"))"; return 0; fi
  write_conf
  echo "livekit: advertising $NODE_IP for media" >&2
  "$BIN" --config "$CONF" >"$LOG_FILE" 2>&1 &
  echo $! >"$PID_FILE"
  for _ in $(seq 1 100); do
    if ready; then echo "livekit: ready on 127.0.0.1:$PORT (pid $(cat "$PID_FILE"))"; return 0; fi
    if ! running; then echo "livekit: exited during start; log:" >&2; tail -20 "$LOG_FILE" >&2; exit 1; fi
    sleep 0.1
  done
  echo "livekit: not ready after 10 s; log:" >&2; tail -20 "$LOG_FILE" >&2; exit 1
}

stop() {
  if running; then
    local pid; pid="$(cat "$PID_FILE")"
    kill "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
    echo "livekit: stopped"
  fi
  rm -f "$PID_FILE"
}

case "${1:-}" in
  install) install ;;
  start) start ;;
  stop) stop ;;
  status) if running && ready; then echo "running"; else echo "stopped"; exit 1; fi ;;
  *) echo "usage: $0 install|start|stop|status" >&2; exit 2 ;;
esac
