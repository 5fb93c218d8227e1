#!/usr/bin/env bash
# The verdicts of scripts/mac-smoke.sh: whole runs against simulated machines,
# and the verdict alone from fixtures of the helper's lines for what the
# simulated machine cannot be made to do. A machine description for a new
# case is one more row of the first table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
smoke="$here/../../scripts/mac-smoke.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name | machine description (empty: the default machine) | expected verdict
runs=(
  "default machine||verdict: ducked and restored"
  "browsers playing at level 0|$here/browsers-at-level-zero.json|verdict: silent input"
  "audio capture denied|$here/capture-denied.json|verdict: refused (audio-capture-not-permitted)"
)
# name | the helper's lines (\n between lines) | its exit status | expected verdict
fixtures=(
  "refused by macOS|[voice-media] browser-duck-unavailable: audio-capture-not-permitted|1|verdict: refused (audio-capture-not-permitted)"
  "another failure|[voice-media] browser-duck-unavailable: 560947818|1|verdict: failed (browser-duck-unavailable: 560947818)"
  "never started|simulated audio machine: bad description|1|verdict: inconclusive (the helper never started"
  "started without a health line|[voice-media] browser-duck-started\n[voice-media] browser-duck-restored|0|verdict: inconclusive (no health line"
  "silent in one period, heard in the next|[voice-media] browser-duck-started\n[voice-media] browser-duck-callbacks=90 running=1 input-peak=0.0000 gain=0.5\n[voice-media] browser-duck-started\n[voice-media] browser-duck-callbacks=93 running=1 input-peak=0.2500 gain=0.5\n[voice-media] browser-duck-restored|0|verdict: ducked and restored"
  "ducked, then ended by a signal|[voice-media] browser-duck-started\n[voice-media] browser-duck-callbacks=93 running=1 input-peak=0.7000 gain=0.5|143|verdict: ducked, not restored"
)

passes=0
failures=0
check() {
  local name=$1 output=$2 expected=$3
  if grep -qF -- "$expected" <<<"$output"; then
    echo "ok - $name"
    passes=$((passes + 1))
  else
    echo "not ok - $name: expected '$expected', got:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  fi
}

# The whole runs wait on real time (a 10 s session, then the stale heartbeat),
# so they run side by side.
pids=()
for index in "${!runs[@]}"; do
  IFS='|' read -r _ machine _ <<<"${runs[$index]}"
  bash "$smoke" --simulated $machine --report "$scratch/report-$index.txt" >"$scratch/output-$index.txt" 2>&1 &
  pids+=($!)
done
for index in "${!runs[@]}"; do
  IFS='|' read -r name _ expected <<<"${runs[$index]}"
  status=0
  wait "${pids[$index]}" || status=$?
  check "$name: exits 0" "status $status" "status 0"
  check "$name: verdict" "$(cat "$scratch/output-$index.txt")" "$expected"
  # The report holds what the terminal showed: the helper's lines and the verdict.
  report=$(cat "$scratch/report-$index.txt" 2>/dev/null || true)
  check "$name: the report has the helper's lines" "$report" "  [voice-media] browser-duck-"
  check "$name: the report has the verdict" "$report" "$expected"
done

for fixture in "${fixtures[@]}"; do
  IFS='|' read -r name lines status expected <<<"$fixture"
  printf '%b\n' "$lines" >"$scratch/lines"
  check "$name" "$(bash "$smoke" --verdict-from "$scratch/lines" "$status")" "$expected"
done

echo "# pass $passes"
echo "# fail $failures"
if ((failures > 0)); then
  echo "mac-smoke verdicts: $failures failed"
  exit 1
fi
echo "mac-smoke verdicts: all passed"
