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
# memory, raw UYVY and v210), in turns with the tool on the same frames and signalstats on the
# raw planar file, and print the median of each and of the run-by-run ratios.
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
# The library alone on the same real frames held in memory (bench_qc's BM_QcFile, raw UYVY and
# v210), in turns with the tool on the YUV4MPEG2 file of those frames and with signalstats on the
# raw planar file: the tool's rate against the library's in the same conditions.
lib_rate() {
  KXV_QC_FILE="$2" KXV_QC_LAYOUT="$1" ${PIN:+taskset -c $PIN} "$bench" --benchmark_filter='^BM_QcFile' \
    --benchmark_format=csv --benchmark_min_time=1 2>/dev/null |
    awk -F, '/^"BM_QcFile/ { for (i = 1; i <= NF; i++) last = $i; printf "%.1f", last }'
}
rate_of() { # command: frames per second of one run
  t=$(paired_time "$1")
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
  y4m="$work/tool.y4m"
  paired_footage "$size" "$fmt" "$frames" "$y4m"
  tool="" lib="" ff="" toolLib="" libFf="" toolFf=""
  i=0
  while [ "$i" -lt "${RUNS:-5}" ]; do
    x=$(rate_of "$cli qc $y4m")
    y=$(lib_rate "$layout" "$ours")
    z=$(rate_of "ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt $fmt -s $size -i $theirs -vf signalstats -f null -")
    tool="$tool$x
" lib="$lib$y
" ff="$ff$z
"
    toolLib="$toolLib$(awk -v a="$x" -v b="$y" 'BEGIN { printf "%.4f", a / b }')
"
    libFf="$libFf$(awk -v a="$y" -v b="$z" 'BEGIN { printf "%.4f", a / b }')
"
    toolFf="$toolFf$(awk -v a="$x" -v b="$z" 'BEGIN { printf "%.4f", a / b }')
"
    i=$((i + 1))
  done
  awk -v d="$depth" -v a="$(printf '%s' "$tool" | paired_median)" -v b="$(printf '%s' "$lib" | paired_median)" \
    -v c="$(printf '%s' "$ff" | paired_median)" -v tl="$(printf '%s' "$toolLib" | paired_median)" \
    -v lf="$(printf '%s' "$libFf" | paired_median)" -v tf="$(printf '%s' "$toolFf" | paired_median)" 'BEGIN {
    printf "real %2d-bit: kxvideo qc (y4m) %6.1f fps, library in memory %6.1f fps, signalstats (raw) %6.1f fps; tool/library %.2f, library/signalstats %.2f, tool/signalstats %.2f\n",
      d, a, b, c, tl, lf, tf }'
  rm -f "$ours" "$theirs" "$y4m"
done
