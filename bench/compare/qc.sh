#!/bin/sh
# Quality control of the same frames by `kxvideo qc` (every check on, each frame against the one
# before) and by ffmpeg's signalstats filter, both reading the same YUV4MPEG2 file as whole
# processes, timed in pairs through paired.sh. Material: real footage (imageio's cockatoo clip
# scaled to 1920 x 1080) and synthetic frames (ffmpeg's testsrc2), 8-bit and 10-bit 4:2:2.
#
# Where the work differs: signalstats measures first-order statistics (and with
# stat=tout+vrep+brng temporal outliers, vertical repeats and range); kxvideo qc runs its whole
# set of checks, flashes, patterns and blockiness included, and writes its event list.
#
# The last lines time the library alone (bench_qc's BM_QcFile, the same real frames held in
# memory, raw UYVY and v210) against signalstats on the raw planar file; those are not paired.
#
# Usage: bench/compare/qc.sh   (after `cmake --preset bench && cmake --build --preset bench`).
# Environment: CLI, BENCH, FRAMES (default 100), RUNS (pairs, default 5), PIN (taskset list,
# e.g. 0-6 or 0 for one core).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/compare/paired.sh"
cli=${CLI:-$root/build/bench/tools/kxvideo/kxvideo}
bench=${BENCH:-$root/build/bench/bench/bench_qc}
frames=${FRAMES:-100}
size=1920x1080

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare" >&2; exit 0; }
[ -x "$cli" ] || { echo "missing $cli (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-qc.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "$frames frames of $size, $(nproc) processors, cores ${PIN:-all}, load $(cut -d' ' -f1-3 /proc/loadavg)"
for source in real synthetic; do
  for depth in 8 10; do
    fmt=yuv422p
    [ "$depth" = 10 ] && fmt=yuv422p10le
    file="$work/$source$depth.y4m"
    if [ "$source" = real ]; then
      paired_footage "$size" "$fmt" "$frames" "$file"
    else
      paired_synthetic "$size" "$fmt" "$frames" "$file"
    fi
    for filter in signalstats signalstats=stat=tout+vrep+brng; do
      paired "$source $depth-bit, $filter" "$frames" "$cli qc $file" \
        "ffmpeg -nostdin -hide_banner -loglevel error -i $file -vf $filter -f null -"
    done
    rm -f "$file"
  done
done

[ -x "$bench" ] || { echo "missing $bench: no library figures" >&2; exit 0; }
# The library on the same real frames in memory.
lib_rate() {
  KXV_QC_FILE="$2" KXV_QC_LAYOUT="$1" ${PIN:+taskset -c $PIN} "$bench" --benchmark_filter='^BM_QcFile' \
    --benchmark_format=csv --benchmark_min_time=2 2>/dev/null |
    awk -F, '/^"BM_QcFile/ { for (i = 1; i <= NF; i++) last = $i; printf "%.1f", last }'
}
ff_rate() {
  t=$(paired_time "ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt $1 -s $size -i $2 -vf signalstats -f null -")
  awk -v n="$frames" -v t="$t" 'BEGIN { printf "%.1f", n / t }'
}
for depth in 8 10; do
  if [ "$depth" = 8 ]; then
    layout=11 ours="$work/f.uyvy" theirs="$work/f.yuv422p" fmt=yuv422p
    ffmpeg -nostdin -loglevel error -y -i "$paired_clip" -frames:v "$frames" -vf "scale=$size:flags=bicubic" \
      -pix_fmt uyvy422 -f rawvideo "$ours"
  else
    layout=14 ours="$work/f.v210" theirs="$work/f.yuv422p10" fmt=yuv422p10le
    ffmpeg -nostdin -loglevel error -y -i "$paired_clip" -frames:v "$frames" -vf "scale=$size:flags=bicubic" \
      -pix_fmt yuv422p10le -c:v v210 -f rawvideo "$ours"
  fi
  ffmpeg -nostdin -loglevel error -y -i "$paired_clip" -frames:v "$frames" -vf "scale=$size:flags=bicubic" \
    -pix_fmt "$fmt" -f rawvideo "$theirs"
  a=$(lib_rate "$layout" "$ours")
  b=$(ff_rate "$fmt" "$theirs")
  awk -v d="$depth" -v a="$a" -v b="$b" 'BEGIN {
    printf "real %2d-bit, library in memory      kxqcVideoFrame %7.1f fps   signalstats %7.1f fps   ratio %.2f\n",
      d, a, b, a / b }'
  rm -f "$ours" "$theirs"
done
