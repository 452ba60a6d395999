#!/usr/bin/env bash
# A homeserver of its own with two demo accounts and a few rooms, and the app
# opened on it. Its data survives between runs; `scripts/demo.sh stop` ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMO_SYNAPSE_DIR=${VELMO_CACHE:-$HOME/.cache/velmo}/demo-synapse
HS=http://127.0.0.1:8008
APP=http://127.0.0.1:4173

if [ "${1:-}" = stop ]; then
  scripts/synapse/synapse.sh stop
  # The preview runs in a session of its own: end its whole process group.
  pidfile="$VELMO_SYNAPSE_DIR/preview.pid"
  if [ -f "$pidfile" ]; then
    kill -- "-$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  exit 0
fi

scripts/synapse/synapse.sh start
python3 scripts/demo_seed.py "$HS" "$VELMO_SYNAPSE_DIR"

npm run build --silent
if ! curl -fs "$APP" >/dev/null 2>&1; then
  setsid nohup npx vite preview --config frontend/vite.config.ts >"$VELMO_SYNAPSE_DIR/preview.log" 2>&1 &
  echo $! >"$VELMO_SYNAPSE_DIR/preview.pid"
  for _ in $(seq 50); do curl -fs "$APP" >/dev/null 2>&1 && break; sleep 0.2; done
fi

url="$APP/login?hs=$HS&user=alice"
echo
echo "Velmo Chat demo is up."
echo "  open:     $url"
echo "  accounts: alice and bob (passwords in $VELMO_SYNAPSE_DIR/demo-passwords, readable by you only)"
echo "  stop:     scripts/demo.sh stop"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  xdg-open "$url" >/dev/null 2>&1 || chromium --app="$url" >/dev/null 2>&1 &
fi
