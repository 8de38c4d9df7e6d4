#!/bin/sh
# Motion-adaptive deinterlacing of 1920x1080 32-bit pictures:
#   kxvideo deinterlace --method history (kxDeInterlace method 8) and --method adaptive
#   (kxDeInterlaceY_BGRA32) on B G R A frames, against
#   ffmpeg yadif=mode=0 on the same pictures as planar gbrap (the same byte count).
# Both sides read the frames from a file in the page cache and discard the output; the time is
# the whole process (reading, filtering, writing), paired run by run through paired.sh. Material:
# real footage (imageio's cockatoo clip scaled) and synthetic frames (testsrc2).
# Where the work differs: ffmpeg runs with -threads 1 -filter_threads 1; kxvideo with its own
# threads unless PIN limits both to one core.
#
# Usage: bench/compare/deinterlace.sh [kxvideo binary] (default build/release/tools/kxvideo/kxvideo)
# Environment: FRAMES (default 60), RUNS (pairs, default 5), PIN (taskset core list).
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

echo "deinterlace, $frames frames of $size, cores ${PIN:-all}, load $(cut -d' ' -f1-3 /proc/loadavg)"
for source in real synthetic; do
  if [ "$source" = real ]; then
    paired_footage "$size" yuv444p "$frames" "$work/in.y4m"
  else
    paired_synthetic "$size" yuv444p "$frames" "$work/in.y4m"
  fi
  # The same pictures in both layouts (gbrap is a lossless repacking of bgra).
  ffmpeg -nostdin -v error -y -i "$work/in.y4m" -pix_fmt bgra -f rawvideo "$work/in.bgra"
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s "$size" -i "$work/in.bgra" -pix_fmt gbrap -f rawvideo "$work/in.gbrap"
  ff="ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt gbrap -s $size -i $work/in.gbrap -vf yadif=mode=0 -f null -"
  for method in history adaptive; do
    paired "$source, --method $method vs yadif" "$frames" \
      "$kxvideo deinterlace $work/in.bgra --size $size --format bgra --method $method -o /dev/null" "$ff"
  done
done
