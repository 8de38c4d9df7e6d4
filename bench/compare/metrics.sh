#!/bin/sh
# The same frames through `kxvideo compare` and through the peers, with both figures and their
# ratio in one run:
#   - standard SSIM (11x11 Gaussian, all planes) and the 8x8-block SSIM against ffmpeg's ssim
#     filter, and PSNR against ffmpeg's psnr filter, with every processor and on one thread;
#   - standard SSIM against scikit-image's structural_similarity on one core (one frame's Y, Cb
#     and Cr, when /usr/bin/python3 has scikit-image);
#   - standard MS-SSIM against standard SSIM on the same frames, with every processor and on one
#     thread.
# Usage: bench/compare/metrics.sh [kxvideo binary] [frames] [size]
# Defaults: build/release/tools/kxvideo/kxvideo, 100 frames, 1920x1080 (4:2:0 8-bit YUV4MPEG2).
# kxvideo and ffmpeg are timed as whole processes in pairs (RUNS pairs, default 5; PIN pins both).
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
ffmpeg_filter() { # filter, then ffmpeg's thread options
  filter=$1
  shift
  ffmpeg -hide_banner -nostats "$@" -i "$WORK/test.y4m" -i "$WORK/ref.y4m" -lavfi "[0:v][1:v]$filter" -f null -
}
kx() { # metrics, then compare options
  metrics=$1
  shift
  "$KXVIDEO" compare "$WORK/ref.y4m" "$WORK/test.y4m" --metrics "$metrics" --summary --json "$@"
}

# Warm the page cache, and show that the figures agree.
echo "ffmpeg:  $(ffmpeg_filter psnr 2>&1 | grep -o 'PSNR y:[0-9.]* u:[0-9.]* v:[0-9.]*')"
echo "ffmpeg:  $(ffmpeg_filter ssim 2>&1 | grep -o 'SSIM Y:[0-9.]*')"
echo "kxvideo: $(kx psnr,ssim-8x8 | tr -d ' \n' | grep -o '"pooled":{[^}]*}[^}]*}')"

fps() { awk -v f="$FRAMES" -v ms="$1" 'BEGIN { if (ms > 0) printf "%.0f", f * 1000 / ms; else print "inf" }'; }
report() {
  label=$1 kx=$2 ff=$3 peer=$4
  ratio=$(awk -v a="$kx" -v b="$ff" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "inf" }')
  printf '%-34s kxvideo %6d ms (%5s fps)   %-14s %6d ms (%5s fps)   kxvideo speed / peer %s x\n' \
    "$label" "$kx" "$(fps "$kx")" "$peer" "$ff" "$(fps "$ff")" "$ratio"
}
# Paired whole-process runs (paired.sh) on the synthetic frames and on real footage (imageio's
# cockatoo clip scaled, with the same noise). Where the work differs: ffmpeg's ssim filter is
# the 8x8-block form on every plane; kxvideo's ssim is the 11x11 Gaussian one at full
# resolution, and ssim-8x8 is the block form. The four 100-frame 1080p files take about 1.3 GB
# in the temporary folder (TMPDIR).
. "$(cd "$(dirname "$0")" && pwd)/paired.sh"
paired_footage "$SIZE" yuv420p "$FRAMES" "$WORK/real_ref.y4m"
ffmpeg -v error -y -i "$WORK/real_ref.y4m" -vf "noise=alls=10:allf=t" -pix_fmt yuv420p "$WORK/real_test.y4m"
one="-threads 1 -filter_threads 1 -filter_complex_threads 1"
for source in synthetic real; do
  ref=$WORK/ref.y4m test=$WORK/test.y4m
  [ "$source" = real ] && ref=$WORK/real_ref.y4m test=$WORK/real_test.y4m
  ffc="ffmpeg -nostdin -hide_banner -nostats"
  kxc="$KXVIDEO compare $ref $test --summary --json --metrics"
  paired "$source ssim (Gaussian), all" "$FRAMES" "$kxc ssim" "$ffc -i $test -i $ref -lavfi [0:v][1:v]ssim -f null -"
  paired "$source ssim (Gaussian), one thread" "$FRAMES" "$kxc ssim --threads 1" \
    "$ffc $one -i $test -i $ref -lavfi [0:v][1:v]ssim -f null -"
  paired "$source ssim-8x8, all" "$FRAMES" "$kxc ssim-8x8" "$ffc -i $test -i $ref -lavfi [0:v][1:v]ssim -f null -"
  paired "$source ssim-8x8, one thread" "$FRAMES" "$kxc ssim-8x8 --threads 1" \
    "$ffc $one -i $test -i $ref -lavfi [0:v][1:v]ssim -f null -"
  paired "$source psnr, all" "$FRAMES" "$kxc psnr" "$ffc -i $test -i $ref -lavfi [0:v][1:v]psnr -f null -"
  paired "$source ms-ssim against ssim, one thread" "$FRAMES" "$kxc ms-ssim --threads 1" "$kxc ssim --threads 1" \
    kxvideo "kxvideo ssim"
  paired "$source ms-ssim against ssim, all" "$FRAMES" "$kxc ms-ssim" "$kxc ssim" kxvideo "kxvideo ssim"
done
SSIM_ONE=$(best kx ssim --threads 1)

# scikit-image on one core: the first frame's three planes, timed inside Python.
if /usr/bin/python3 -c 'import skimage.metrics' >/dev/null 2>&1; then
  W=${SIZE%x*}
  H=${SIZE#*x}
  SK_MS=$(OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 - "$WORK" "$W" "$H" <<'PY'
import sys, time
import numpy as np
from skimage.metrics import structural_similarity
work, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def frame(name):
    with open(f"{work}/{name}", "rb") as f:
        data = f.read()
    start = data.index(b"FRAME\n") + 6
    y = np.frombuffer(data, np.uint8, w * h, start).reshape(h, w)
    c = (w // 2) * (h // 2)
    u = np.frombuffer(data, np.uint8, c, start + w * h).reshape(h // 2, w // 2)
    v = np.frombuffer(data, np.uint8, c, start + w * h + c).reshape(h // 2, w // 2)
    return y, u, v
ref, test = frame("ref.y4m"), frame("test.y4m")
best = None
for _ in range(3):
    t0 = time.perf_counter()
    for a, b in zip(ref, test):
        structural_similarity(a, b, gaussian_weights=True, sigma=1.5, use_sample_covariance=False, data_range=255)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print(int(best * 1000 * int(sys.argv[4]) if len(sys.argv) > 4 else best * 1000))
PY
)
  # kxvideo's one-thread time per frame, scaled to one frame
  KX_FRAME=$(awk -v ms="$SSIM_ONE" -v f="$FRAMES" 'BEGIN { printf "%d", ms / f }')
  ratio=$(awk -v a="$SSIM_ONE" -v f="$FRAMES" -v b="$SK_MS" 'BEGIN { if (a > 0) printf "%.1f", b / (a / f); else print "inf" }')
  printf '%-34s kxvideo %6s ms per frame (process run over %s frames)   scikit-image %6d ms per frame   kxvideo speed / peer %s x\n' \
    "ssim (Gaussian), one core:" "$KX_FRAME" "$FRAMES" "$SK_MS" "$ratio"
else
  echo "scikit-image not found for /usr/bin/python3: skipped its comparison"
fi
