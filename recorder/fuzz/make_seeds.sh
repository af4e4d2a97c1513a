#!/usr/bin/env bash
# Clip-list seeds for mox_playlist_fuzzer: 'S' and a clip segment after its magic (record count, then
# 6,536-byte clip records laid out as mirex/src/clip.cpp asserts).
set -euo pipefail
out=${1:?usage: make_seeds.sh <seed directory>}
mkdir -p "$out"
u32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
zeros() { head -c "$1" /dev/zero; }
text() { printf '%s' "$2"; zeros $(($1 - ${#2})); } # a text field of $1 bytes
# record <name> <frames> <playable byte> <attribute lines>
record() {
  text 4096 "$1"
  u32 1700000000                          # modificationTime
  text 8 apch                             # codec[5] and padding
  u32 1920; u32 1080; u32 "$2"            # width, height, frameCount
  printf '\x00\x00\x00\x00\x00\x00\x39\x40' # frameRate 25.0
  u32 1                                   # scan
  printf "\\x$(printf %02x "$3")"         # playable
  text 2403 "$4"                          # attributes[2400] and padding
}
attrs=$'Encode Type\n3\nFormat\n1080i50\n'
{ printf S; u32 1; record Clip1TK1.mov 100 1 "$attrs"; } >"$out/one.clip"
{ printf S; u32 3; record Day1.mov 5178816 1 "$attrs"; record Whole.mov 2147483647 1 "$attrs"
  record Past.mov 4294967295 1 ""; } >"$out/lengths.clip"
# A count past the records present, a flag byte that is no bool, a name without terminator.
{ printf S; u32 4294967295; record Odd_7.mov 25 2 "$attrs"; text 4096 "$(printf 'N%.0s' {1..4096})"
  u32 0; text 8 ""; u32 0; u32 0; u32 10; zeros 8; u32 0; printf '\xff'; text 2403 ""; } >"$out/hostile.clip"
