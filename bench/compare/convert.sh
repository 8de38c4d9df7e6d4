#!/bin/sh
# Side by side: the conversion pipeline against ffmpeg (swscale and its v210 codec) on the same
# 1920 x 1080 frames, real footage (imageio's cockatoo clip scaled) and synthetic (testsrc2).
#   kxvideo: `kxvideo convert` reading the frames from a file and writing to /dev/null
#   ffmpeg:  the same conversion into its null muxer
# Each pair is timed as whole processes, in turn, through paired.sh, on one core (PIN1; ffmpeg
# -threads 1 -filter_threads 1) and on the cores of PINALL (ffmpeg's own threads, kxvideo one
# frame per worker); the pass-through line is
# the cost of each side's media I/O alone. The library line (bench_convert, frames in memory,
# vidConvert only) is not paired.
# Usage: bench/compare/convert.sh   (after `cmake --preset bench && cmake --build --preset bench`
# and the release build). Environment: BENCH, CLI, FRAMES (default 100), RUNS, PIN1 (default 2),
# PINALL (default 0-6).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/compare/paired.sh"
bench=${BENCH:-$root/build/bench/bench/bench_convert}
cli=${CLI:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-100}

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare" >&2; exit 0; }
[ -x "$cli" ] || { echo "missing $cli (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-convert.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
raw="--input-size 1920x1080"
echo "1920x1080, $frames frames, load $(cut -d' ' -f1-3 /proc/loadavg)"
for source in real synthetic; do
  if [ "$source" = real ]; then
    paired_footage 1920x1080 yuv444p "$frames" "$work/src.y4m"
  else
    paired_synthetic 1920x1080 yuv444p "$frames" "$work/src.y4m"
  fi
  ffmpeg -nostdin -v error -y -i "$work/src.y4m" -pix_fmt yuv422p10le -c:v v210 "$work/src_v210.nut"
  ffmpeg -nostdin -v error -y -i "$work/src_v210.nut" -c copy -f rawvideo "$work/src.v210"
  ffmpeg -nostdin -v error -y -i "$work/src.y4m" -pix_fmt uyvy422 -f rawvideo "$work/src.uyvy"
  ffmpeg -nostdin -v error -y -i "$work/src.y4m" -pix_fmt bgra -f rawvideo "$work/src.bgra"
  rm -f "$work/src.y4m"
  rawin="-f rawvideo -video_size 1920x1080 -framerate 25"
  for cores in one all; do
    if [ "$cores" = one ]; then
      PIN=${PIN1:-2} ff="ffmpeg -nostdin -v error -threads 1 -filter_threads 1"
    else
      PIN=${PINALL:-0-6} ff="ffmpeg -nostdin -v error"
    fi
    paired "$source cores $PIN, v210 -> 32-bit RGB" "$frames" \
      "$cli convert $work/src.v210 $raw --input-format v210 --to bgra -q -o /dev/null" \
      "$ff -i $work/src_v210.nut -pix_fmt bgra -f null -"
    paired "$source cores $PIN, 2vuy -> v210" "$frames" \
      "$cli convert $work/src.uyvy $raw --input-format uyvy --to v210 -q -o /dev/null" \
      "$ff $rawin -pix_fmt uyvy422 -i $work/src.uyvy -c:v v210 -f null -"
    paired "$source cores $PIN, RGB 1280x720 (ffmpeg area)" "$frames" \
      "$cli convert $work/src.bgra $raw --input-format bgra --to bgra --size 1280x720 -q -o /dev/null" \
      "$ff $rawin -pix_fmt bgra -i $work/src.bgra -vf scale=1280:720:flags=area -pix_fmt bgra -f null -"
    paired "$source cores $PIN, 2vuy pass-through (media I/O)" "$frames" \
      "$cli convert $work/src.uyvy $raw --input-format uyvy --to uyvy -q -o /dev/null" \
      "$ff $rawin -pix_fmt uyvy422 -i $work/src.uyvy -c:v rawvideo -f null -"
  done
done

[ -x "$bench" ] || exit 0
core_fps() {
  taskset -c "${PIN1:-2}" "$bench" --benchmark_filter="$1" --benchmark_format=json --benchmark_min_time=1 2>/dev/null |
    sed -n 's/.*"fps": \([0-9.e+]*\).*/\1/p' | head -1 | awk '{ printf "%.1f", $1 }'
}
echo "library in memory (synthetic, not paired): v210 -> RGB $(core_fps BM_V210ToRgb_1080) fps," \
  "2vuy -> v210 $(core_fps BM_2vuyToV210_1080) fps, RGB 1080 -> 720 $(core_fps BM_ScaleRgb_1080To720) fps"
