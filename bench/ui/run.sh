#!/usr/bin/env bash
# The main screen on large accounts: the sidebar's paint of a 1,000-room list,
# switching conversations and long tasks under a burst of messages (production
# build in Chromium), a 5,000-event conversation wheeled back and forth
# (timeline.bench.test.ts), and the desktop app's memory with 500 rooms. Needs the
# front end built (npm run build); the shell is built here when needed.
exec "$(dirname "$0")/../run-with-homeserver.sh" ui
