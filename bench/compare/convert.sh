#!/bin/sh
# Side by side: the conversion pipeline against ffmpeg (swscale and its v210 codec, one thread)
# on the same 1920 x 1080 frames.
#   library: bench_convert, frames in memory (vidConvert only)
#   kxvideo: `kxvideo convert` reading the same files as ffmpeg and writing to /dev/null; the
#            last line is its pass-through (no conversion), the cost of its media I/O alone
#   ffmpeg:  the same conversion into its null muxer
# Usage: bench/compare/convert.sh   (after `cmake --preset bench && cmake --build --preset bench`
# and the release build; BENCH, CLI, FRAMES and CPU override the defaults).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${BENCH:-$root/build/bench/bench/bench_convert}
cli=${CLI:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-200}
cpu=${CPU:-2}

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare" >&2; exit 0; }
[ -x "$bench" ] || { echo "missing $bench (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
[ -x "$cli" ] || { echo "missing $cli (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c $cpu"

work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-convert.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
gen() { ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" "$@"; }
gen -c:v v210 "$work/src_v210.nut"
ffmpeg -loglevel error -y -i "$work/src_v210.nut" -c copy -f rawvideo "$work/src.v210"
gen -pix_fmt uyvy422 -f rawvideo "$work/src.uyvy"
gen -pix_fmt bgra -f rawvideo "$work/src.bgra"

ffmpeg_fps() {
    rtime=$($pin ffmpeg -hide_banner -nostats -benchmark -threads 1 -filter_threads 1 "$@" -f null - 2>&1 |
        sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    awk -v n="$frames" -v t="$rtime" 'BEGIN { printf "%.1f", n / t }'
}
cli_fps() {
    t0=$(date +%s.%N)
    $pin "$cli" convert "$@" -q -o /dev/null
    t1=$(date +%s.%N)
    awk -v n="$frames" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }'
}
core_fps() {
    $pin "$bench" --benchmark_filter="$1" --benchmark_format=json --benchmark_min_time=1 2>/dev/null |
        sed -n 's/.*"fps": \([0-9.e+]*\).*/\1/p' | head -1 | awk '{ printf "%.1f", $1 }'
}
raw="--input-size 1920x1080"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == 0) print "-"; else printf "%.2fx", a / b }'; }
printf '%-36s %9s %9s %9s %11s %11s\n' "1920x1080, one core, frames/s" library kxvideo ffmpeg "library/ff" "kxvideo/ff"
row() {
    printf '%-36s %9s %9s %9s %11s %11s\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")" "$(ratio "$3" "$4")"
}
lib=$(core_fps BM_V210ToRgb_1080)
kx=$(cli_fps "$work/src.v210" $raw --input-format v210 --to bgra)
ff=$(ffmpeg_fps -i "$work/src_v210.nut" -pix_fmt bgra)
row "v210 -> 32-bit RGB" "$lib" "$kx" "$ff"

lib=$(core_fps BM_2vuyToV210_1080)
kx=$(cli_fps "$work/src.uyvy" $raw --input-format uyvy --to v210)
ff=$(ffmpeg_fps -f rawvideo -pix_fmt uyvy422 -video_size 1920x1080 -framerate 25 -i "$work/src.uyvy" -c:v v210)
row "2vuy -> v210" "$lib" "$kx" "$ff"

lib=$(core_fps BM_ScaleRgb_1080To720)
kx=$(cli_fps "$work/src.bgra" $raw --input-format bgra --to bgra --size 1280x720)
ff=$(ffmpeg_fps -f rawvideo -pix_fmt bgra -video_size 1920x1080 -framerate 25 -i "$work/src.bgra" \
    -vf scale=1280:720 -pix_fmt bgra)
ffa=$(ffmpeg_fps -f rawvideo -pix_fmt bgra -video_size 1920x1080 -framerate 25 -i "$work/src.bgra" \
    -vf scale=1280:720:flags=area -pix_fmt bgra)
row "RGB 1280x720 (ffmpeg bicubic)" "$lib" "$kx" "$ff"
row "RGB 1280x720 (ffmpeg area)" "$lib" "$kx" "$ffa"

kx=$(cli_fps "$work/src.uyvy" $raw --input-format uyvy --to uyvy)
ff=$(ffmpeg_fps -f rawvideo -pix_fmt uyvy422 -video_size 1920x1080 -framerate 25 -i "$work/src.uyvy" -c:v rawvideo)
row "2vuy pass-through (media I/O only)" "-" "$kx" "$ff"
