#!/usr/bin/env bash
# Installs what the project needs and is not there yet. Safe to run again: each
# step checks first, and npm and pip reuse their caches.
#   ensure-deps.sh [web] [shell] [browser] [synapse]   (no argument: all)
set -euo pipefail
cd "$(dirname "$0")/.."

want() { [ $# -eq 0 ] && return 0; local w; for w in "${WANTED[@]}"; do [ "$w" = "$1" ] && return 0; done; return 1; }
WANTED=("$@")
[ ${#WANTED[@]} -eq 0 ] && WANTED=(web shell browser synapse)

apt_missing=()
need_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' || apt_missing+=("$1"); }

if want shell; then
  for p in cmake g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libbrotli-dev \
    libgtest-dev xvfb xauth dbus dbus-x11 imagemagick clang-format clang-tidy; do need_pkg "$p"; done
fi
if want browser; then need_pkg chromium; fi
# The screens use emoji as icons; without a colour emoji font they are boxes.
if want browser || want shell; then need_pkg fonts-noto-color-emoji; fi
# An independent Matrix client, to prove our encryption is readable by others.
if want synapse; then need_pkg python3-matrix-nio; need_pkg python3-olm; fi
# The homeserver's loopback TLS certificates, for the desktop app's tests.
if want synapse; then need_pkg openssl; fi

if [ ${#apt_missing[@]} -gt 0 ]; then
  echo "==> installing Debian packages: ${apt_missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${apt_missing[@]}" >/dev/null
fi

# npm packages: reinstall only when the lockfile changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "==> installing npm packages"
  npm ci --no-audit --no-fund --prefer-offline
fi

if want synapse; then
  scripts/synapse/synapse.sh install
  scripts/livekit/livekit.sh install
fi
