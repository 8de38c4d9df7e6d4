#!/bin/sh
# The same frames through `kxvideo compare` (PSNR + SSIM) and through ffmpeg's psnr and ssim
# filters; prints both times and their ratio. Usage:
#   bench/compare/metrics.sh [kxvideo binary] [frames] [size]
# Defaults: build/release/tools/kxvideo/kxvideo, 100 frames, 1920x1080 (4:2:0 8-bit YUV4MPEG2).
# Each figure is the best of three runs, once with every processor and once on one thread.
set -eu
KXVIDEO=${1:-build/release/tools/kxvideo/kxvideo}
FRAMES=${2:-100}
SIZE=${3:-1920x1080}
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is not installed (apt-get install ffmpeg); nothing to compare" >&2
  exit 1
fi
[ -x "$KXVIDEO" ] || { echo "no kxvideo binary at $KXVIDEO (build the release preset first)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
echo "making $FRAMES frames of $SIZE (reference and a noisy copy) in $WORK"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=$SIZE:rate=25" -frames:v "$FRAMES" -pix_fmt yuv420p "$WORK/ref.y4m"
ffmpeg -v error -y -i "$WORK/ref.y4m" -vf "noise=alls=10:allf=t" -pix_fmt yuv420p "$WORK/test.y4m"

now() { date +%s%N; }
# best of three wall-clock runs of "$@", in milliseconds
best() {
  best_ms=""
  for _ in 1 2 3; do
    t0=$(now)
    "$@" >/dev/null 2>&1
    t1=$(now)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
ffmpeg_metrics() {
  ffmpeg -hide_banner -nostats "$@" -i "$WORK/ref.y4m" -i "$WORK/test.y4m" -filter_complex \
    "[0:v]split[r1][r2];[1:v]split[t1][t2];[t1][r1]psnr[o1];[t2][r2]ssim[o2]" \
    -map "[o1]" -f null - -map "[o2]" -f null -
}
kx_metrics() {
  "$KXVIDEO" compare "$WORK/ref.y4m" "$WORK/test.y4m" --metrics psnr,ssim --json "$@"
}

# Warm the page cache, and show that PSNR agrees.
echo "ffmpeg:  $(ffmpeg_metrics 2>&1 | grep -o 'PSNR y:[0-9.]* u:[0-9.]* v:[0-9.]*')"
echo "kxvideo: $(kx_metrics --summary | tr -d ' \n' | grep -o '"psnr":{[^}]*}')"

report() {
  label=$1 kx=$2 ff=$3
  ratio=$(awk -v a="$kx" -v b="$ff" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "inf" }')
  printf '%-22s kxvideo compare %6d ms   ffmpeg psnr+ssim %6d ms   ffmpeg/kxvideo %s x\n' "$label" "$kx" "$ff" "$ratio"
}
KX_ALL=$(best kx_metrics)
FF_ALL=$(best ffmpeg_metrics)
report "all processors:" "$KX_ALL" "$FF_ALL"
KX_ONE=$(best kx_metrics --threads 1)
FF_ONE=$(best ffmpeg_metrics -threads 1 -filter_threads 1 -filter_complex_threads 1)
report "one thread:" "$KX_ONE" "$FF_ONE"
