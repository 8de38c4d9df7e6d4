#!/bin/sh
# VITC reading side by side: `kxvideo vitc decode` and ffmpeg's readvitc filter on the same
# 720x576 UYVY frames written by `kxvideo vitc encode`. Prints frames per second of each, their
# ratio, and whether both read the same timecodes.
# usage: bench/compare/ancillary.sh [FRAMES] (default 500); needs build/release and ffmpeg.
set -eu
frames="${1:-500}"
here=$(cd "$(dirname "$0")/../.." && pwd)
kx="$here/build/release/tools/kxvideo/kxvideo"
[ -x "$kx" ] || { echo "build the release preset first" >&2; exit 1; }
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

awk -v n="$frames" 'BEGIN { for (i = 0; i < 720 * 576 * n; i++) printf "%c%c", 128, 16 }' > "$dir/in.uyvy"
"$kx" vitc encode "$dir/in.uyvy" "$dir/vitc.uyvy" --size 720x576 --format uyvy --line 10 \
  --timecode 10:00:00:00 --user-bits 0x12345678 2> /dev/null

now() { date +%s.%N; }
t0=$(now)
"$kx" vitc decode "$dir/vitc.uyvy" --size 720x576 --format uyvy --line 10 > "$dir/kx.txt"
t1=$(now)
ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt uyvy422 -s 720x576 -r 25 -i "$dir/vitc.uyvy" \
  -vf "readvitc,metadata=print:key=lavfi.readvitc.tc_str:file=$dir/ff.txt" -f null -
t2=$(now)

sed -n 's/^frame [0-9]*: \([0-9:]*\) .*/\1/p' "$dir/kx.txt" > "$dir/kx.tc"
sed -n 's/^lavfi.readvitc.tc_str=//p' "$dir/ff.txt" > "$dir/ff.tc"
same=$(cmp -s "$dir/kx.tc" "$dir/ff.tc" && echo yes || echo no)
awk -v n="$frames" -v a="$t0" -v b="$t1" -v c="$t2" -v same="$same" 'BEGIN {
  kx = n / (b - a); ff = n / (c - b);
  printf "frames: %d (720x576 UYVY, VITC on line 10)\n", n;
  printf "kxvideo vitc decode: %10.0f frames/s\n", kx;
  printf "ffmpeg readvitc:     %10.0f frames/s\n", ff;
  printf "ratio kxvideo/ffmpeg: %.2f\n", kx / ff;
  printf "same timecodes: %s\n", same;
}'
