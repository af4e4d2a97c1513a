#!/usr/bin/env bash
# Sets up and builds, then runs the main job: the configuration service and the recorder mox on the
# simulated board (1080i 29.97 SDI input with running timecode and 8 channels of embedded audio), in an
# appliance root of its own, with the front-panel program panelapp. Records a few seconds by pressing Record
# on the simulated panel (grv4simctl press), stops with Stop, plays the clip back with Play, printing the
# panel's lamps and LCD text after each step, shuts mox down and shows the recorded movie with ffprobe. Keeps
# the movie, the recorder's log and the LCD's last picture in /tmp/mox-demo-XXXXXX; removes the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the demo runs: the service and its tool, the recorder with its plug-ins, the front-panel program,
# the media daemon, the board's tool and the loss-of-video clips.
bash scripts/setup.sh mox vdev.tavin stm.movie panelapp paramstored paramctl grv4simctl loss_of_video_clips mediad

build=$PWD/build
record_seconds=${DEMO_RECORD_SECONDS:-5}
work=$(mktemp -d /tmp/mox-demo-XXXXXX)
media=$(mktemp -d /dev/shm/mox-demo-media-XXXXXX)
root=$work/root
pids=()
# The recorder's shared-memory objects (clip cache, timecodes) under names of this run's own.
export MOX_SHM_PREFIX=mox_demo_$$_
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$media" /dev/shm/"$MOX_SHM_PREFIX"*
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

bash scripts/sysroot.sh "$root" "$media" "$build"
echo "mox_log=/var/log/mox.log" >"$root/proc/cmdline"
say "Appliance root $root, media directory $media"

# The configuration service on free ports; its values file is the appliance's, under the root.
ZEL_SYSROOT=$root "$build/bin/paramstored" --port 0 --events-port 0 --ports-file "$work/ports" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r ZEL_PARAMSTORE_PORT ZEL_PARAMSTORE_EVENTS_PORT <"$work/ports"
export ZEL_PARAMSTORE_PORT ZEL_PARAMSTORE_EVENTS_PORT
paramctl() { "$build/bin/paramctl" "$@"; }
paramctl set MediaDirectory "$media" >/dev/null
paramctl set TimecodeSource RP188 >/dev/null # the input's running timecode
paramctl set VideoOutput "SDI YCbCr" >/dev/null # one output link for the one input link
paramctl set SelectedSlot S1 >/dev/null # the medium in slot S1 is the media directory

# The media daemon: the panel's clip deletions, formats and slot changes (refusals in its log), on the
# medium in slot S1 only (S2 is empty); it publishes the medium's fill (MediaAvailable).
ZEL_SYSROOT=$root "$build/bin/mediad" --media 1="$media" --log "$root/var/log/mediad.log" >"$work/mediad.out" &
pids+=($!)
for _ in $(seq 100); do grep -q answering "$work/mediad.out" 2>/dev/null && break; sleep 0.1; done

# Every change of the transport state as the service sends it; the service sends an event for each set,
# so a state set again unchanged is left out here.
print_changes() {
    local -A last
    while read -r id name equals value; do
        case $name in TransportState | RecorderRunning) ;; *) continue ;; esac
        [ "${last[$name]:-}" = "$value" ] && continue
        last[$name]=$value
        echo "$id $name $equals $value"
    done
}
(exec "$build/bin/paramctl" watch 2>/dev/null) > >(print_changes) &
pids+=($!)

# TransportState: 1 Stop, 2 Record, 3 Play, 15 Pause.
wait_for() { # NAME VALUE SECONDS [!: any other value]
    for _ in $(seq $(($3 * 10))); do
        value=$(paramctl get "$1" 2>/dev/null || true)
        if [ "${4:-}" = "!" ]; then [ -n "$value" ] && [ "$value" != "$2" ] && return 0
        else [ "$value" = "$2" ] && return 0; fi
        sleep 0.1
    done
    echo "demo: $1 did not become ${4:-}$2 within $3 s (mox log: $root/var/log/mox.log)" >&2
    return 1
}

say "Starting mox on the simulated board"
ZEL_SYSROOT=$root GRV4SIM_SCENARIO=$PWD/platform/grv4/scenarios/demo-1080i2997.json \
    "$build/bin/mox" -d >"$work/mox.out" 2>&1 &
mox=$!
pids+=($mox)
wait_for RecorderRunning 1 30
wait_for TransportState 1 30
# Until the input detector has locked to the input, a record command is refused ("No Input").
wait_for InputFormat 0 30 !
# Interlaced formats are named by their field rate: 1080i59.94 is 29.97 frames a second.
echo "Input: $("$build/bin/paramctl" list | sed -n 's/^0x[0-9a-f]* InputFormat = //p')"

say "Starting panelapp"
ZEL_SYSROOT=$root RAMTEX_SCREEN_PNG=$work/lcd.png "$build/bin/panelapp" >"$work/panelapp.out" 2>&1 &
pids+=($!)
wait_for PanelUIState 3 30

# A key pressed and released on the simulated panel; then the lamps (the button expander's registers
# 0x10-0x17, nibble F off) and the LCD's text as the panel shows them.
key() {
    ZEL_SYSROOT=$root "$build/bin/grv4simctl" press "$1" >/dev/null
    sleep 0.2 # as long as a finger's press: a press and release between two reads of the keys is not seen
    ZEL_SYSROOT=$root "$build/bin/grv4simctl" release "$1" >/dev/null
}
panel() {
    sleep 0.3
    echo "Lamps: $(sed -n 's/^0x21 \(\([0-9A-F]\{2\} \)\{16\}\)\(\([0-9A-F]\{2\} \?\)\{8\}\).*/\3/p' "$root/var/run/i2c-0.state" 2>/dev/null)"
    if [ -s "$work/lcd.txt" ]; then sed 's/^/LCD: /' "$work/lcd.txt"; else echo "LCD: (no text)"; fi
}

say "Record for $record_seconds s (panel key Record)"
key record
wait_for TransportState 2 30
panel
sleep "$record_seconds"
say "Stop (panel key Stop)"
key stop
wait_for TransportState 1 30
panel

say "Play the clip to its end (panel key Play)"
key play
wait_for TransportState 3 30
panel
wait_for TransportState 15 $((record_seconds + 30))
key stop
wait_for TransportState 1 30
panel

say "Shutdown"
paramctl set TransportCommand 15 # Shutdown: mox ends
wait "$mox"
sleep 0.5

movie=$(find "$media" -name '*.mov' | head -n 1)
if [ -z "$movie" ]; then
    echo "demo: no movie was recorded (mox log: $root/var/log/mox.log)" >&2
    exit 1
fi
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()
# The movie and the recorder's log stay; the media directory and the appliance root go with the run.
cp "$movie" "$root/var/log/mox.log" "$work/"
movie=$work/$(basename "$movie")
rm -rf "$root" "$work/ports" "$work/mox.out" "$work/panelapp.out" "$work/mediad.out"
say "Recorded $movie"
ffprobe -v error -show_entries \
    format=duration,size:stream=index,codec_type,codec_name,profile,width,height,field_order,r_frame_rate,sample_rate,channels,nb_frames:stream_tags=timecode \
    -of compact=p=0 "$movie"
say "The recorder's log $work/mox.log: its error and warning lines"
grep -E '^[A-Z][a-z]{2} +[0-9]+ [0-9:.]+ [EW] ' "$work/mox.log" || echo "(none)"
