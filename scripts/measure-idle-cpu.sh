#!/usr/bin/env bash
# What the built program costs while it stands guard, as one core's processor
# time and wakeups per second, in the states disarmed, armed and alarm:
# offscreen and on an X server (Xvfb), each with and without the wiring
# board, and then the time from start to the first tick. Each figure is taken
# only after the port file shows the tick running on schedule in that state;
# the run fails when it does not. The machine's load is printed with every
# figure: take figures on a quiet machine.
#   scripts/measure-idle-cpu.sh [SECONDS] [--threads]   (default 60 s per state)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
exe="$root/build/program/kvelto"
meter="$root/build/tests/idle/idle_meter"
for built in "$exe" "$meter"; do
  if [ ! -x "$built" ]; then
    echo "measure-idle-cpu: $built is missing; run scripts/build.sh first" >&2
    exit 2
  fi
done

status=0
measure() { "$@" || status=1; }

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -n), $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"
for board in "" --no-board; do
  QT_QPA_PLATFORM=offscreen measure "$meter" "$exe" --seconds "$seconds" $board "$@"
done
if command -v xvfb-run >/dev/null; then
  for board in "" --no-board; do
    measure xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
      env QT_QPA_PLATFORM=xcb "$meter" "$exe" --seconds "$seconds" $board "$@"
  done
else
  echo "measure-idle-cpu: xvfb-run is missing (scripts/setup.sh installs it); no figures under X" >&2
  status=1
fi
QT_QPA_PLATFORM=offscreen measure "$meter" "$exe" --starts 20
exit "$status"
