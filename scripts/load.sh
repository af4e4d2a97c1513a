#!/bin/bash
# Loads the machine as a busy build machine does, to show tests that depend on how fast another process or
# thread is scheduled: busy loops and memory pressure (anonymous memory touched and kept resident, in
# pieces of about 1 GB, as several recorders running beside the tests hold it; the page cache is pushed
# out and memory is nearly full). Runs until it is stopped (Ctrl-C, SIGTERM), or as long as a command:
#
#   bash scripts/load.sh -b 8 -m 16                        # until stopped
#   bash scripts/load.sh -b 3 -m 5 -c 5-7 -- ctest --test-dir build -R editors --repeat until-fail:20
#
# Options:
#   -b N     busy loops (default: the number of processors)
#   -m GB    memory to hold, in whole GB (default 0)
#   -c LIST  processors the load runs on (taskset list, e.g. 5-7); the command is not bound by it: put it on
#            the same processors with taskset to load just those
#   -h       this text
# Whatever it started is stopped on exit, on a signal and when the command ends; the command's exit
# status is the script's.
set -u

busy=$(nproc)
gigabytes=0
cpus=
usage() { sed -n '2,/^$/{s/^# \{0,1\}//;p}' "$0" | sed '/^$/q'; }
while getopts "b:m:c:h" option; do
    case $option in
    b) busy=$OPTARG ;;
    m) gigabytes=$OPTARG ;;
    c) cpus=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
if ! [[ $busy =~ ^[0-9]+$ && $gigabytes =~ ^[0-9]+$ ]]; then
    echo "load.sh: -b and -m take whole numbers" >&2
    exit 2
fi
if [ "$gigabytes" -gt 0 ] && ! command -v python3 >/dev/null; then
    echo "load.sh: memory pressure needs python3" >&2
    exit 2
fi

pids=()
stop() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    pids=()
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Run in the background: the process started is the one whose id is kept.
bound() {
    if [ -n "$cpus" ]; then
        exec taskset -c "$cpus" "$@"
    else
        exec "$@"
    fi
}

# A gigabyte each, touched page by page, then touched again now and then so that it stays resident where
# there is swap. Ready once every piece is touched.
hold='
import os, sys, time
size = 1 << 30
block = bytearray(b"\x01") * size
pages = len(range(0, size, 4096))
os.write(int(sys.argv[1]), b"x")
while True:
    time.sleep(10)
    block[::4096] = bytes([int(time.time()) & 255]) * pages
'
if [ "$gigabytes" -gt 0 ]; then
    exec {ready}<> <(:)
    for ((i = 0; i < gigabytes; ++i)); do
        bound python3 -c "$hold" "$ready" &
        pids+=($!)
    done
    for ((i = 0; i < gigabytes; ++i)); do
        read -r -n 1 -u "$ready" _ || { echo "load.sh: memory pressure did not start" >&2; exit 1; }
    done
    exec {ready}<&-
fi
for ((i = 0; i < busy; ++i)); do
    bound bash -c 'while :; do :; done' &
    pids+=($!)
done
echo "load.sh: $busy busy loop(s), $gigabytes GB held${cpus:+, on processors $cpus}" >&2

if [ $# -gt 0 ]; then
    # In the background: a signal to this script is handled at once, not when the command ends.
    "$@" &
    command=$!
    trap 'kill "$command" 2>/dev/null; exit 130' INT
    trap 'kill "$command" 2>/dev/null; exit 143' TERM
    wait "$command"
    exit $?
fi
while :; do
    sleep 3600 &
    wait $!
done
