#!/bin/sh
# Motion-adaptive deinterlacing of 1920x1080 32-bit pictures:
#   kxvideo deinterlace --method history (kxDeInterlace method 8) and --method adaptive
#   (kxDeInterlaceY_BGRA32) on B G R A frames, against
#   ffmpeg yadif=mode=0 on the same pictures as planar gbrap (the same byte count).
# Both sides read the frames from a file in the page cache and discard the output; the time is
# the whole process (reading, filtering, writing), paired run by run through paired.sh. Material:
# real footage (imageio's cockatoo clip scaled) and synthetic frames (testsrc2).
# Also 4:2:2 8-bit YUV4MPEG2 in and out: kxvideo's adaptive filter against yadif=mode=0 and
# bwdif=mode=0 on the same file.
# Each pair runs on one core (PIN1; ffmpeg -threads 1 -filter_threads 1) and on the cores of
# PINALL (ffmpeg's own threads; kxvideo one frame per worker). The history method keeps its
# state inside the library, so it filters one frame at a time on any number of cores.
#
# Usage: bench/compare/deinterlace.sh [kxvideo binary] (default build/release/tools/kxvideo/kxvideo)
# Environment: FRAMES (default 60), RUNS (pairs, default 5), PIN1 (default 2), PINALL (default 0-6).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/compare/paired.sh"
kxvideo=${1:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-60}
size=1920x1080

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare against" >&2; exit 0; }
[ -x "$kxvideo" ] || { echo "kxvideo binary '$kxvideo' not found (build the release preset first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-deint.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "deinterlace, $frames frames of $size, load $(cut -d' ' -f1-3 /proc/loadavg)"
for source in real synthetic; do
  if [ "$source" = real ]; then
    paired_footage "$size" yuv444p "$frames" "$work/in.y4m"
    paired_footage "$size" yuv422p "$frames" "$work/in422.y4m"
  else
    paired_synthetic "$size" yuv444p "$frames" "$work/in.y4m"
    paired_synthetic "$size" yuv422p "$frames" "$work/in422.y4m"
  fi
  # The same pictures in both layouts (gbrap is a lossless repacking of bgra).
  ffmpeg -nostdin -v error -y -i "$work/in.y4m" -pix_fmt bgra -f rawvideo "$work/in.bgra"
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s "$size" -i "$work/in.bgra" -pix_fmt gbrap -f rawvideo "$work/in.gbrap"
  for cores in one all; do
    if [ "$cores" = one ]; then
      PIN=${PIN1:-2} threads="-threads 1 -filter_threads 1"
    else
      PIN=${PINALL:-0-6} threads=""
    fi
    ff="ffmpeg -nostdin -v error $threads -f rawvideo -pix_fmt gbrap -s $size -i $work/in.gbrap -vf yadif=mode=0 -f null -"
    for method in history adaptive; do
      paired "$source bgra $method vs yadif, cores $PIN" "$frames" \
        "$kxvideo deinterlace $work/in.bgra --size $size --format bgra --method $method -o /dev/null" "$ff"
    done
    for filter in yadif bwdif; do
      paired "$source y4m 4:2:2 vs $filter, cores $PIN" "$frames" \
        "$kxvideo deinterlace $work/in422.y4m -o /dev/null" \
        "ffmpeg -nostdin -v error $threads -i $work/in422.y4m -vf $filter=mode=0 -f yuv4mpegpipe -y /dev/null"
    done
  done
done
