# Shared by the desktop shell benches (sourced, not run): building the
# test-hook shell, a private X server, and the memory of a process tree.

# Configures (first time) and builds the shell with its test hooks in $1.
# Sets bin (the test-hook shell) and web_dir (the front-end build it embeds).
build_test_shell() {
  local repo dir
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  dir=$1
  if [ ! -x "$dir/tests/velmo-chat-test-shell" ] || [ ! -x "$dir/velmo-chat" ]; then
    cmake -S "$repo/src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVELMO_TEST_HOOKS=ON >/dev/null
  fi
  cmake --build "$dir" -j"$(nproc)" >/dev/null
  build=$(cd "$dir" && pwd)
  bin="$build/tests/velmo-chat-test-shell"
  web_dir=$(sed -n 's/^VELMO_WEB_DIR:PATH=//p' "$build/CMakeCache.txt")
}

# One X server for every run of a bench, so its start-up is not counted.
# Sets xvfb_pid and exports DISPLAY; the caller kills it.
start_xvfb() {
  local display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY="$display"
}

# Sum of Pss over a process and all its descendants (WebKit's web and
# network processes): prints "kB processes".
tree_pss_kb() {
  local total=0 count=0 pids=("$1") pid kids
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}; pids=("${pids[@]:1}")
    if [ -r "/proc/$pid/smaps_rollup" ]; then
      total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")))
      count=$((count + 1))
    fi
    kids=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
    for k in $kids; do pids+=("$k"); done
  done
  echo "$total $count"
}

# Stops a process and every descendant it still has (WebKit's processes
# outlive a shell that was killed rather than quit).
kill_tree() {
  local pids=("$1") all=() pid kids
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}; pids=("${pids[@]:1}")
    all+=("$pid")
    kids=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
    for k in $kids; do pids+=("$k"); done
  done
  kill "${all[@]}" 2>/dev/null || true
}

# Runs the calling bench again inside a session bus of its own (WebKit wants
# one), keeping its standard error in build/artifacts/NAME.log and showing it
# if the run fails. Exits with the run; usage: rerun_in_session_bus NAME "$0" ARGS...
rerun_in_session_bus() {
  local repo log
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$repo/build/artifacts"
  log="$repo/build/artifacts/$1.log"
  shift
  if VELMO_BENCH_IN_DBUS=1 dbus-run-session -- "$@" 2> "$log"; then exit 0; fi
  cat "$log" >&2
  exit 1
}

# A scratch directory ($work) and a display for the runs inside the bus; both
# go when the script exits, with the shell it left running ($shell_pid).
# Sets tls_ca to the homeserver's certificate authority.
open_bench_session() {
  local repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  tls_ca=$("$repo/scripts/synapse/synapse.sh" tls-ca)
  work=$(mktemp -d)
  trap close_bench_session EXIT
  start_xvfb
  export NO_AT_BRIDGE=1
}

close_bench_session() {
  [ -n "${shell_pid:-}" ] && kill "$shell_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
