#!/usr/bin/env bash
# The whole suite: lint, type-check, unit tests, integration and browser tests
# against a real Synapse, and the desktop shell's tests under Xvfb. Servers are
# started here and always stopped on exit. Ends with one "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=build/test-results
mkdir -p "$OUT"
rm -f "$OUT"/*.json "$OUT"/*.txt

passed=0
failed=0
failures=()
failed_tests=()

count_vitest() { # name json-file exit-code
  local p=0 f=0
  if [ -s "$2" ]; then
    read -r p f < <(node -e 'const r = require(process.argv[1]); console.log(r.numPassedTests, r.numFailedTests)' "$ROOT/$2")
  fi
  # A file that failed to load, or a runner that crashed, counts as a failure
  # even when no single test was reported failed.
  if [ "$3" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p)); failed=$((failed + f))
  if [ "$f" -gt 0 ]; then
    failures+=("$1")
    # Name each failed test with its first error line, so the end of a long
    # CI log says what broke without scrolling back through the reporters.
    if [ -s "$2" ]; then
      while IFS= read -r line; do failed_tests+=("$line"); done < <(node -e '
        const r = require(process.argv[1]);
        for (const file of r.testResults) {
          if (file.status === "failed" && file.assertionResults.every((t) => t.status !== "failed"))
            console.log(`  ${file.name.replace(process.cwd() + "/", "")}: ${(file.message || "").split("\n")[0].slice(0, 300)}`);
          for (const t of file.assertionResults)
            if (t.status === "failed")
              console.log(`  ${file.name.replace(process.cwd() + "/", "")} > ${t.fullName}: ${(t.failureMessages[0] || "").split("\n")[0].slice(0, 300)}`);
        }' "$ROOT/$2")
    fi
  fi
}

check() { # name command... : a check that passes or fails as a whole
  local name=$1; shift
  echo "==> $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
}

vitest_project() { # project
  echo "==> $1 tests"
  npx vitest run --project "$1" --reporter=default --reporter=json --outputFile.json="$OUT/$1.json"
  count_vitest "$1 tests" "$OUT/$1.json" $?
}

export PATH="$ROOT/node_modules/.bin:$PATH"

scripts/ensure-deps.sh || { echo "dependency install failed"; echo "0 passed, 1 failed"; exit 1; }

check "lint" npx eslint .
check "import circles" node scripts/check-cycles.mjs
check "format" npx prettier --check . --log-level warn
check "type-check" npx vue-tsc --noEmit -p tsconfig.json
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
  failed=$((failed + 1)); failures+=("test servers start")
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
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
