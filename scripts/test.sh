#!/usr/bin/env bash
# Sets up, builds and runs every test, then the sanitizer build of the tests labelled "sanitize" and the
# ThreadSanitizer build of the tests labelled "tsan".
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache (when installed) keys on paths relative to the clone, so clones at other paths share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON -DZEL_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs" --target zel_sanitize_tests
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" ctest --test-dir build-asan -L sanitize --output-on-failure -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_TSAN=ON -DZEL_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs" --target zel_tsan_tests
ctest --test-dir build-tsan -L tsan --output-on-failure -j"$jobs"
bash scripts/fuzz.sh
