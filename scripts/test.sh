#!/usr/bin/env bash
# Sets up, builds and runs every test, then the sanitizer build of the tests labelled "sanitize" and the
# ThreadSanitizer build of the tests labelled "tsan", then the fuzz targets. A stage that fails does not stop
# the later ones: the run ends with each stage's verdict and fails when any failed (when setup.sh fails
# nothing else can run, and the run stops there).
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache (when installed) keys on paths relative to the clone, so clones at other paths share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# At the end, pass or fail: the compiler cache's hits and misses during this run (the difference of its
# counters; none before when setup.sh is what installs it) and its size.
ccache_before=
command -v ccache >/dev/null && ccache_before=$(ccache --print-stats | tr '\t\n' '  ')
ccache_summary() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats | awk -v before="$ccache_before" '
    BEGIN { n = split(before, b, " "); for (i = 1; i < n; i += 2) start[b[i]] = b[i + 1] }
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 - start[$1] }
    $1 == "cache_miss" { misses = $2 - start[$1] }
    END { total = hits + misses
          printf "ccache: %d hits, %d misses (%.1f%% hit rate)\n", hits, misses, total ? 100 * hits / total : 0 }'
  ccache -s | grep 'Cache size' || true
}
# What the run leaves in /tmp, /dev/shm and /run: every name there that was not there at the start, named
# at the end. A test or fixture removes what it makes, also when it fails. The names are reported, not
# failed on: anything else running on the machine may have made them.
scratch_dirs=(/tmp /dev/shm /run)
scratch_before=$(find "${scratch_dirs[@]}" -mindepth 1 -maxdepth 1 2>/dev/null | sort)
leftovers() {
  comm -13 <(printf '%s\n' "$scratch_before") <(find "${scratch_dirs[@]}" -mindepth 1 -maxdepth 1 2>/dev/null | sort)
}
# Each stage's verdict, printed at the end; a failed stage names the step it failed at.
verdicts=()
failed=0
step=
stage() {
  local name=$1
  shift
  echo "=== $name"
  step=
  if "$@"; then
    verdicts+=("$name: passed")
  else
    verdicts+=("$name: FAILED ($step)")
    failed=1
  fi
}
finish() {
  local status=$?
  ccache_summary
  local left
  left=$(leftovers)
  if [ -n "$left" ]; then
    echo "The run left these behind (not there at its start):"
    printf '%s\n' "$left" | sed 's/^/  /'
  fi
  if [ "${#verdicts[@]}" -gt 0 ]; then
    echo "Stages:"
    printf '  %s\n' "${verdicts[@]}"
  fi
  [ "$status" -eq 0 ] && status=$failed
  exit "$status"
}
trap finish EXIT
bash scripts/setup.sh
jobs=$(nproc)
# The README's and the guides' links point at files that exist.
links() {
  step=check-links
  python3 scripts/check-links.py
}
# Line tables are all the sanitizers' reports need, and compile faster than full debug information.
asan() {
  step=configure
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZEL_SANITIZE=ON -DZEL_BUILD_BENCHMARKS=OFF || return
  step=build
  cmake --build build-asan -j"$jobs" --target zel_sanitize_tests || return
  step=tests
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" ctest --test-dir build-asan -L sanitize \
    --output-on-failure -j"$jobs"
}
plain() {
  step=tests
  ctest --test-dir build --output-on-failure -j"$jobs"
}
tsan() {
  step=configure
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_TSAN=ON \
    -DZEL_BUILD_BENCHMARKS=OFF || return
  step=build
  cmake --build build-tsan -j"$jobs" --target zel_tsan_tests || return
  step=tests
  ctest --test-dir build-tsan -L tsan --output-on-failure -j"$jobs"
}
fuzz() {
  step=fuzz.sh
  bash scripts/fuzz.sh
}
stage "links" links
stage "AddressSanitizer (build-asan)" asan
stage "tests (build)" plain
stage "ThreadSanitizer (build-tsan)" tsan
stage "fuzz (build-fuzz)" fuzz
