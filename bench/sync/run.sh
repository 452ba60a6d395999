#!/usr/bin/env bash
# Start-up with a large account: 1,000 joined rooms plus DMs and spaces.
exec "$(dirname "$0")/../run-with-homeserver.sh" sync
