#!/usr/bin/env bash
# What the built program costs while it stands guard, as a ratio to what
# waking at all costs on this machine at the same moment: beside the program
# the meter runs the floor (a process that only wakes every 100 ms) and the
# lean tick (the tick's necessary work on a port file), over the same
# seconds, in the states disarmed, armed and alarm. In service mode as systemd
# runs it, then the window on an X server (Xvfb) with and without the wiring
# board; then the allocations per tick, and the time from start to the first
# tick. Each figure is taken only after the port files show the ticks running
# on schedule in that state; the run fails when they do not. The machine's
# load is printed with every figure, and the ratios are what to compare: on a
# virtual machine the floor itself moves with the neighbours' load.
#   scripts/measure-idle-cpu.sh [SECONDS] [--cores A,B,C]   (default 60 s per state)
# --cores pins the floor, the lean tick and the program to a core each (all
# of the program's threads on the third); pick cores nothing else runs on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
exe="${KVELTO_PROGRAM:-$root/build/program/kvelto}"
meter="$root/build/tests/idle/idle_meter"
for built in "$exe" "$meter"; do
  if [ ! -x "$built" ]; then
    echo "measure-idle-cpu: $built is missing; run scripts/build.sh first" >&2
    exit 2
  fi
done

status=0
measure() { "$@" || status=1; }
xvfb() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$@"
}

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -n), $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"
measure "$meter" "$exe" --service --seconds "$seconds" "$@"
if command -v xvfb-run >/dev/null; then
  for board in --no-board ""; do
    measure xvfb "$meter" "$exe" --seconds "$seconds" $board "$@"
  done
else
  echo "measure-idle-cpu: xvfb-run is missing (scripts/setup.sh installs it); no figures under X" >&2
  status=1
fi
# Counting allocations costs a little at each; the figures above go without.
measure "$meter" "$exe" --service --seconds 10 --allocations "$@"
if command -v xvfb-run >/dev/null; then
  measure xvfb "$meter" "$exe" --seconds 10 --no-board --allocations "$@"
fi
measure "$meter" "$exe" --service --starts 20 "$@"
exit "$status"
