#!/usr/bin/env bash
# Timeline figures for a room of 5,000 events: building the message list and
# the delay from sending to the local echo in the list.
exec "$(dirname "$0")/../run-with-homeserver.sh" timeline
