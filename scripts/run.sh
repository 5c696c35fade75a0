#!/usr/bin/env bash
# Sets up, builds and starts Kvelto in its window, on a virtual port kept in
# run/port.bin with the wiring board beside it; settings and log go to run/.
# Installs only what the program needs and builds only the program, in
# build-run/ (release, no tests); scripts/test.sh sets up and builds all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-run"
say() { echo "run.sh: $*"; }

say "installing what is missing"
"$root/scripts/setup.sh" --run
say "building the program"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKVELTO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kvelto --parallel "$(nproc)"
exe="$build/program/kvelto"

mkdir -p "$root/run"
cd "$root/run"
# A first start has no settings file, which the window would report in a
# box: the program itself writes one with its design values first.
if [ ! -e Kvelto.ini ]; then
  "$exe" --set LptPort='$278' >/dev/null
fi
say "starting Kvelto in $root/run"
exec "$exe" --virtual-port port.bin "$@"
