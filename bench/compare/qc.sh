#!/bin/sh
# Quality control of the same 100 frames (1920 x 1080, ffmpeg's testsrc2 pattern) by kxqcVideoFrame
# with every check on and by ffmpeg's signalstats filter with all its statistics, for 8-bit 4:2:2
# (UYVY for us, planar yuv422p for ffmpeg) and 10-bit 4:2:2 (v210 for us, yuv422p10le for ffmpeg).
# Both use every core. Prints both rates in frames per second and their ratio.
#
# Usage: bench/compare/qc.sh [build/bench/bench/bench_qc]
set -eu
bench=${1:-build/bench/bench/bench_qc}
frames=100
size=1920x1080
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is not installed" >&2
  exit 1
fi
if [ ! -x "$bench" ]; then
  echo "$bench not found: cmake --preset bench && cmake --build --preset bench" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.1f", n / (b - a) }'; }

# One pass over the frames by a signalstats filter ($3); the frames are read from the file each time.
ffmpeg_rate() {
  ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt "$1" -s $size -i "$2" \
    -vf "$3" -f null - # warm the page cache
  t0=$(now)
  ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt "$1" -s $size -i "$2" \
    -vf "$3" -f null -
  t1=$(now)
  rate $frames "$t0" "$t1"
}

# kxqcVideoFrame over the same frames held in memory, each against the one before.
our_rate() {
  KXV_QC_FILE="$2" KXV_QC_LAYOUT="$1" "$bench" --benchmark_filter='^BM_QcFile' --benchmark_format=csv \
    --benchmark_min_time=2 2>/dev/null | awk -F, '/^"BM_QcFile/ { for (i = 1; i <= NF; i++) last = $i; print last }' |
    awk '{ printf "%.1f", $1 }'
}

compare() { # label, our layout, our file, ffmpeg format, ffmpeg file
  ours=$(our_rate "$2" "$3")
  for filter in signalstats signalstats=stat=tout+vrep+brng; do
    theirs=$(ffmpeg_rate "$4" "$5" "$filter")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
    printf '%-14s kxqcVideoFrame %7s fps   %-32s %7s fps   ratio %s\n' "$1" "$ours" "$filter" "$theirs" "$ratio"
  done
}

src="testsrc2=size=$size:rate=25"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$src" -frames:v $frames -pix_fmt uyvy422 -f rawvideo "$dir/f.uyvy"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$src" -frames:v $frames -pix_fmt yuv422p -f rawvideo "$dir/f.yuv422p"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$src" -frames:v $frames -pix_fmt yuv422p10le -c:v v210 -f rawvideo "$dir/f.v210"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$src" -frames:v $frames -pix_fmt yuv422p10le -f rawvideo "$dir/f.yuv422p10"

echo "$frames frames of $size, $(nproc) processors"
compare "8-bit 4:2:2" 11 "$dir/f.uyvy" yuv422p "$dir/f.yuv422p"
compare "10-bit 4:2:2" 14 "$dir/f.v210" yuv422p10le "$dir/f.yuv422p10"
