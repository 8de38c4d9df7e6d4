#!/bin/sh
# 75% bars at 1920 x 1080 in UYVY: videoGen (bench_gen) against ffmpeg's smptehdbars source
# converted to uyvy422, both pinned to one core. Prints both rates and their ratio.
#   FRAMES (default 3000): frames ffmpeg draws;  CORE (default 0): the core both run on.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${BENCH:-$root/build/bench/bench/bench_gen}
frames=${FRAMES:-3000}
core=${CORE:-0}
if [ ! -x "$bench" ]; then
  echo "bench_gen not found: cmake --preset bench && cmake --build --preset bench" >&2
  exit 1
fi
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is not installed" >&2
  exit 1
fi

ours=$(taskset -c "$core" "$bench" --benchmark_filter='bars75/uyvy$' --benchmark_min_time=2 \
         --benchmark_format=json 2>/dev/null |
       python3 -c 'import json,sys; print("%.1f" % json.load(sys.stdin)["benchmarks"][0]["fps"])')

rtime=$(taskset -c "$core" ffmpeg -hide_banner -nostdin -nostats -benchmark -threads 1 -filter_threads 1 \
          -f lavfi -i smptehdbars=size=1920x1080 -frames:v "$frames" -pix_fmt uyvy422 -f null - 2>&1 |
        sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
theirs=$(python3 -c "print('%.1f' % ($frames / $rtime))")
# For context: the same source in its own yuv420p, without the conversion to uyvy422.
native=$(taskset -c "$core" ffmpeg -hide_banner -nostdin -nostats -benchmark -threads 1 -filter_threads 1 \
          -f lavfi -i smptehdbars=size=1920x1080 -frames:v "$frames" -f null - 2>&1 |
        sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
native=$(python3 -c "print('%.1f' % ($frames / $native))")
ratio=$(python3 -c "print('%.2f' % ($ours / $theirs))")

echo "videoGen 75% bars, 1920x1080 UYVY, one core:   $ours fps"
echo "ffmpeg smptehdbars -> uyvy422, one core:       $theirs fps ($frames frames in ${rtime}s)"
echo "ratio: $ratio x"
echo "(ffmpeg smptehdbars in its native yuv420p, no conversion: $native fps)"
