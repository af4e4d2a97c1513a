#!/usr/bin/env bash
# Two units ganged on the loopback. Each unit is a configuration service and the recorder mox on a simulated
# board, in an appliance root of its own. The master runs gangd with the peer list "127.0.0.2"; the peer's
# web server is optionsd on 127.0.0.2:80 (port 80: run as root). Records on the master for a few seconds
# and stops: the peer follows, under the master's clip name. Prints both movies' ffprobe summary and how
# much later than the master the peer reached Record (the gang repeats the command once the master's movie
# is open: the two are not frame-aligned).
#
#   bash scripts/gang-demo.sh        (as root; DEMO_RECORD_SECONDS=5 by default; ZEL_SKIP_BUILD=1 uses build/ as it is)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "gang-demo: run as root: the peer's web server listens on 127.0.0.2 port 80" >&2
    exit 1
fi
if [ "${ZEL_SKIP_BUILD:-0}" != 1 ]; then
    # Only what the demo runs.
    bash scripts/setup.sh mox vdev.tavin stm.movie paramstored paramctl grv4simctl loss_of_video_clips gangd optionsd mediad
fi

build=$PWD/build
scenario=$PWD/platform/grv4/scenarios/demo-1080i2997.json
record_seconds=${DEMO_RECORD_SECONDS:-5}
peer_address=127.0.0.2
work=$(mktemp -d /tmp/gang-demo-XXXXXX)
pids=()
declare -A root media port events_port
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for unit in master peer; do
        [ -n "${media[$unit]:-}" ] && rm -rf "${media[$unit]}"
        rm -f /dev/shm/gang_demo_$$_"$unit"_*
    done
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

# Runs a command with a unit's environment: its root, its service's ports, its shared-memory names.
as_unit() { # UNIT COMMAND...
    local unit=$1
    shift
    ZEL_SYSROOT=${root[$unit]} ZEL_PARAMSTORE_PORT=${port[$unit]} ZEL_PARAMSTORE_EVENTS_PORT=${events_port[$unit]} \
        MOX_SHM_PREFIX=gang_demo_$$_${unit}_ GRV4SIM_SCENARIO=$scenario "$@"
}
# The same in the background, the program itself taking the subshell's place so that $! is its pid.
spawn() { # UNIT OUTPUT COMMAND...
    local unit=$1 output=$2
    shift 2
    (as_unit "$unit" exec "$@" >"$output" 2>&1) &
    pids+=($!)
}
paramctl() { as_unit "$1" "$build/bin/paramctl" "${@:2}"; }

wait_for() { # UNIT NAME VALUE SECONDS [!: any other value]
    for _ in $(seq $(($4 * 10))); do
        value=$(paramctl "$1" get "$2" 2>/dev/null || true)
        if [ "${5:-}" = "!" ]; then [ -n "$value" ] && [ "$value" != "$3" ] && return 0
        else [ "$value" = "$3" ] && return 0; fi
        sleep 0.1
    done
    echo "gang-demo: $1: $2 did not become ${5:-}$3 within $4 s (mox log: ${root[$1]}/var/log/mox.log)" >&2
    return 1
}

start_unit() { # UNIT
    local unit=$1
    root[$unit]=$work/$unit/root
    media[$unit]=$(mktemp -d /dev/shm/gang-demo-$unit-media-XXXXXX)
    bash scripts/sysroot.sh "${root[$unit]}" "${media[$unit]}" "$build"
    echo "mox_log=/var/log/mox.log" >"${root[$unit]}/proc/cmdline"
    ZEL_SYSROOT=${root[$unit]} "$build/bin/paramstored" --port 0 --events-port 0 --ports-file "$work/$unit/ports" \
        >"$work/$unit/paramstored.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/$unit/ports" ] && break; sleep 0.1; done
    read -r "port[$unit]" "events_port[$unit]" <"$work/$unit/ports"
    paramctl "$unit" set MediaDirectory "${media[$unit]}" >/dev/null
    paramctl "$unit" set TimecodeSource RP188 >/dev/null
    paramctl "$unit" set SelectedSlot S1 >/dev/null
    # The unit's media daemon (clip deletions, formats, slot changes asked through the service), serving
    # the unit's medium in slot S1.
    spawn "$unit" "$work/$unit/mediad.out" "$build/bin/mediad" --media 1="${media[$unit]}" \
        --log "${root[$unit]}/var/log/mediad.log"
    # Every change of the unit's transport state, with the time it was heard.
    mkfifo "$work/$unit/events"
    spawn "$unit" "$work/$unit/events" "$build/bin/paramctl" watch
    while IFS= read -r line; do
        case $line in *" TransportState = "*) printf '%s %s\n' "$EPOCHREALTIME" "$line" ;; esac
    done <"$work/$unit/events" >"$work/$unit/states" &
    pids+=($!)
}

say "Two units: the master and its peer, each with its own configuration service and board"
mkdir -p "$work/master" "$work/peer"
start_unit master
start_unit peer
paramctl master set GangEnable On >/dev/null
paramctl master set GangMaster Master >/dev/null
paramctl peer set GangEnable On >/dev/null
paramctl peer set GangMaster Slave >/dev/null
paramctl peer set GangSlaveUsesMasterName 0 >/dev/null # the peer names its clip after the master's

for unit in master peer; do
    spawn "$unit" "$work/$unit/mox.out" "$build/bin/mox" -d
    eval "mox_$unit=$!"
done
for unit in master peer; do
    wait_for "$unit" RecorderRunning 1 30
    wait_for "$unit" TransportState 1 30
    wait_for "$unit" InputFormat 0 30 !
done

say "optionsd: the peer's web server on $peer_address:80"
spawn peer "$work/peer/optionsd.out" "$build/bin/optionsd" --listen "$peer_address:80" --log "$work/peer/requests.log"
for _ in $(seq 100); do grep -q listening "$work/peer/optionsd.out" 2>/dev/null && break; sleep 0.1; done
cat "$work/peer/optionsd.out"

say "gangd on the master, peer list \"$peer_address\""
paramctl master set GangPeerList "$peer_address" >/dev/null
spawn master "$work/master/gangd.out" "$build/bin/gangd" -d
# gangd reads the peer list at start; it is ready once a stop on the stopped master reaches the peer.
for _ in $(seq 100); do
    paramctl master set TransportCommand 4 >/dev/null
    sleep 0.2
    grep -q "newValue=4" "$work/peer/requests.log" 2>/dev/null && break
done
grep -q "newValue=4" "$work/peer/requests.log" || { echo "gang-demo: gangd posts nothing" >&2; exit 1; }

say "Record on the master for $record_seconds s"
paramctl master set TransportCommand 3 >/dev/null # Record
wait_for master TransportState 2 30
wait_for peer TransportState 2 30
sleep "$record_seconds"
say "Stop on the master"
paramctl master set TransportCommand 4 >/dev/null # Stop
wait_for master TransportState 1 30
wait_for peer TransportState 1 30
echo "The peer's web server received:"
grep -a "paramName=" "$work/peer/requests.log" | sed 's/^/    /'

say "Shutdown"
for unit in master peer; do paramctl "$unit" set TransportCommand 15 >/dev/null; done
wait "$mox_master" "$mox_peer" || true
sleep 0.5

for unit in master peer; do
    movie=$(find "${media[$unit]}" -name '*.mov' | head -n 1)
    if [ -z "$movie" ]; then
        echo "gang-demo: $unit recorded no movie (mox log: ${root[$unit]}/var/log/mox.log)" >&2
        exit 1
    fi
    mkdir -p "$work/$unit/movies"
    cp "$movie" "$work/$unit/movies/"
    movie=$work/$unit/movies/$(basename "$movie")
    say "$unit: $movie"
    ffprobe -v error -show_entries \
        format=duration,size:stream=index,codec_type,codec_name,width,height,field_order,r_frame_rate,nb_frames:stream_tags=timecode \
        -of compact=p=0 "$movie"
done

say "Start offset"
first_record() { awk '/ TransportState = 2 / { print $1; exit }' "$work/$1/states"; }
awk -v m="$(first_record master)" -v p="$(first_record peer)" 'BEGIN {
    ms = (p - m) * 1000
    printf "The peer reached Record %.0f ms (%.1f frames at 29.97) after the master: the gang repeats the\n", ms, ms * 30000 / 1001 / 1000
    printf "record command once the master has opened its movie, so the two recordings are not frame-aligned.\n"
}'
echo "Everything of this run (roots, logs, movies) is in $work"
