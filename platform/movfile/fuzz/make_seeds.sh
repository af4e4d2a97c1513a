#!/usr/bin/env bash
# Seed corpus for movfile_fuzzer: our own small movies plus ffmpeg-made ones (moov first and last, twos,
# sowt, in24 with 'enda', lpcm version 2, several tracks, timecode with a reel name, 2vuy and v210).
set -euo pipefail
out=${1:?usage: make_seeds.sh <seed directory> <make_seeds program>}
prog=${2:?usage: make_seeds.sh <seed directory> <make_seeds program>}
mkdir -p "$out"
"$prog" "$out"
ff() { ffmpeg -v error -y "$@"; }
v="-f lavfi -i testsrc2=s=32x16:r=25"
a="-f lavfi -i sine=r=48000"
ff $v $a -t 0.2 -ac 2 -c:v prores_ks -c:a pcm_s16be -timecode 01:02:03:04 -metadata:s:d reel_name=R2 "$out/ff-twos.mov"
ff $v $a -t 0.2 -c:v prores_ks -c:a pcm_s16le -movflags +faststart "$out/ff-sowt-faststart.mov"
ff $v $a -t 0.2 -map 0:v -map 1:a -map 1:a -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s24le "$out/ff-2vuy-in24.mov"
ff $v -f lavfi -i sine=r=96000 -t 0.1 -c:v v210 -c:a pcm_s32le "$out/ff-v210-lpcm.mov"
ff $v $a -t 0.2 -vf setfield=tff -flags +ildct+ilme -c:v prores_ks -c:a pcm_f32be "$out/ff-fl32-interlaced.mov"
