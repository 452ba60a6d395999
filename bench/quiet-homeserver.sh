#!/usr/bin/env bash
# Waits until the benchmarks' homeserver is idle, before a start is timed.
# The server shares this machine's processors only because it runs on
# loopback for the bench: after a start, it goes on answering that start's
# unread repair (a full /sync) for seconds after the app has quit, and the
# next start would be timed against it. Idle means under a twentieth of a
# processor for two seconds running; gives up after two minutes.
#   bench/quiet-homeserver.sh   (reads VELMO_SYNAPSE_DIR/homeserver.pid)
set -uo pipefail
pid=$(cat "${VELMO_SYNAPSE_DIR:?VELMO_SYNAPSE_DIR is not set}/homeserver.pid" 2>/dev/null) || exit 0
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null; }
calm=0
for _ in $(seq 120); do
  before=$(cpu_ticks) || exit 0
  sleep 1
  after=$(cpu_ticks) || exit 0
  if [ $(((after - before) * 20)) -le "$ticks" ]; then
    calm=$((calm + 1))
    [ "$calm" -ge 2 ] && exit 0
  else
    calm=0
  fi
done
echo "quiet-homeserver: the homeserver stayed busy for two minutes; timing anyway" >&2
