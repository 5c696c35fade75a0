#!/usr/bin/env bash
# Sets up, builds and starts Kvelto. On a machine without a parallel port it
# runs on a virtual port kept in run/port.bin; settings and log go to run/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --run
"$root/scripts/build.sh"
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/program/kvelto" --virtual-port port.bin "$@"
