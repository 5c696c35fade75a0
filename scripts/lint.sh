#!/usr/bin/env bash
# Checks formatting (clang-format) and runs clang-tidy with the checks in
# .clang-tidy over the project's own sources. Needs a configured build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/settings/fuzz/corpus/')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t units < <(git ls-files 'app/*.cpp' 'lptio/*.cpp' 'smssend/*.cpp' 'settings/*.cpp' | grep -v win_system.cpp)
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet
echo "lint: clean"
