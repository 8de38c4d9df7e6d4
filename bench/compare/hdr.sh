#!/bin/sh
# SDR to HDR side by side on 1920x1080 4:2:2 frames, real footage (imageio's cockatoo clip
# scaled) and synthetic (testsrc2), 8-bit and 10-bit:
#   kxvideo: `kxvideo hdr IN.y4m --to pq|hlg -o /dev/null` (defaults: SDR white 100 cd/m2
#            placed at 203 cd/m2)
#   ffmpeg:  zscale from BT.709 limited range to BT.2020 non-constant luminance with the
#            same transfer, npl=203, into the YUV4MPEG2 muxer on /dev/null
# Both read the same YUV4MPEG2 file and write YUV4MPEG2 of the same format; each pair is timed
# as whole processes in turn through paired.sh, on one core (PIN1, ffmpeg -threads 1
# -filter_threads 1) and on the cores of PINALL (ffmpeg's own threads).
# Where the work differs: zscale runs BT.709's display transfer (x^2.4, as we do) but, for HLG,
# also the inverse of the HLG system gamma, which kxvideo does not apply; zscale resamples chroma
# up to 4:4:4 and back with a bilinear filter where kxvideo gives both pixels of a pair their
# shared chroma and averages the pair's results; zscale computes in approximate single-precision
# curves (tables), kxvideo gives the formula's exact codes.
#
# Usage: bench/compare/hdr.sh [kxvideo binary] (default build/release/tools/kxvideo/kxvideo)
# Environment: FRAMES (default 60), RUNS (pairs, default 5), PIN1 (default 2), PINALL
# (default 0-6), SOURCES (default "real synthetic").
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/compare/paired.sh"
kxvideo=${1:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-60}
size=1920x1080

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare against" >&2; exit 0; }
[ -x "$kxvideo" ] || { echo "kxvideo binary '$kxvideo' not found (build the release preset first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-hdr.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

zs="zscale=tin=709:pin=709:min=709:rin=tv:p=2020:m=2020_ncl:r=tv:npl=203"
echo "hdr, $frames frames of $size, load $(cut -d' ' -f1-3 /proc/loadavg)"
for source in ${SOURCES:-real synthetic}; do
  for depth in 8 10; do
    fmt=yuv422p
    [ "$depth" = 10 ] && fmt=yuv422p10le
    if [ "$source" = real ]; then
      paired_footage "$size" "$fmt" "$frames" "$work/in.y4m"
    else
      paired_synthetic "$size" "$fmt" "$frames" "$work/in.y4m"
    fi
    for curve in pq hlg; do
      t=smpte2084
      [ "$curve" = hlg ] && t=arib-std-b67
      for cores in one all; do
        if [ "$cores" = one ]; then
          PIN=${PIN1:-2} threads="-threads 1 -filter_threads 1"
        else
          PIN=${PINALL:-0-6} threads=""
        fi
        paired "$source $depth-bit $curve, cores $PIN" "$frames" \
          "$kxvideo hdr $work/in.y4m --to $curve -o /dev/null --container y4m" \
          "ffmpeg -nostdin -v error $threads -i $work/in.y4m -vf $zs:t=$t -pix_fmt $fmt -strict -1 -f yuv4mpegpipe -y /dev/null"
      done
    done
  done
done
