#!/usr/bin/env bash
# Where a large account's start-up time and memory go, in the desktop app and
# in Chromium: prints the tables of bench/memory/memory.bench.test.ts. Needs
# the front end built (npm run build); the shell is built here when needed.
exec "$(dirname "$0")/../run-with-homeserver.sh" memory
