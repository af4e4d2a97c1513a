#!/bin/bash
# Runs the route tracer over every route mode for HD, 2K and quad 4K set-ups; each must open with the
# expected route and trace SDI output 1 back to a source.
# usage: route_sim_modes.sh <tavin-route-sim>
set -u
sim="$1"
export ZEL_SYSROOT="$(mktemp -d)"
trap 'rm -rf "$ZEL_SYSROOT"' EXIT
failed=0

run() {
    local route="$1" source="$2"
    shift 2
    local out
    out="$("$sim" "$@" 2>&1)"
    if ! grep -q "open: ok  route: $route" <<<"$out"; then
        echo "FAIL ($route): $* did not open"
        failed=1
    elif ! grep "SDI out 1:" <<<"$out" | grep -q "$source"; then
        echo "FAIL ($route): $* SDI out 1 does not come from $source"
        grep "SDI out 1:" <<<"$out"
        failed=1
    else
        echo "ok   ($route): $*"
    fi
}

for size in "1920x1080 rate=30000/1001 scan=i sdi=19" "2048x1080 rate=25 scan=p sdi=46"; do
    run ProResCapture "SDI input 1" size=$size links=1
    run VideoCapture "SDI input 1" type=YCbCr10 size=$size links=1
    run ProResPlay "ProRes decoder" mode=playback size=$size
    run VideoPlay "frame buffer" mode=playback type=YCbCr10 size=$size
done
run RawPass "raw camera link" type=YCbCr10 input=SDI1_Raw output=QuadLink1_YCbCr size=1920x1080 rate=25 scan=p \
    links=1 sdi=28
run RawPass "raw camera link" type=YCbCr10 input=SDI1_Raw output=QuadLink1_YCbCr size=2048x1080 rate=25 scan=p \
    links=1 sdi=46

quad="input=QuadLink1_YCbCr output=QuadLink1_YCbCr size=3840x2160 rate=25 scan=p links=4 sdi=28"
run ProResCapture "SDI input 1" $quad hdmi=FullRaster
run VideoCapture "SDI input 1" type=YCbCr10 $quad
run ProResPlay "ProRes decoder" mode=playback output=QuadLink1_YCbCr size=4096x2160 rate=25 scan=p hdmi=FullRaster
run VideoPlay "frame buffer" mode=playback type=YCbCr10 output=QuadLink1_YCbCr size=4096x2160 rate=25 scan=p
run RawPass "raw camera link" type=YCbCr10 input=DualLink1_Raw output=QuadLink1_YCbCr size=3840x2160 \
    rate=30000/1001 scan=p links=2 sdi=29 map=7
run ProResCapture "SDI input 1" input=QuadLink1_YCbCr output=QuadLink1_YCbCr size=3840x2160 rate=25 scan=psf \
    links=4 sdi=18 hdmi=FullRaster
# Above 30p the encoder cannot take 4K: the route still feeds the outputs.
run ProResCapture "SDI input 1" input=QuadLink1_YCbCr output=QuadLink1_YCbCr size=3840x2160 rate=60000/1001 \
    scan=p links=4 sdi=34 map=6
exit $failed
