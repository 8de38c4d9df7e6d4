#!/usr/bin/env bash
# Motion-adaptive deinterlacing of 1920x1080 32-bit pictures, one thread each:
#   kxvideo deinterlace --method history (kxDeInterlace method 8) and --method adaptive
#   (kxDeInterlaceY_BGRA32) on B G R A frames, against
#   ffmpeg yadif=mode=0 on the same pictures as planar gbrap (the same byte count).
# Both sides read the frames from a file in the page cache and discard the output; the time
# includes reading, filtering and writing. Prints frames per second and the ratio.
#
# Usage: bench/compare/deinterlace.sh [kxvideo binary] (default build/release/tools/kxvideo/kxvideo)
# FRAMES (default 60) sets the length of the sequence.
set -euo pipefail

kxvideo=${1:-build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-60}
size=1920x1080

if ! command -v ffmpeg > /dev/null; then
    echo "ffmpeg is not installed: nothing to compare against" >&2
    exit 1
fi
if [ ! -x "$kxvideo" ]; then
    echo "kxvideo binary '$kxvideo' not found (build the release preset first)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same moving test pictures in both layouts (gbrap is a lossless repacking of bgra).
ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -pix_fmt bgra -f rawvideo "$work/in.bgra"
ffmpeg -v error -f rawvideo -pix_fmt bgra -s "$size" -i "$work/in.bgra" -pix_fmt gbrap -f rawvideo "$work/in.gbrap"
cat "$work/in.bgra" "$work/in.gbrap" > /dev/null

# Best of three runs, in seconds.
best_time() {
    local best=""
    for _ in 1 2 3; do
        local start end t
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

ns_ffmpeg=$(best_time ffmpeg -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt gbrap -s "$size" \
    -i "$work/in.gbrap" -vf yadif=mode=0 -f null -)
ns_history=$(best_time "$kxvideo" deinterlace "$work/in.bgra" --size "$size" --format bgra --method history -o /dev/null)
ns_adaptive=$(best_time "$kxvideo" deinterlace "$work/in.bgra" --size "$size" --format bgra --method adaptive -o /dev/null)

fps() { awk -v f="$frames" -v ns="$1" 'BEGIN { printf "%.1f", f / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

echo "deinterlace, $frames frames of $size, one thread"
echo "  ffmpeg yadif=mode=0 (gbrap)           $(fps "$ns_ffmpeg") fps"
echo "  kxvideo --method history (bgra)       $(fps "$ns_history") fps  ($(ratio "$ns_history" "$ns_ffmpeg") x ffmpeg)"
echo "  kxvideo --method adaptive (bgra)      $(fps "$ns_adaptive") fps  ($(ratio "$ns_adaptive" "$ns_ffmpeg") x ffmpeg)"
