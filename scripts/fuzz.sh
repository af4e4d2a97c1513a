#!/usr/bin/env bash
# Builds every libFuzzer target with clang (AddressSanitizer, UndefinedBehaviorSanitizer, coverage on
# every library) and runs each over its seeds and then for FUZZ_SECONDS (default 10) more; a crash, a leak
# or a sanitizer report fails the script and leaves the input in <build>/fuzz-artifacts/. Run it as root,
# as CI does: gangd's fuzzer stands in for a gang peer on port 80, like gangd's tests.
#   scripts/fuzz.sh [build directory (default build-fuzz)]      FUZZ_SECONDS=600 for a long run
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-10}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZEL_BUILD_FUZZERS=ON -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)" --target zel_fuzzers

# Seeds the build makes: our own and ffmpeg's movies with the crafted hostile ones, ProRes frames,
# shared clip lists.
corpus="$build/corpus"
# Made afresh: the movie writer never overwrites a file.
rm -rf "$corpus"
mkdir -p "$corpus/movfile" "$corpus/prores" "$build/fuzz-artifacts"
bash platform/movfile/fuzz/make_seeds.sh "$corpus/movfile" "$build/bin/movfile_make_seeds"
bash recorder/fuzz/make_seeds.sh "$corpus/cliplist"
for order in tff bff; do
  ffmpeg -v error -y -f lavfi -i testsrc2=s=32x16:r=25 -frames:v 2 -vf setfield=$order -flags +ildct+ilme \
    -c:v prores_ks -f rawvideo "$corpus/prores/$order.prores"
done
ffmpeg -v error -y -f lavfi -i testsrc2=s=32x16:r=25 -frames:v 2 -c:v prores_ks -f rawvideo \
  "$corpus/prores/progressive.prores"

export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
while IFS=$'\t' read -r name seeds args; do
  [ -n "$name" ] || continue
  work=$(mktemp -d)
  echo "== $name: its seeds, then ${seconds} s"
  # shellcheck disable=SC2086 # seed folders and options are lists
  if ! "$build/bin/$name" $args -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" $seeds 2>"$build/fuzz-$name.log"; then
    tail -n 60 "$build/fuzz-$name.log"
    status=1
  fi
  grep -aE "stat::number_of_executed_units|DONE" "$build/fuzz-$name.log" || true
  rm -rf "$work"
done <"$build/fuzzers.txt"
exit $status
