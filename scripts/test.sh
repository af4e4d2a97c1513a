#!/usr/bin/env bash
# Sets up, builds and runs every test, then the sanitizer build of the tests labelled "sanitize" and the
# ThreadSanitizer build of the tests labelled "tsan".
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
finish() {
  local status=$?
  ccache_summary
  local left
  left=$(leftovers)
  if [ -n "$left" ]; then
    echo "The run left these behind (not there at its start):"
    printf '%s\n' "$left" | sed 's/^/  /'
  fi
  exit "$status"
}
trap finish EXIT
bash scripts/setup.sh
# The README's and the guides' links point at files that exist.
python3 scripts/check-links.py
jobs=$(nproc)
# Line tables are all the sanitizers' reports need, and compile faster than full debug information.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DZEL_SANITIZE=ON -DZEL_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs" --target zel_sanitize_tests
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" ctest --test-dir build-asan -L sanitize --output-on-failure -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_TSAN=ON -DZEL_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs" --target zel_tsan_tests
ctest --test-dir build-tsan -L tsan --output-on-failure -j"$jobs"
bash scripts/fuzz.sh
