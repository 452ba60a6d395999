#!/usr/bin/env bash
# A homeserver of its own with two demo accounts and a few rooms, and the app
# opened on it: the desktop app when there is a display and it is built
# (`make shell`), the browser build otherwise. Its data survives between runs;
# `scripts/demo.sh stop` ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMO_SYNAPSE_DIR=${VELMO_CACHE:-$HOME/.cache/velmo}/demo-synapse
HS=http://127.0.0.1:8008
# The desktop app's policy allows https: only; Synapse serves the same
# client API over TLS here, with a certificate from a development CA.
HS_TLS=https://127.0.0.1:8448
APP=http://127.0.0.1:4173
SHELL_BUILD=build/shell
DESKTOP=$SHELL_BUILD/velmo-chat

# The pid a pid file holds, if that process is still the one this script
# started (a pid can be reused).
live_pid() { # pid-file command-name
  local pid command
  [ -f "$1" ] || return 1
  pid=$(cat "$1")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ $command == *"$2"* ]] && echo "$pid"
}
# Ends such a process with its whole process group (it runs in a session of
# its own).
stop_pid() { # pid-file command-name
  local pid
  if pid=$(live_pid "$1" "$2"); then kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; fi
  rm -f "$1"
}

if [ "${1:-}" = stop ]; then
  scripts/synapse/synapse.sh stop
  stop_pid "$VELMO_SYNAPSE_DIR/preview.pid" vite
  stop_pid "$VELMO_SYNAPSE_DIR/desktop.pid" velmo-chat
  exit 0
fi

scripts/synapse/synapse.sh start
python3 scripts/demo_seed.py "$HS" "$VELMO_SYNAPSE_DIR"

npm run build --silent

desktop=no
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if live_pid "$VELMO_SYNAPSE_DIR/desktop.pid" velmo-chat >/dev/null; then
    desktop=open
  elif [ ! -x "$DESKTOP" ]; then
    echo "The desktop app is not built: \`make shell\` builds it (a few minutes, once), then \`make demo\` opens it."
  elif gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.velmo.chat 2>/dev/null | grep -q true; then
    # A second start would only bring the open window forward, without the demo's settings.
    echo "Velmo Chat is already open: close it and run \`make demo\` again to open it on the demo server."
  else
    # Puts the front end just built into the app; only what changed is redone.
    echo "Updating the desktop app with the front end (up to a minute; $SHELL_BUILD/demo-build.log)..."
    if cmake --build "$SHELL_BUILD" -j2 >"$SHELL_BUILD/demo-build.log" 2>&1; then
      desktop=yes
    else
      echo "Building the desktop app failed (see $SHELL_BUILD/demo-build.log)."
    fi
  fi
fi

if [ "$desktop" = yes ]; then
  # A profile of the demo's own, so the demo never mixes with the accounts
  # of a Velmo Chat installed on this machine.
  XDG_DATA_HOME="$VELMO_SYNAPSE_DIR/desktop/data" XDG_CACHE_HOME="$VELMO_SYNAPSE_DIR/desktop/cache" \
    VELMO_DEV_TLS_CA="$(scripts/synapse/synapse.sh tls-ca)" \
    VELMO_DEV_START_PATH="/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=alice" \
    setsid nohup "$DESKTOP" >"$VELMO_SYNAPSE_DIR/desktop.log" 2>&1 &
  echo $! >"$VELMO_SYNAPSE_DIR/desktop.pid"
fi
if [ "$desktop" != no ]; then
  echo
  echo "Velmo Chat demo is up."
  echo "  opened:   the desktop app, signing in to $HS_TLS as alice (its log: $VELMO_SYNAPSE_DIR/desktop.log)"
  echo "  accounts: alice and bob (passwords in $VELMO_SYNAPSE_DIR/demo-passwords, readable by you only)"
  echo "  stop:     scripts/demo.sh stop"
  exit 0
fi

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
