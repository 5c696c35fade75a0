#!/usr/bin/env bash
# Runs the built program idle and disarmed on a virtual port file, offscreen,
# in a scratch folder, and prints the processor time it used while idle as a
# percentage of one core. Fails when that reaches 1 %.
#   scripts/measure-idle-cpu.sh [SECONDS]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
exe="$root/build/app/kvelto"
if [ ! -x "$exe" ]; then
  echo "measure-idle-cpu: $exe is missing; run scripts/build.sh first" >&2
  exit 2
fi

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of the process, in clock ticks.
cpu_ticks() {
  local stat
  stat="$(cat "/proc/$1/stat")"
  stat="${stat##*) }" # fields from the third on; the name may hold blanks
  awk '{ print $12 + $13 }' <<<"$stat"
}
now_ns() { date +%s%N; }

cd "$work"
QT_QPA_PLATFORM=offscreen "$exe" --virtual-port "$work/port.bin" >"$work/output.txt" 2>&1 &
pid=$!

# Start-up is not idle time: measure from a moment after it.
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "measure-idle-cpu: the program ended at start:" >&2
  cat "$work/output.txt" >&2
  exit 2
fi
ticks0="$(cpu_ticks "$pid")"
t0="$(now_ns)"
sleep "$seconds"
ticks1="$(cpu_ticks "$pid")"
t1="$(now_ns)"

kill -TERM "$pid"
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid" 2>/dev/null || true
pid=""

hz="$(getconf CLK_TCK)"
percent="$(awk -v d="$((ticks1 - ticks0))" -v hz="$hz" -v ns="$((t1 - t0))" \
  'BEGIN { printf "%.2f", 100 * (d / hz) / (ns / 1e9) }')"
echo "idle CPU: $percent % of one core over $seconds s ($((ticks1 - ticks0)) ticks of 1/$hz s)"
awk -v p="$percent" 'BEGIN { exit !(p < 1.0) }' || {
  echo "measure-idle-cpu: 1 % or more" >&2
  exit 1
}
