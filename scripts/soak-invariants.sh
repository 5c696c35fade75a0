#!/usr/bin/env bash
# Long runs of the controller's invariants over random histories
# (tests/controller/invariants_test.cpp), by hand:
#   scripts/soak-invariants.sh 2000     # 2000 histories
#   scripts/soak-invariants.sh 30m      # for half an hour (s, m or h)
# Runs the built test in rounds of ROUND histories (default 50), each with a
# fresh seed, up to MAX_SIZE steps a history (default 100), and adds up what
# the rounds report. The first failure stops it: its shrunk history and the
# RC_PARAMS that reproduce it are printed, and the exit code is 1. A test
# that cannot be run (say "Text file busy" while it is being linked) is told
# as such, with the exit code 2.
# Needs a configured and built build/ (scripts/build.sh); TEST names another
# build of the test (a copy, so that building goes on during a soak).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
test="${TEST:-$root/build/tests/controller/controller_invariants_test}"
[ -x "$test" ] || { echo "no $test: build first" >&2; exit 2; }
budget="${1:-200}"
round="${ROUND:-50}"
size="${MAX_SIZE:-100}"
case "$budget" in
  *h) deadline=$(( $(date +%s) + ${budget%h} * 3600 )); count=0 ;;
  *m) deadline=$(( $(date +%s) + ${budget%m} * 60 )); count=0 ;;
  *s) deadline=$(( $(date +%s) + ${budget%s} )); count=0 ;;
  ''|*[!0-9]*) echo "usage: $0 [HISTORIES | DURATION(s|m|h)]" >&2; exit 2 ;;
  *) deadline=0; count="$budget" ;;
esac

export QT_QPA_PLATFORM=offscreen
names=(histories steps ticks starts boxes failed restored alarms disarms settled raised messages gateway repeats stormy
  begun home bypassed homedoors panics refused lockouts held portfaults portticks)
declare -A sum
for n in "${names[@]}"; do sum[$n]=0; done
rounds=0
started=$(date +%s)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "soak: each round's output in $log (a failure is told there as soon as found)"
while :; do
  if ((deadline)); then (( $(date +%s) < deadline )) || break
  else (( sum[histories] < count )) || break; fi
  n=$round
  if ((deadline == 0 && count - sum[histories] < n)); then n=$((count - sum[histories])); fi
  seed=$(( (RANDOM << 15 | RANDOM) + 1 ))
  status=0
  RC_PARAMS="seed=$seed max_success=$n max_size=$size" \
    "$test" --gtest_filter='ControllerInvariants.*' >"$log" 2>&1 || status=$?
  if ((status == 126 || status == 127)); then
    # Not run at all (being linked: "Text file busy"; gone; not executable):
    # no history ran, so none failed.
    cat "$log" >&2
    echo "soak: cannot run $test (exit $status) after $rounds rounds; TEST= a copy to build meanwhile" >&2
    exit 2
  fi
  if ((status != 0)); then
    cat "$log"
    echo "soak: a history failed (seed $seed) after $rounds rounds" >&2
    exit 1
  fi
  line=$(grep '^histories ' "$log" | tail -1)
  # "histories H, steps S, ticks T, starts N (B with a box ..., F without a driver), guards restored R,
  #  alarms A, disarms of an alarm D, fire loops watched again W, alarms raised again at a restart E,
  #  messages M, at the gateway G (repeats marked P), cut short by a storm of messages C,
  #  armings home begun A, armed home H (loops left out opened B, others opened O), panics P (refused R),
  #  code lockouts L, held armings told T, port file faults F (ticks with it broken K)"
  read -r -a figures <<<"$(echo "$line" | grep -o '[0-9]\+' | tr '\n' ' ')"
  for i in "${!names[@]}"; do sum[${names[$i]}]=$(( sum[${names[$i]}] + figures[$i] )); done
  rounds=$((rounds + 1))
done
echo "soak: $rounds rounds in $(( $(date +%s) - started )) s, no failure"
echo "histories ${sum[histories]}, steps ${sum[steps]}, ticks ${sum[ticks]}, starts ${sum[starts]}" \
  "(${sum[boxes]} with a box open while ticks ran, ${sum[failed]} without a driver)," \
  "guards restored ${sum[restored]}, alarms ${sum[alarms]}, disarms of an alarm ${sum[disarms]}," \
  "fire loops watched again ${sum[settled]}, alarms raised again at a restart ${sum[raised]}," \
  "messages ${sum[messages]}, at the gateway ${sum[gateway]}" \
  "(repeats marked ${sum[repeats]}), cut short by a storm of messages ${sum[stormy]}," \
  "armings home begun ${sum[begun]}, armed home ${sum[home]} (loops left out opened ${sum[bypassed]}, others opened ${sum[homedoors]})," \
  "panics ${sum[panics]} (refused ${sum[refused]}), code lockouts ${sum[lockouts]}," \
  "held armings told ${sum[held]}, port file faults ${sum[portfaults]} (ticks with it broken ${sum[portticks]})"
