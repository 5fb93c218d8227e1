#!/usr/bin/env bash
# Runs the randomised schedule generators from the plain build folder `build`
# (configured as scripts/test.sh configures it), building what they need.
#   bash scripts/schedules.sh [helper|hook|focus|all] [--seed S] [--seeds N]
# Each prints its failures with the seed, the schedule and the command that
# replays it, then one summary line. A soak: bash scripts/schedules.sh helper --seeds 5000
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: bash scripts/schedules.sh [helper|hook|focus|all] [--seed S] [--seeds N]" >&2; }

which=all
if [[ $# -gt 0 && $1 != --* ]]; then
  which=$1
  shift
fi
seed_args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --seed | --seeds)
      [[ $# -ge 2 ]] || { usage; exit 64; }
      seed_args+=("$1" "$2")
      shift 2
      ;;
    *) usage; exit 64 ;;
  esac
done

# name, folder under tests/ (and under build/tests/), program
generators=(
  "helper helper_schedules helper_schedules"
  "hook hook_worker_schedules hook_worker_schedules"
  "focus focus_schedules focus_schedules"
)
case $which in
  helper | hook | focus | all) ;;
  *) usage; exit 64 ;;
esac

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
status=0
for generator in "${generators[@]}"; do
  read -r name folder program <<<"$generator"
  [[ $which == all || $which == "$name" ]] || continue
  if [[ ! -f tests/$folder/CMakeLists.txt ]]; then
    echo "$name schedules: not in this tree" >&2
    [[ $which == all ]] || status=1
    continue
  fi
  cmake --build build -j "$(nproc)" --target "$program" >/dev/null
  extra=()
  # The helper's seeds mostly wait on real time: run several at once.
  [[ $name == helper ]] && extra=(--jobs "$(($(nproc) * 2))")
  "build/tests/$folder/$program" "${seed_args[@]}" "${extra[@]}" || status=1
done
exit $status
