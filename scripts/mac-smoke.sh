#!/usr/bin/env bash
# One command for a person with a Mac:
#
#   bash scripts/mac-smoke.sh [--uiohook-prefix DIR] [--report FILE]
#
# Needs: macOS 14.2 or later; Xcode's command line tools (clang, lipo, otool,
# codesign; vtool where present); CMake; pkg-config; libuv's headers, found
# through pkg-config ('libuv') or CMake's search for uv.h; libuiohook 1.2 where
# pkg-config finds it, or --uiohook-prefix. With Homebrew:
# `brew install cmake pkg-config libuv`, and libuiohook 1.2 built from source.
#
# Builds the Release helper and the add-on's modules for arm64 and x86_64,
# checks both architectures, each product's oldest macOS and the helper's
# libraries against cmake/ProductSettings.cmake, signs the helper ad hoc and
# verifies the signature, runs --self-test, asks you to play a video in Safari
# and runs --probe, reporting whether it counted a playing browser process
# (Safari's sound plays from WebKit's GPU process, which the helper finds
# through the app responsible for it), and then a 10 s ducking session while
# the browser plays, with a heartbeat kept fresh and then let go stale. It ends with a verdict and writes everything to one report file to
# attach to a bug report. A check that fails, or a tool that fails, is a
# PROBLEM line; the run goes on to the verdict all the same.
#
# During the session macOS may ask, once, whether the app that started the
# helper (your terminal) may record system audio. Answer it within the 10 s.
# Unanswered, the helper waits for the answer inside Core Audio and ducks
# nothing; once the heartbeat is stale the watchdog ends it (about 7 s after
# the session), and the verdict is "inconclusive (the helper never started
# ducking ...)": answer the prompt and run this again. Denied, the verdict is
# "refused".
#
# Off Apple, --simulated runs the same steps against the simulated machine
# (no lipo, vtool/otool or codesign), optionally with a machine description:
#
#   bash scripts/mac-smoke.sh --simulated [MACHINE.json] [--report FILE]
#
# For the script's own tests, --stand-in-tools DIR [MACHINE.json] runs the Mac
# half off Apple with DIR first on PATH, where tests/mac_smoke/tools holds
# stand-ins of Apple's tools that describe a Mac build (tests/mac_smoke/run.sh),
# and the helper built here runs against the simulated machine (the default
# one, or MACHINE.json).
#
# The Mac steps have not been run on a Mac by us: our machines are Linux. The
# exit status is 0 when every check passed, whatever the verdict.
#
# --verdict-from FILE [STATUS] prints the verdict for a file of the helper's
# lines and its exit status (default 0).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

session_seconds=10
# The helper gives the browsers back once the heartbeat is 6 s old and ends
# within a second of that; a run that takes much longer has hung.
exit_grace_seconds=20

# verdict <file of the helper's standard error> <helper's exit status>
# Prints "verdict: <what happened>" and what to do about it.
verdict() {
  local lines=$1 status=$2
  local reason peaks
  reason=$(sed -n 's/^\[voice-media\] browser-duck-unavailable: //p' "$lines" | head -1)
  peaks=$(sed -n 's/^\[voice-media\] browser-duck-callbacks=.* input-peak=\([0-9.]*\) .*/\1/p' "$lines")
  if [[ $reason == audio-capture-not-permitted ]]; then
    echo "verdict: refused (audio-capture-not-permitted)"
    echo "  macOS did not let the helper capture audio. Open System Settings > Privacy & Security >"
    echo "  Screen & System Audio Recording > System Audio Recording Only, allow the app that started"
    echo "  the helper (here: your terminal), then quit and restart that app and run this again."
  elif [[ -n $reason ]]; then
    echo "verdict: failed (browser-duck-unavailable: $reason)"
    echo "  The helper could not duck; the reason above is a Core Audio status or the helper's own word."
  elif ! grep -q '^\[voice-media\] browser-duck-started' "$lines"; then
    echo "verdict: inconclusive (the helper never started ducking; exit status $status)"
    echo "  If macOS asked to allow audio recording and nobody answered in time, the helper was still"
    echo "  waiting for the answer when its heartbeat went stale: answer the prompt and run this again."
  elif [[ -z $peaks ]]; then
    echo "verdict: inconclusive (no health line: the render callback reported nothing; exit status $status)"
  elif ! awk '$1 > 0 { found = 1 } END { exit !found }' <<<"$peaks"; then
    echo "verdict: silent input (every health line says input-peak=0.0000)"
    echo "  The tap delivered only silence while a browser should have been playing. Either nothing"
    echo "  played, or macOS gives the tap silence because audio capture is not allowed: check"
    echo "  System Settings > Privacy & Security > Screen & System Audio Recording >"
    echo "  System Audio Recording Only, then restart the app that started the helper."
  elif [[ $status -ne 0 ]] || ! grep -q '^\[voice-media\] browser-duck-restored' "$lines"; then
    echo "verdict: ducked, not restored (exit status $status, no browser-duck-restored line)"
  else
    echo "verdict: ducked and restored"
  fi
}

simulated=false
stand_in_tools=""
machine=""
report=""
uiohook_prefix=""
while (($# > 0)); do
  case $1 in
    --simulated)
      simulated=true
      if [[ $# -gt 1 && $2 != --* ]]; then machine=$(realpath "$2"); shift; fi ;;
    --report) report=$2; shift ;;
    --stand-in-tools)
      stand_in_tools=$(cd "$2" && pwd); shift
      if [[ $# -gt 1 && $2 != --* ]]; then machine=$(realpath "$2"); shift; fi ;;
    --uiohook-prefix) uiohook_prefix=$2; shift ;;
    --verdict-from) verdict "$2" "${3:-0}"; exit 0 ;;
    *) echo "usage: mac-smoke.sh [--simulated [MACHINE.json] | --stand-in-tools DIR [MACHINE.json]] [--report FILE] [--uiohook-prefix DIR]" >&2; exit 64 ;;
  esac
  shift
done

if [[ -n $stand_in_tools ]]; then
  $simulated && { echo "mac-smoke: --stand-in-tools is for the Mac half, not --simulated" >&2; exit 64; }
  PATH="$stand_in_tools:$PATH"
elif ! $simulated && [[ $(uname -s) != Darwin ]]; then
  echo "mac-smoke: this is for a Mac; off Apple run it with --simulated" >&2
  exit 64
fi
if ! $simulated; then
  missing=()
  for tool in cmake pkg-config lipo otool codesign; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]} > 0)); then
    echo "mac-smoke: not found: ${missing[*]}. Needs Xcode's command line tools (xcode-select --install)," >&2
    echo "CMake and pkg-config (for example: brew install cmake pkg-config libuv)." >&2
    exit 64
  fi
fi
report=${report:-$root/out/mac-smoke/report-$(date -u +%Y%m%dT%H%M%SZ).txt}
mkdir -p "$(dirname "$report")"
# macOS's realpath has no -m; the folder exists now.
report="$(cd "$(dirname "$report")" && pwd)/$(basename "$report")"

smoke() {
  # In the pipeline below, a subshell of its own: stop at the first failure.
  set -e
  scratch=$(mktemp -d)
  helper_pid=""
  cleanup() {
    if [[ -n $helper_pid ]]; then kill "$helper_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
  }
  trap cleanup EXIT

  problems=0
  step() { printf '\n=== %s\n' "$*"; }
  check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "PROBLEM: $what"; problems=$((problems + 1)); fi
  }

  step "machine"
  echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  if $simulated; then
    echo "simulated machine: ${machine:-the default one}"
  else
    [[ -z $stand_in_tools ]] || echo "STAND-IN TOOLS from $stand_in_tools: not a Mac; a test of this script (simulated machine: ${machine:-the default one})"
    echo "macOS $(sw_vers -productVersion 2>/dev/null || echo unknown) ($(sw_vers -buildVersion 2>/dev/null || echo unknown)), $(uname -m)"
    xcodebuild -version 2>/dev/null | head -1 || true
    if pkg-config --exists libuv 2>/dev/null; then
      echo "libuv $(pkg-config --modversion libuv) (pkg-config)"
    else
      echo "libuv: pkg-config does not know it; CMake looks for uv.h itself (or set HALVO_LIBUV_INCLUDE_DIR)"
    fi
  fi

  cmake -P cmake/PrintProductSettings.cmake 2>"$scratch/settings"
  setting() { sed -n "s/^$1=//p" "$scratch/settings" | tr ';' ' '; }

  step "build"
  if $simulated; then
    build="$root/build"
    [[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(nproc)" --target halvo-voice-media
  else
    build="$root/build-mac-smoke"
    prefix_args=()
    if [[ -n $uiohook_prefix ]]; then prefix_args=(-DCMAKE_PREFIX_PATH="$uiohook_prefix"); fi
    # Warnings are not errors here: a newer Xcode's new warning must not stop
    # the smoke run (scripts/check-sdk.sh holds our sources to them in CI).
    # macOS's bash 3.2 calls an empty array unbound under set -u.
    if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHALVO_TESTS=OFF -DHALVO_BENCHMARKS=OFF \
      -DHALVO_WERROR=OFF -DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" ${prefix_args[@]+"${prefix_args[@]}"} ||
      ! cmake --build "$build" -j "$(sysctl -n hw.ncpu 2>/dev/null || echo 2)" \
        --target halvo-voice-media hook-worker focus-probe frontmost-probe; then
      echo "PROBLEM: the build failed (above)"
      step "verdict"
      echo "verdict: not run (the build failed)"
      echo "report: $report"
      return 1
    fi
  fi
  helper="$build/electron/native/voice-media/halvo-voice-media"

  if $simulated; then
    step "architectures, minimum macOS, frameworks, signature: skipped (simulated machine)"
  else
    # product name in ProductSettings.cmake, then the files it is made of
    products=("helper:$helper")
    for module in hook-worker focus-probe frontmost-probe; do
      setting_name=focus
      [[ $module == hook-worker ]] && setting_name=hook_worker
      while IFS= read -r object; do
        products+=("$setting_name:$object")
      done < <(find "$build/electron/native/voice-hook/CMakeFiles/$module.dir" -name '*.o')
    done

    step "architectures (lipo)"
    for entry in "${products[@]}"; do
      file=${entry#*:}
      archs=$(lipo -archs "$file" 2>&1 || true)
      echo "${file#"$build"/}: $archs"
      check "${file##*/} has arm64 and x86_64" bash -c '[[ " $1 " == *" arm64 "* && " $1 " == *" x86_64 "* ]]' _ "$archs"
    done

    step "minimum macOS (vtool, else otool)"
    # A tool that fails is a PROBLEM of that file, never the end of the run.
    for entry in "${products[@]}"; do
      product=${entry%%:*} file=${entry#*:}
      wanted=$(setting "HALVO_APPLE_${product}_MACOS")
      for arch in arm64 x86_64; do
        if command -v vtool >/dev/null; then
          tool="vtool -arch $arch -show-build"
        else
          tool="otool -arch $arch -l"
        fi
        if ! $tool "$file" >"$scratch/tool-output" 2>"$scratch/tool-error"; then
          check "${file##*/} ($arch) runs from macOS $wanted (${tool%% *} failed: $(head -1 "$scratch/tool-error"))" false
          continue
        fi
        minos=$(awk '$1 == "minos" { print $2; exit }' "$scratch/tool-output")
        check "${file##*/} ($arch) runs from macOS $wanted (says ${minos:-nothing})" test "$minos" = "$wanted"
      done
    done

    step "libraries the helper links (otool -L)"
    # Apple's linker records, besides the frameworks the helper names,
    # CoreFoundation (re-exported by Foundation and used directly: CFRelease,
    # kCFBooleanTrue, constant strings), libobjc, libc++ and libSystem.
    wanted=$(setting HALVO_APPLE_helper_FRAMEWORKS | tr ' ' '\n' | sort -u | tr '\n' ' ')
    recorded="CoreFoundation libobjc.A.dylib libc++.1.dylib libSystem.B.dylib"
    if otool -L "$helper" >"$scratch/tool-output" 2>"$scratch/tool-error"; then
      cat "$scratch/tool-output"
      # Each library once, whatever the number of architectures: frameworks by
      # name, other libraries by file name.
      linked=$(awk '/^[ \t]/ { print $1 }' "$scratch/tool-output" |
        sed -e 's|^.*/\([^/]*\)\.framework/.*$|\1|' -e 's|^.*/||' | sort -u | tr '\n' ' ')
      missing="" extra=""
      for name in $wanted; do [[ " $linked " == *" $name "* ]] || missing+="$name "; done
      for name in $linked; do
        [[ " $wanted $recorded " == *" $name "* ]] || extra+="$name "
      done
      check "the helper links $wanted(and what Apple's linker adds: $recorded), nothing else${missing:+; missing: $missing}${extra:+; also links: $extra}" \
        test -z "$missing$extra"
    else
      check "the helper's libraries (otool -L failed: $(head -1 "$scratch/tool-error"))" false
    fi

    step "ad-hoc signature (codesign)"
    signed="$scratch/halvo-voice-media"
    cp "$helper" "$signed"
    if codesign --force --sign - --options runtime "$signed" 2>"$scratch/tool-error"; then
      check "codesign --verify accepts the ad-hoc signed helper" codesign --verify --strict --verbose=2 "$signed"
      codesign --display --verbose=2 "$signed" 2>&1 | sed 's/^/  /' || true
      helper=$signed
    else
      check "codesign signs the helper ad hoc ($(head -1 "$scratch/tool-error")); the rest runs unsigned" false
    fi
  fi

  export HALVO_SIM_AUDIO_MACHINE=$machine
  [[ -n $machine ]] || unset HALVO_SIM_AUDIO_MACHINE

  step "halvo-voice-media --self-test"
  status=0
  "$helper" --self-test || status=$?
  check "--self-test exits 0 (status $status)" test "$status" -eq 0

  step "halvo-voice-media --probe"
  if ! $simulated; then
    # Safari is the browser whose sound another process plays (WebKit's GPU
    # process), so it is the one this step asks for.
    echo "Start playing a video with sound in Safari now, and keep it playing until the end of the run."
    echo "The probe should count Safari's sound as a playing browser process."
    if [[ -t 0 ]]; then read -r -p "Press Enter when Safari is playing... "; fi
  fi
  status=0
  "$helper" --probe >"$scratch/probe" || status=$?
  cat "$scratch/probe"
  check "--probe exits 0 (status $status)" test "$status" -eq 0
  counted=$(sed -n 's/^eligible-browser-processes=\([0-9][0-9]*\)$/\1/p' "$scratch/probe" | head -1)
  check "--probe counted a playing browser process (eligible-browser-processes=${counted:-missing})" \
    test "${counted:-0}" -gt 0

  step "ducking session: $session_seconds s with a fresh heartbeat, then stale"
  if ! $simulated; then
    echo "Keep Safari's video playing (sound in another browser, Chrome for example, does as well)."
    echo "It should drop to half its level while the session runs and come back when it ends."
    echo "macOS may ask whether this terminal may record system audio: answer within the $session_seconds s."
    echo "Unanswered, the helper waits for the answer, ducks nothing, and the verdict is inconclusive."
    if [[ -t 0 ]]; then read -r -p "Press Enter when the browser is playing... "; fi
  fi
  heartbeat="$scratch/heartbeat"
  lines="$scratch/lines"
  touch "$heartbeat"
  "$helper" "$heartbeat" 2>"$lines" &
  helper_pid=$!
  began=$SECONDS
  # A helper that refuses ends at once; the session does not wait it out.
  while ((SECONDS - began < session_seconds)) && kill -0 "$helper_pid" 2>/dev/null; do
    touch "$heartbeat"
    sleep 0.5
  done
  if kill -0 "$helper_pid" 2>/dev/null; then
    echo "heartbeat let go at ${session_seconds} s; waiting for the helper to restore and end"
  else
    echo "the helper ended by itself after $((SECONDS - began)) s, while the heartbeat was still fresh"
  fi
  status=""
  while ((SECONDS - began < session_seconds + exit_grace_seconds)); do
    if ! kill -0 "$helper_pid" 2>/dev/null; then
      wait "$helper_pid" && status=0 || status=$?
      break
    fi
    sleep 0.2
  done
  if [[ -z $status ]]; then
    echo "PROBLEM: the helper was still running $exit_grace_seconds s after the heartbeat was let go; stopped it"
    problems=$((problems + 1))
    kill "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" && status=0 || status=$?
  fi
  helper_pid=""
  echo "helper exited with status $status after $((SECONDS - began)) s; its lines:"
  sed 's/^/  /' "$lines"

  step "verdict"
  verdict "$lines" "$status"
  echo "checks with problems: $problems"
  echo "report: $report"
  if ! $simulated; then
    echo "Attach the report file to a bug report, and say whether the browser got quieter and came back."
  fi
  ((problems == 0))
}

# Everything goes to the terminal and into the report; the pipeline waits for
# tee, so the report is complete when the script ends.
set +e
smoke 2>&1 | tee "$report"
status=${PIPESTATUS[0]}
set -e
exit "$status"
