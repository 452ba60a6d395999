#!/usr/bin/env bash
# The whole suite: lint, type-check, unit tests, integration and browser tests
# against a real Synapse, and the desktop shell's tests under Xvfb. Servers are
# started here and always stopped on exit. Ends with "checks: N passed" for
# lint, format, types and build, then "N passed, N failed, N skipped" for tests.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=build/test-results
mkdir -p "$OUT"
rm -f "$OUT"/*.json "$OUT"/*.txt

passed=0
failed=0
skipped=0
checks_passed=0
checks_failed=0
failures=()
failed_tests=()
skipped_tests=()

count_vitest() { # name json-file exit-code
  local p=0 f=0 k=0 u=0 line
  if [ -s "$2" ]; then
    local report
    report=$(node scripts/vitest-summary.mjs "$2")
    read -r p f k u <<<"$(head -1 <<<"$report")"
    # Name each failed and skipped test, so the end of a long CI log says
    # what broke or did not run without scrolling back through the reporters.
    while IFS= read -r line; do
      case "$line" in
        "failed  "*) failed_tests+=("  ${line#failed  }") ;;
        "skipped "*) skipped_tests+=("  ${line#skipped }") ;;
        "undeclared skip "*) failed_tests+=("  skipped without a reason: ${line#undeclared skip }") ;;
      esac
    done < <(tail -n +2 <<<"$report")
  fi
  # A skip the test did not declare is as bad as a failure: it is usually a
  # set-up that broke. A file that failed to load, or a runner that crashed,
  # counts as a failure even when no single test was reported failed.
  f=$((f + u))
  if [ "$3" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + k))
  if [ "$f" -gt 0 ]; then failures+=("$1"); fi
}

check() { # name command... : a check that passes or fails as a whole, counted apart from tests
  local name=$1; shift
  echo "==> $name"
  if "$@"; then checks_passed=$((checks_passed + 1)); else checks_failed=$((checks_failed + 1)); failures+=("$name"); fi
}

vitest_project() { # project
  echo "==> $1 tests"
  npx vitest run --project "$1" --reporter=default --reporter=json --outputFile.json="$OUT/$1.json"
  count_vitest "$1 tests" "$OUT/$1.json" $?
}

export PATH="$ROOT/node_modules/.bin:$PATH"

scripts/ensure-deps.sh || { echo "dependency install failed"; echo "checks: 0 passed, 1 failed"; echo "0 passed, 0 failed, 0 skipped"; exit 1; }

check "lint" npx eslint .
check "import circles" node scripts/check-cycles.mjs
check "format" npx prettier --check . --log-level warn
check "type-check" npx vue-tsc --noEmit -p tsconfig.json
check "C++ format and static analysis" scripts/cpp-lint.sh
vitest_project unit

check "front-end build" npm run build --silent

cleanup() {
  scripts/focus/focus.sh stop >/dev/null 2>&1 || true
  scripts/livekit/livekit.sh stop >/dev/null 2>&1 || true
  scripts/synapse/synapse.sh stop >/dev/null 2>&1 || true
}
trap cleanup EXIT
# Calls need the media server and the focus service beside the homeserver.
if scripts/synapse/synapse.sh start --fresh && scripts/livekit/livekit.sh start && scripts/focus/focus.sh start; then
  vitest_project integration
  vitest_project browser
else
  checks_failed=$((checks_failed + 1)); failures+=("test servers start")
fi

if [ -f src/CMakeLists.txt ]; then
  shell_out=$(scripts/shell-test.sh 2>&1); shell_rc=$?
  echo "$shell_out"
  sp=$(printf '%s\n' "$shell_out" | sed -n 's/^shell: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' | tail -1)
  sf=$(printf '%s\n' "$shell_out" | sed -n 's/^shell: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' | tail -1)
  passed=$((passed + ${sp:-0})); failed=$((failed + ${sf:-0}))
  if [ "$shell_rc" -ne 0 ] && [ "${sf:-0}" -eq 0 ]; then failed=$((failed + 1)); fi
  [ "$shell_rc" -ne 0 ] && failures+=("desktop shell")
fi

echo
[ ${#failures[@]} -gt 0 ] && echo "Failed: ${failures[*]}"
[ ${#failed_tests[@]} -gt 0 ] && printf '%s\n' "${failed_tests[@]}"
[ ${#skipped_tests[@]} -gt 0 ] && { echo "Skipped:"; printf '%s\n' "${skipped_tests[@]}"; }
if [ "$checks_failed" -gt 0 ]; then echo "checks: $checks_passed passed, $checks_failed failed"; else echo "checks: $checks_passed passed"; fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$checks_failed" -eq 0 ]
