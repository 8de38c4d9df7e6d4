#!/bin/sh
# Segment-parallel quality control of one long file: `kxvideo qc` of the whole file on one core
# against N parts (`kxvideo qc --segment`, one per core, each pinned to its own core) and their
# `kxvideo qc-merge`, for N = 1, 2, 4, 7, 14 within the cores given. Each N is timed in pairs with
# the whole-file run (alternating, RUNS pairs); the figure is speed-up / N (1.0 is linear). On a
# loaded machine the wall times swing with the other work; the processor time of all parts and the
# merge over that of the whole-file run does not, and bounds the speed-up at N / that ratio. The
# merged report is checked against the whole-file report (byte for byte, the photosensitivity
# curves aside).
#
# What a part costs beyond its own frames: its warm-up (the record's 31 frames plus the event
# rules' memory, 70 frames at 25 fps) and its run past its end until the events that begin in it
# have closed. Both are printed per N as a share of the part's own frames: choose a file long
# enough (DURATION) that this share stays small at the largest N.
#
# Material: imageio's cockatoo clip looped to DURATION seconds, retimed to 25 fps, scaled to
# 1920 x 1080, coded as H.264 (libx264, two-second groups of pictures, so parts seek) and, for a
# file without an index or coding, as YUV4MPEG2 (Y4M_SECONDS, it takes 3 MB a frame).
#
# Usage: bench/compare/segments.sh   (after `cmake --preset release && cmake --build --preset release`)
# Environment: CLI, CORES (taskset list of the cores to use, default 0-13), NS (default
# "1 2 4 7 14"), RUNS (pairs per N, default 1), DURATION (seconds, default 180), Y4M_SECONDS
# (default 40; 0: no YUV4MPEG2 file), KEEP (a folder to keep the files in).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${CLI:-$root/build/release/tools/kxvideo/kxvideo}
cores=${CORES:-0-13}
ns=${NS:-1 2 4 7 14}
runs=${RUNS:-1}
duration=${DURATION:-180}
y4m_seconds=${Y4M_SECONDS:-40}
clip=/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed" >&2; exit 0; }
[ -f "$clip" ] || { echo "missing $clip (python3-imageio)" >&2; exit 0; }
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 1; }
if [ -n "${KEEP:-}" ]; then
  work=$KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-segments.XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
fi

# The cores of the CORES list, one a line.
core_list() {
  echo "$cores" | tr ',' '\n' | while read -r item; do
    case $item in
      *-*) seq "${item%-*}" "${item#*-}" ;;
      *) echo "$item" ;;
    esac
  done
}
all_cores=$(core_list)
ncores=$(echo "$all_cores" | wc -l)
first_core=$(echo "$all_cores" | head -1)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
without_pse() { sed 's/"pse":{[^}]*}/"pse":-/' "$1"; }

mp4=$work/long1080.mp4
y4m=$work/long1080.y4m
if [ ! -f "$mp4" ]; then
  loops=$(awk -v d="$duration" 'BEGIN { printf "%d", d / 11.2 + 1 }') # 280 frames: 11.2 s at 25 fps
  ffmpeg -v error -nostdin -y -stream_loop "$loops" -i "$clip" -vf "setpts=N/(25*TB),scale=1920:1080" \
    -r 25 -frames:v $((duration * 25)) -c:v libx264 -preset veryfast -crf 18 -g 50 -pix_fmt yuv420p -an "$mp4"
fi
if [ "$y4m_seconds" -gt 0 ] && [ ! -f "$y4m" ]; then
  ffmpeg -v error -nostdin -y -i "$mp4" -frames:v $((y4m_seconds * 25)) -pix_fmt yuv420p -f yuv4mpegpipe "$y4m"
fi

# Processor seconds (user + system) of the commands timed into $work/cpu.*.
cpu_sum() { cat "$work"/cpu.* 2>/dev/null | awk '{ s += $1 + $2 } END { printf "%.2f", s }'; }
# The whole file on one core; prints the seconds.
whole() { # file, report
  rm -f "$work"/cpu.*
  t0=$(now)
  /usr/bin/time -f "%U %S" -o "$work/cpu.whole" taskset -c "$first_core" "$cli" qc "$1" --threads 1 --json \
    -o "$2" > /dev/null 2>&1 || true
  elapsed "$t0" "$(now)"
}
# N parts side by side, part i on the i-th core, then the merge; prints the seconds.
parts() { # file, frames, n, report
  size=$(( ($2 + $3 - 1) / $3 ))
  rm -f "$work"/cpu.*
  t0=$(now)
  i=0
  for core in $(echo "$all_cores" | head -"$3"); do
    start=$((i * size))
    /usr/bin/time -f "%U %S" -o "$work/cpu.$i" taskset -c "$core" "$cli" qc "$1" --threads 1 \
      --segment "$start:$size" -o "$work/part$i.json" > /dev/null 2>&1 &
    i=$((i + 1))
  done
  wait
  # shellcheck disable=SC2046
  /usr/bin/time -f "%U %S" -o "$work/cpu.merge" taskset -c "$first_core" "$cli" qc-merge $(i=0; while [ $i -lt "$3" ]; do echo "$work/part$i.json"; i=$((i + 1)); done) \
    -o "$4" > /dev/null 2>&1 || true
  elapsed "$t0" "$(now)"
}
# Frames a part analysed beyond its own, as a share of its own: warm-up and run past the end.
extra() {
  /usr/bin/python3 - "$work"/part*.json <<'PY'
import json, sys
own = warm = past = 0
for path in sys.argv[1:]:
    p = json.load(open(path))
    own += p["count"]
    warm += p["warmup"]
    past += max(0, p["analysedTo"] + 1 - p["start"] - p["count"])
print(f"warm-up {100 * warm / own:.1f} %, past the end {100 * past / own:.1f} %")
PY
}

echo "cores $cores ($ncores), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "$mp4" "$y4m"; do
  [ -f "$file" ] || continue
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$file")
  echo "$(basename "$file"): $frames frames of 1920x1080"
  for n in $ns; do
    [ "$n" -le "$ncores" ] || continue
    tw=0 tp=0 cw=0 cp=0
    r=0
    while [ $r -lt "$runs" ]; do
      rm -f "$work"/part*.json
      a=$(whole "$file" "$work/whole.json")
      cw=$(awk -v x="$cw" -v y="$(cpu_sum)" 'BEGIN { print x + y }')
      b=$(parts "$file" "$frames" "$n" "$work/merged.json")
      cp=$(awk -v x="$cp" -v y="$(cpu_sum)" 'BEGIN { print x + y }')
      tw=$(awk -v x="$tw" -v y="$a" 'BEGIN { print x + y }')
      tp=$(awk -v x="$tp" -v y="$b" 'BEGIN { print x + y }')
      r=$((r + 1))
    done
    same=identical
    without_pse "$work/whole.json" > "$work/whole.cut"
    without_pse "$work/merged.json" > "$work/merged.cut"
    cmp -s "$work/whole.cut" "$work/merged.cut" || same=DIFFERENT
    awk -v n="$n" -v tw="$tw" -v tp="$tp" -v cw="$cw" -v cp="$cp" -v r="$runs" -v same="$same" \
      -v extra="$(extra)" 'BEGIN {
      s = tw / tp
      printf "  N=%2d  whole %7.2f s  parts+merge %7.2f s  speed-up %5.2f  /N %.2f  processor time parts / whole %.2f  (%s; merged report %s)\n",
             n, tw / r, tp / r, s, s / n, cp / cw, extra, same }'
    rm -f "$work"/part*.json "$work"/whole.* "$work"/merged.*
  done
done
