#!/usr/bin/env bash
# The verdicts of scripts/mac-smoke.sh: whole runs against simulated machines,
# the verdict alone from fixtures of the helper's lines for what the
# simulated machine cannot be made to do, and the Mac half of the script run
# here: --stand-in-tools puts stand-ins of Apple's tools (tools/, which
# describe a Mac build from mac-builds/*.facts in the tools' own formats; see
# tools/README.md) first on PATH, so every Mac-only line runs, with the helper
# built here against the simulated machine. A machine description for a new
# case is one more row of the first table, a Mac build one more row of the last.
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

# name | facts of the Mac build | machine description (empty: the default machine) | exit status |
#   lines the output must have (;; between them) | a line it must not have
mac_runs=(
  "good universal build, CoreFoundation and libobjc recorded|good-universal.facts||0|ok: halvo-voice-media has arm64 and x86_64;;ok: halvo-voice-media (x86_64) runs from macOS 14.2;;ok: the helper links;;ok: codesign --verify;;Start playing a video with sound in Safari;;ok: --probe counted a playing browser process (eligible-browser-processes=;;verdict: ducked and restored|PROBLEM"
  "helper built for arm64 only|helper-arm64-only.facts||1|PROBLEM: halvo-voice-media has arm64 and x86_64;;PROBLEM: halvo-voice-media (x86_64) runs from macOS 14.2 (vtool failed;;ok: halvo-voice-media (arm64) runs from macOS 14.2;;verdict: ducked and restored|"
  "helper links a framework too many|framework-too-many.facts||1|PROBLEM: the helper links;;also links: AppKit;;verdict: ducked and restored|"
  "vtool fails|vtool-fails.facts||1|PROBLEM: halvo-voice-media (arm64) runs from macOS 14.2 (vtool failed: vtool (stand-in);;ok: the helper links;;verdict: ducked and restored|"
  "only Safari plays, through its WebKit GPU process, beside Mail's|good-universal.facts|$here/safari-only.json|0|ok: --probe counted a playing browser process (eligible-browser-processes=1);;verdict: ducked and restored|PROBLEM"
  "no browser plays during the probe|good-universal.facts|$here/no-browser-playing.json|1|PROBLEM: --probe counted a playing browser process (eligible-browser-processes=0);;ok: --probe exits 0;;verdict: inconclusive (the helper never started ducking|ok: --probe counted"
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
# so they run side by side, and beside the Mac half below.
pids=()
for index in "${!runs[@]}"; do
  IFS='|' read -r _ machine _ <<<"${runs[$index]}"
  bash "$smoke" --simulated $machine --report "$scratch/report-$index.txt" >"$scratch/output-$index.txt" 2>&1 &
  pids+=($!)
done
# The Mac half configures and builds build-mac-smoke in each run, so a run
# starts only once the one before is past its build (its output has reached
# the self-test, or it ended): the builds go one after another, the 10 s
# sessions side by side.
mac_pids=()
for index in "${!mac_runs[@]}"; do
  IFS='|' read -r _ facts machine _ <<<"${mac_runs[$index]}"
  output_file="$scratch/mac-output-$index.txt"
  : >"$output_file"
  HALVO_MAC_TOOLS_FACTS="$here/mac-builds/$facts" bash "$smoke" --stand-in-tools "$here/tools" $machine \
    --report "$scratch/mac-report-$index.txt" </dev/null >"$output_file" 2>&1 &
  mac_pids+=($!)
  while kill -0 "$!" 2>/dev/null && ! grep -q '^=== halvo-voice-media --self-test' "$output_file"; do
    sleep 0.2
  done
done
for index in "${!mac_runs[@]}"; do
  IFS='|' read -r name facts _ expected_status wanted unwanted <<<"${mac_runs[$index]}"
  status=0
  wait "${mac_pids[$index]}" || status=$?
  output=$(cat "$scratch/mac-output-$index.txt")
  check "Mac half, $name: exits $expected_status" "status $status" "status $expected_status"
  while IFS= read -r line; do
    [[ -n $line ]] && check "Mac half, $name: '$line'" "$output" "$line"
  done <<<"${wanted//;;/$'\n'}"
  if [[ -n $unwanted ]]; then
    if grep -qF -- "$unwanted" <<<"$output"; then
      echo "not ok - Mac half, $name: no '$unwanted' line, got:"
      grep -F -- "$unwanted" <<<"$output" | sed 's/^/    /'
      failures=$((failures + 1))
    else
      echo "ok - Mac half, $name: no '$unwanted' line"
      passes=$((passes + 1))
    fi
  fi
  check "Mac half, $name: the report has the verdict" "$(cat "$scratch/mac-report-$index.txt" 2>/dev/null)" "verdict: "
done

# The simulated runs, started above, went on meanwhile.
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
