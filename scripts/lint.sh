#!/usr/bin/env bash
# Checks formatting (clang-format) and runs clang-tidy with the checks in
# .clang-tidy over every source of the program's folders that the build
# compiles, and over the headers of all of them. Needs a configured build/.
# --with-tests: clang-tidy goes over the tests as well (about ten minutes
# more on two cores). The fuzzers are projects of their own and have no
# compile commands in build/, so clang-tidy leaves them out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
with_tests=0
case "${1:-}" in
  "") ;;
  --with-tests) with_tests=1 ;;
  *) echo "usage: $0 [--with-tests]" >&2; exit 2 ;;
esac
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/settings/fuzz/corpus/')
clang-format --dry-run --Werror "${sources[@]}"
# Every folder with sources is the program's but tests/, cmake/ and scripts/.
mapfile -t folders < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/' | cut -d/ -f1 | sort -u)
filter="($(IFS='|'; echo "${folders[*]}"))/"
# The units the build compiles (a file of another platform it does not).
mapfile -t compiled < <(python3 -c '
import json, os, sys
root = sys.argv[1]
for entry in json.load(open(os.path.join(root, "build", "compile_commands.json"))):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    print(path)' "$root" | sort -u)
units=()
for unit in "${compiled[@]}"; do
  case "$unit" in
    build/*|../*) ;;
    tests/*) ((with_tests)) && units+=("$unit") ;;
    *) units+=("$unit") ;;
  esac
done
if ((with_tests)); then filter="(${filter%/}|tests)/"; fi
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet --header-filter="$filter"
echo "lint: clean"
