#!/usr/bin/env bash
# Prints the test-cost table (cmake/test-costs.txt) from the timings of the last full ctest run in each
# build folder given: every current test that took at least the given seconds, slowest first (the
# sanitizer trees' tests are whole test programs, so their names do not meet the cases' of build/).
#   bash scripts/test-costs.sh [seconds] [build folder ...] > cmake/test-costs.txt
set -euo pipefail
least=${1:-5}
shift || true
[ $# -gt 0 ] || set -- build
cat <<'HEAD'
# Seconds each slow test took in a full run (`ctest -j8`, 8 cores): ctest starts the costliest first, so a
# run does not end on one long test; its own timings (build/Testing/Temporary/CTestCostData.txt) do that
# only from the second run in a folder. Rows: seconds, a space, the test's name without the "  # GetParam()
# = ..." that gtest adds to a parameterised test's name (it may print the row's bytes, pointers included).
# Made by `bash scripts/test-costs.sh 5 build build-asan build-tsan > cmake/test-costs.txt` after a
# run of scripts/test.sh.
HEAD
# CTestCostData.txt rows: name, runs, average seconds (the name may hold spaces); it keeps tests that no
# longer exist, so only the names `ctest -N` lists count.
# A program in both sanitizer trees keeps its longer time.
for build in "$@"; do
  ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/  # GetParam() = .*//' |
    awk -v least="$least" '
      FNR == NR { current[$0] = 1; next }
      /^---/ { exit }
      { seconds = $NF; name = $0; sub(/ [^ ]+ [^ ]+$/, "", name); sub(/  # GetParam\(\) = .*/, "", name)
        if ((name in current) && seconds >= least) printf "%d %s\n", seconds + 0.5, name }
    ' - "$build/Testing/Temporary/CTestCostData.txt"
done | sort -k1,1nr -s | awk '!seen[substr($0, index($0, " ") + 1)]++'
