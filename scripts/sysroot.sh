#!/usr/bin/env bash
# Lays out a directory like the appliance's root file system, for running mox on the simulated board with
# ZEL_SYSROOT pointing at it. Used by scripts/demo.sh and by the recorder's end-to-end tests.
#
#   scripts/sysroot.sh ROOT MEDIA [BUILD]
#
# ROOT   the appliance root to make (created; an existing layout is refreshed, recordings are not touched):
#          var/lock, var/run, var/log    lock, pid and log directories
#          var/lib/paramstore            the configuration service's values file lives here
#          dev/console                   where a detached daemon's messages go (a plain file)
#          proc/cmdline, proc/meminfo    an empty kernel command line; 2 GiB of memory (the recorder's
#                                        pool reservation is 45 % of it)
#          usr/local/share/media         the loss-of-video clips (a link to BUILD/share/media)
#          sys/grv4/bitfiles, dev/mem, usr/local/bin/driver_manager
#                                        the board's kernel side (grv4simctl), designs ProResEncoder
#                                        (current) and ProResDecoder
#          sbin/hwclock, var/lib/zel     the hardware clock's stand-in: it appends its arguments to
#                                        var/lib/zel/hwclock-args; the panel's clock editors append the time
#                                        they set (seconds since 1970) to var/lib/zel/clock-set
# MEDIA  the media directory to record into (created). The recorder takes a drive for mounted only when
#        it is on another file system than "/", so MEDIA must be (e.g. under /dev/shm); checked here.
# BUILD  the build tree (default: build/ next to this script's folder).
#
# Nothing else is set up: the caller starts paramstored (its values file under ROOT/var/lib/paramstore),
# sets MediaDirectory to MEDIA and starts mox with ZEL_SYSROOT=ROOT and GRV4SIM_SCENARIO=<scenario file>
# (platform/grv4/scenarios/). Exit status 0 when the layout is complete; otherwise a reason on stderr.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 ROOT MEDIA [BUILD]" >&2
    exit 2
fi
root=$1
media=$2
build=${3:-$(cd "$(dirname "$0")/.." && pwd)/build}

for need in "$build/bin/grv4simctl" "$build/share/media"; do
    if [ ! -e "$need" ]; then
        echo "$0: $need is missing (build first)" >&2
        exit 1
    fi
done

mkdir -p "$root"/{var/lock,var/run,var/log,var/lib/paramstore,dev,proc/self,usr/local/share,usr/local/bin} "$media"
: >"$root/dev/console"
: >"$root/proc/cmdline"
echo "MemTotal:        2097152 kB" >"$root/proc/meminfo"
ln -sfn "$(cd "$build/share/media" && pwd)" "$root/usr/local/share/media"
ZEL_SYSROOT=$root "$build/bin/grv4simctl" install-kernel-side ProResEncoder ProResDecoder
mkdir -p "$root/sbin" "$root/var/lib/zel"
printf '#!/bin/sh\necho "$@" >>"$ZEL_SYSROOT/var/lib/zel/hwclock-args"\n' >"$root/sbin/hwclock"
chmod 755 "$root/sbin/hwclock"

if [ "$(stat -f -c %i "$media")" = "$(stat -f -c %i /)" ]; then
    echo "$0: $media is on the root file system; the recorder would not take it for a mounted drive" >&2
    exit 1
fi
