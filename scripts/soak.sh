#!/usr/bin/env bash
# Runs one suite many times and reports every failure by its test (the row)
# and, for the random schedule suites, the seed that failed. Not part of the
# test command: it is how a suite that fails by chance is found and shown gone.
#
#   bash scripts/soak.sh [-n RUNS] [-j JOBS] [-o DIR] BUILD_DIR CTEST_REGEX
#   bash scripts/soak.sh [-n RUNS] [-o DIR] --gtest PROGRAM GTEST_FILTER
#
# The first form runs `ctest -R CTEST_REGEX` in BUILD_DIR RUNS times (default
# 50) with JOBS in parallel (default: the cores), as the test command does.
# The second runs PROGRAM --gtest_filter=GTEST_FILTER RUNS times; each run is
# a fresh process, so what happens only once a process (the first use of a
# class, a library's start-up) is tried every run. The sanitizer options are
# the test command's, picked from the build's HALVO_SANITIZE. Each run's
# output is kept in DIR (default: a new directory under /tmp); a failed run's
# rows, seeds and sanitizer summaries are printed as it ends and again at the
# end. Exits 1 when any run failed. Build nothing in BUILD_DIR meanwhile: the
# suites list their tests from the programs as each run starts.
#
# Other work shares the machine: run it at low priority, for example
#   nice -n 19 bash scripts/soak.sh -n 50 build-tsan '^(focus_schedules|EachCallOutsideTheTurn/CheckHeld\.)'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-options.sh"

usage() {
  grep '^#   bash scripts/soak.sh' "$0" | sed 's/^#   /usage: /' >&2
  exit 2
}

runs=50
jobs=$(nproc)
out=
mode=ctest
while (($# > 0)); do
  case $1 in
    -n) runs=${2:-}; shift 2 || usage ;;
    -j) jobs=${2:-}; shift 2 || usage ;;
    -o) out=${2:-}; shift 2 || usage ;;
    --gtest) mode=gtest; shift ;;
    -*) usage ;;
    *) break ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]] || { echo "soak: RUNS and JOBS are positive counts" >&2; exit 2; }
(($# == 2)) || usage
target=$1
selection=$2

if [[ $mode == ctest ]]; then
  [[ -f $target/CTestTestfile.cmake ]] || { echo "soak: $target is not a CMake build directory" >&2; exit 2; }
  build=$target
else
  [[ -x $target ]] || { echo "soak: $target is not a program" >&2; exit 2; }
  # The build directory is the nearest one above the program with a cache.
  build=$(dirname "$target")
  while [[ ! -f $build/CMakeCache.txt && $build != / ]]; do build=$(dirname "$build"); done
fi

kind=none
if [[ -f $build/CMakeCache.txt ]]; then
  kind=$(sed -n 's/^HALVO_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [[ -n $kind ]] || kind=none
fi
sanitizer_options "$kind"

[[ -n $out ]] || out=$(mktemp -d /tmp/soak.XXXXXX)
mkdir -p "$out"

# Prints "row [seed=S] [summary]" lines for each failure in one run's log.
# ctest --output-on-failure prints a failing test's status line and then its
# output, up to the next status line; gtest prints "[  FAILED  ] row" and, if a
# sanitizer ended the process, no verdict at all: then the row is the filter.
failures_in() {
  awk -v mode="$mode" -v filter="$selection" '
    function flush() {
      if (row != "") print row (seed != "" ? " " seed : "") (summary != "" ? "  [" summary "]" : "")
      row = ""; seed = ""; summary = ""
    }
    function note(line) {
      if (seed == "" && match(line, /seed=[0-9]+/)) seed = substr(line, RSTART, RLENGTH)
      if (summary == "" && match(line, /SUMMARY: [A-Za-z]+Sanitizer: .*/))
        summary = substr(line, RSTART + 9)
    }
    mode == "ctest" && /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      flush()
      if ($0 !~ /Passed/ && $0 !~ /Skipped/ && $0 !~ /Not Run/) { row = $4; failing = 1 } else failing = 0
      next
    }
    mode == "ctest" && failing { note($0) }
    mode == "gtest" {
      note($0)
      if (match($0, /^\[  FAILED  \] [^ ,]+/) && $0 !~ /listed below|tests?, listed/) {
        name = substr($0, 14, RLENGTH - 13)
        if (!(name in seen)) { seen[name] = 1; rows[++count] = name }
      }
      if ($0 ~ /^\[  PASSED  \]/) passed = 1
    }
    END {
      if (mode == "ctest") { flush(); exit }
      for (i = 1; i <= count; i++) print rows[i] (seed != "" ? " " seed : "") (summary != "" ? "  [" summary "]" : "")
      if (count == 0 && !passed) print filter " (no verdict)" (seed != "" ? " " seed : "") (summary != "" ? "  [" summary "]" : "")
    }' "$1"
}

echo "soak: $runs runs of $mode '$selection' in $build (sanitizer: $kind); logs in $out"
failed_runs=0
report=()
started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  log=$out/run-$run.log
  status=0
  if [[ $mode == ctest ]]; then
    ctest --test-dir "$build" -j "$jobs" --no-tests=error --output-on-failure -R "$selection" >"$log" 2>&1 || status=$?
  else
    "$target" --gtest_filter="$selection" >"$log" 2>&1 || status=$?
  fi
  if ((status == 0)); then
    printf 'run %d/%d: passed\n' "$run" "$runs"
    continue
  fi
  failed_runs=$((failed_runs + 1))
  mapfile -t rows < <(failures_in "$log")
  if ((${#rows[@]} == 0)); then
    # Not a test's failure: ctest itself failed, e.g. listing a program
    # that was being rebuilt.
    rows=("(status $status, no failing test: $(grep -m1 -E 'Error|error' "$log" || echo 'see the log'))")
  fi
  printf 'run %d/%d: FAILED (status %d), log %s\n' "$run" "$runs" "$status" "$log"
  for row in "${rows[@]}"; do
    printf '  %s\n' "$row"
    report+=("run $run: $row")
  done
done

printf '\nsoak: %d runs, %d failed, %ds; %s %s in %s (sanitizer: %s)\n' \
  "$runs" "$failed_runs" $((SECONDS - started)) "$mode" "'$selection'" "$build" "$kind"
for line in "${report[@]}"; do printf '  %s\n' "$line"; done
((failed_runs == 0))
