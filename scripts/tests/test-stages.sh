#!/usr/bin/env bash
# scripts/test.sh runs every stage whatever failed before it and ends with each stage's verdict; only a
# failed setup.sh stops it at once. Runs a copy of it over stand-ins for setup, cmake, ctest and the fuzzers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$here/test.sh" "$work/tree/scripts/"
log="$work/calls"
cat >"$work/tree/scripts/setup.sh" <<'STUB'
echo setup >>"$CALLS"; exit "${FAIL_SETUP:-0}"
STUB
echo 'import sys; sys.exit(0)' >"$work/tree/scripts/check-links.py"
cat >"$work/tree/scripts/fuzz.sh" <<'STUB'
echo fuzz >>"$CALLS"
STUB
# cmake and ctest note what they were asked; FAIL names the one call that fails ("build build-tsan").
cat >"$work/bin/cmake" <<'STUB'
#!/bin/bash
if [ "$1" = --build ]; then what="build $2"; else what="configure $4"; fi
echo "$what" >>"$CALLS"; [ "$what" != "${FAIL:-}" ]
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/bin/bash
echo "tests $2" >>"$CALLS"; [ "tests $2" != "${FAIL:-}" ]
STUB
printf '#!/bin/bash\n' >"$work/bin/ccache"
chmod +x "$work/bin/"*

failures=0
# run <name> <expected status> <expected calls> <expected verdicts> [VAR=value ...]
run() {
  local name=$1 status=$2 calls=$3 verdicts=$4
  shift 4
  : >"$log"
  local out got=0
  out=$(env PATH="$work/bin:$PATH" CALLS="$log" "$@" bash "$work/tree/scripts/test.sh" 2>&1) || got=$?
  local seen_calls seen_verdicts
  seen_calls=$(tr '\n' ',' <"$log")
  seen_verdicts=$(sed -n '/^Stages:/,$p' <<<"$out" | sed 1d | sed 's/^ *//' | tr '\n' ',')
  if [ "$got" != "$status" ] || [ "$seen_calls" != "$calls" ] || [ "$seen_verdicts" != "$verdicts" ]; then
    echo "FAIL $name: status $got (want $status)"
    echo "  calls    $seen_calls"
    echo "  want     $calls"
    echo "  verdicts $seen_verdicts"
    echo "  want     $verdicts"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
all="setup,configure build-asan,build build-asan,tests build-asan,tests build,configure build-tsan,build build-tsan,tests build-tsan,fuzz,"
pass="links: passed,AddressSanitizer (build-asan): passed,tests (build): passed,ThreadSanitizer (build-tsan): passed,fuzz (build-fuzz): passed,"
run "all pass" 0 "$all" "$pass"
run "sanitizer tests fail, the rest still runs" 1 "$all" \
  "links: passed,AddressSanitizer (build-asan): FAILED (tests),tests (build): passed,ThreadSanitizer (build-tsan): passed,fuzz (build-fuzz): passed," \
  FAIL="tests build-asan"
run "a failed build skips its tests only" 1 \
  "setup,configure build-asan,build build-asan,tests build-asan,tests build,configure build-tsan,build build-tsan,fuzz," \
  "links: passed,AddressSanitizer (build-asan): passed,tests (build): passed,ThreadSanitizer (build-tsan): FAILED (build),fuzz (build-fuzz): passed," \
  FAIL="build build-tsan"
run "failed setup stops the run" 3 "setup," "" FAIL_SETUP=3
[ "$failures" -eq 0 ]
