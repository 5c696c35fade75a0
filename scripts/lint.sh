#!/usr/bin/env bash
# Checks formatting (clang-format) and runs clang-tidy with the checks in
# .clang-tidy over the project's own sources. Needs a configured build/.
# --with-tests: clang-tidy goes over the tests as well (about ten minutes
# more on two cores). The settings fuzzer is a project of its own and has no
# compile commands in build/, so clang-tidy leaves it out.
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
mapfile -t units < <(git ls-files 'app/*.cpp' 'lptio/*.cpp' 'smssend/*.cpp' 'settings/*.cpp' 'mqtt/*.cpp' 'service/*.cpp' 'outbox/*.cpp' 'reports/*.cpp' | grep -v win_system.cpp)
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet
if ((with_tests)); then
  mapfile -t tests < <(git ls-files 'tests/*.cpp' | grep -v '^tests/settings/fuzz/')
  printf '%s\n' "${tests[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet \
    --header-filter='(app|lptio|smssend|settings|mqtt|outbox|reports|tests)/'
fi
echo "lint: clean"
