#!/bin/sh
# Burn-in of a frame counter on 1920x1080 YUV4MPEG2 4:2:2 8-bit frames, real footage (imageio's
# cockatoo clip scaled) and synthetic (testsrc2):
#   kxvideo: `kxvideo burn "{frame}" IN.y4m -o /dev/null` (the built-in font, scale 2)
#   ffmpeg:  drawtext with the frame number (%{n}) at the same place, fontsize 20, into the
#            YUV4MPEG2 muxer on /dev/null
# Each pair is timed as whole processes in turn through paired.sh, on one core (PIN1, ffmpeg
# -threads 1 -filter_threads 1) and on the cores of PINALL (ffmpeg's own threads).
# Where the work differs: drawtext renders a FreeType font with anti-aliasing; kxvideo draws its
# bitmap font on the band of rows the text covers. Both read and write every frame whole.
#
# Usage: bench/compare/burn.sh [kxvideo binary] (default build/release/tools/kxvideo/kxvideo)
# Environment: FRAMES (default 100), RUNS (pairs, default 5), PIN1 (default 2), PINALL (default 0-6).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/compare/paired.sh"
kxvideo=${1:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-100}
size=1920x1080

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare against" >&2; exit 0; }
[ -x "$kxvideo" ] || { echo "kxvideo binary '$kxvideo' not found (build the release preset first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-burn.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "burn, $frames frames of $size yuv422p, load $(cut -d' ' -f1-3 /proc/loadavg)"
for source in real synthetic; do
  if [ "$source" = real ]; then
    paired_footage "$size" yuv422p "$frames" "$work/in.y4m"
  else
    paired_synthetic "$size" yuv422p "$frames" "$work/in.y4m"
  fi
  for cores in one all; do
    if [ "$cores" = one ]; then
      PIN=${PIN1:-2} threads="-threads 1 -filter_threads 1"
    else
      PIN=${PINALL:-0-6} threads=""
    fi
    paired "$source burn vs drawtext, cores $PIN" "$frames" \
      "$kxvideo burn {frame} $work/in.y4m -o /dev/null" \
      "ffmpeg -nostdin -v error $threads -i $work/in.y4m -vf drawtext=text=%{n}:fontsize=20:x=16:y=16 -f yuv4mpegpipe -y /dev/null"
  done
done
