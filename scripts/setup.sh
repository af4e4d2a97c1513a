#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages) and builds the project into build/ (RelWithDebInfo):
#   bash scripts/setup.sh [<target> ...]
# With targets, only those and what they need are built; without, everything (tests and benchmarks too).
# Run as root, or as a user with sudo for the packages; ZEL_SKIP_APT=1 skips the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache (when installed) keys on paths relative to the clone, so clones at other paths share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ "${ZEL_SKIP_APT:-0}" != 1 ]; then
  $SUDO apt-get update -q
  # shellcheck disable=SC2046
  $SUDO apt-get install -y -q --no-install-recommends $(grep -v '^#' .ci/packages.txt)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $# -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi
