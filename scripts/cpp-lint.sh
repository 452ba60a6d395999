#!/usr/bin/env bash
# The C++ checks of the desktop shell and its tests (src/, tests/shell/):
# clang-format must have nothing to change (.clang-format) and clang-tidy
# nothing to report (.clang-tidy, every finding an error). Exits non-zero on
# any finding.
#
# clang-tidy reads the compile database of a build of its own, configured to
# embed the small test fixture instead of the front end, so it needs no
# `npm run build`; only the generated store headers are built there. A file
# that passed is not checked again while its text, every project header, the
# compile database, the configuration and the clang-tidy release are the same
# (system headers are not part of that key).
#
# Usage: scripts/cpp-lint.sh        (CPP_LINT_JOBS, default 2: files in parallel)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=build/cpp-lint
CACHE=$BUILD/tidy-passed
JOBS=${CPP_LINT_JOBS:-2}

for tool in clang-format clang-tidy cmake sha256sum; do
  command -v "$tool" >/dev/null || { echo "cpp-lint: $tool is missing (scripts/ensure-deps.sh shell)"; exit 1; }
done

mapfile -t sources < <(find src tests/shell -name '*.cpp' -o -name '*.hpp' | sort)
status=0

echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}" || status=1

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  if ! out=$(cmake -S src -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVELMO_WEB_DIR="$ROOT/tests/shell/fixture-web" \
    -DVELMO_BROTLI_QUALITY=1 -DVELMO_BUILD_SHELL=ON -DVELMO_TEST_HOOKS=ON -DVELMO_BUILD_TESTS=ON 2>&1); then
    printf '%s\n' "$out"
    echo "cpp-lint: cannot configure the lint build"
    exit 1
  fi
fi
# The generated headers (web_assets.hpp and the like) must exist for the
# sources that include them to parse.
if ! cmake --build "$BUILD" -j"$JOBS" --target velmo_web_assets velmo_shell_icons velmo_fixture_assets \
  > "$BUILD/generate.log" 2>&1; then
  tail -40 "$BUILD/generate.log"
  echo "cpp-lint: cannot generate the headers the sources include"
  exit 1
fi

# Every source must be in the compile database, or clang-tidy never sees it.
units=()
for f in "${sources[@]}"; do
  [[ $f == *.cpp ]] || continue
  if grep -qF "\"file\": \"$ROOT/$f\"" "$BUILD/compile_commands.json"; then
    units+=("$f")
  else
    echo "cpp-lint: $f is not built by src/CMakeLists.txt, so clang-tidy cannot check it"
    status=1
  fi
done

mkdir -p "$CACHE"
shared=$( {
  clang-tidy --version
  cat .clang-tidy "$BUILD/compile_commands.json"
  for f in "${sources[@]}"; do [[ $f == *.hpp ]] && cat "$f"; done
  find "$BUILD" -path '*/embedded/*' -name '*.hpp' | sort | xargs cat
} | sha256sum | cut -d' ' -f1)

todo=()
for f in "${units[@]}"; do
  key=$( { echo "$shared"; cat "$f"; } | sha256sum | cut -d' ' -f1)
  stamp="$CACHE/${f//\//__}"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$key" ]; then
    rm -f "$stamp"
    todo+=("$f" "$key")
  fi
done

echo "clang-tidy: $(( ${#todo[@]} / 2 )) of ${#units[@]} files to check"
tidy_one() { # file key
  local out
  if out=$(clang-tidy -p "$BUILD" --quiet "$1" 2>&1); then
    echo "$2" > "$CACHE/${1//\//__}"
  else
    printf '%s\n' "$out" | grep -v ' warnings\? generated\.$'
    return 1
  fi
}
export -f tidy_one
export BUILD CACHE
if [ ${#todo[@]} -gt 0 ]; then
  printf '%s\0' "${todo[@]}" | xargs -0 -n2 -P"$JOBS" bash -c 'tidy_one "$@"' _ || status=1
fi

if [ "$status" -eq 0 ]; then echo "cpp-lint: clean"; else echo "cpp-lint: findings above"; fi
exit "$status"
