#!/bin/sh
# Shared by the comparison scripts: times two whole commands in turn (A B A B ...), each run as a
# separate process with the same file input and output on both sides, and prints both median
# rates and the median of the pair-by-pair ratios. Pairing keeps a ratio honest on a shared
# machine whose speed drifts between runs.
#
# Source it, then:  paired LABEL FRAMES 'COMMAND A' 'COMMAND B' [NAME A] [NAME B]
# Environment: RUNS (pairs, default 5), PIN (a taskset core list such as 0-6; both commands are
# pinned to it when set), WARMUP (runs of each before counting, default 1).

paired_now() { date +%s.%N; }

# Runs "$1" (a command line, split as the shell splits words) once; prints the seconds it took.
paired_time() {
  t0=$(paired_now)
  if [ -n "${PIN:-}" ]; then
    # shellcheck disable=SC2086
    taskset -c "$PIN" $1 >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  else
    # shellcheck disable=SC2086
    $1 >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  fi
  t1=$(paired_now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

# The median of the numbers on standard input, one a line.
paired_median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

paired() { # label, frames, command A, command B, name A, name B
  label=$1 frames=$2 a=$3 b=$4 nameA=${5:-kxvideo} nameB=${6:-ffmpeg}
  runs=${RUNS:-5} warm=${WARMUP:-1}
  i=0
  while [ "$i" -lt "$warm" ]; do
    paired_time "$a" >/dev/null
    paired_time "$b" >/dev/null
    i=$((i + 1))
  done
  ta="" tb="" tr=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    x=$(paired_time "$a")
    y=$(paired_time "$b")
    ta="$ta$x
"
    tb="$tb$y
"
    tr="$tr$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.6f", y / x }')
"
    i=$((i + 1))
  done
  ma=$(printf '%s' "$ta" | paired_median)
  mb=$(printf '%s' "$tb" | paired_median)
  mr=$(printf '%s' "$tr" | paired_median)
  lo=$(printf '%s' "$tr" | sort -g | head -n 1)
  hi=$(printf '%s' "$tr" | sort -g | tail -n 1)
  awk -v l="$label" -v n="$frames" -v a="$ma" -v b="$mb" -v r="$mr" -v lo="$lo" -v hi="$hi" \
    -v na="$nameA" -v nb="$nameB" -v runs="$runs" 'BEGIN {
      printf "%-34s %s %7.1f fps   %s %7.1f fps   ratio %.2f (%.2f-%.2f, %d pairs)\n",
        l, na, n / a, nb, n / b, r, lo, hi, runs }'
}

# Real footage: imageio's cockatoo clip (1280 x 720, from Debian's python3-imageio), scaled with
# ffmpeg's bicubic filter. paired_footage SIZE PIXFMT FRAMES OUT writes a YUV4MPEG2 file.
paired_clip=/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4
paired_footage() {
  if [ ! -f "$paired_clip" ]; then
    echo "$paired_clip not found (Debian package python3-imageio)" >&2
    return 1
  fi
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$paired_clip" -frames:v "$3" \
    -vf "scale=$1:flags=bicubic" -pix_fmt "$2" -strict -1 -f yuv4mpegpipe "$4"
}

# Synthetic frames: ffmpeg's testsrc2 pattern. paired_synthetic SIZE PIXFMT FRAMES OUT.
paired_synthetic() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$3" \
    -pix_fmt "$2" -strict -1 -f yuv4mpegpipe "$4"
}
