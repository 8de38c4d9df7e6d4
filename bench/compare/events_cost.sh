#!/bin/sh
# What the event layer costs `kxvideo qc`: the same frames with the broadcast rules (flash and
# pattern analysis, gamut area, field evidence, line streaks, stuck-pixel checks) against the
# strict rules, whose events come from the record alone and read no pixels. Both sides run the
# same frame scan, so the ratio is the layer's share. Runs alternate (A B A B ...), each a whole
# process; the ratios are taken pair by pair, for wall time and for CPU time (user + system).
#
# Material: real footage (imageio's cockatoo clip scaled to 1920 x 1080, as qc.sh builds it),
# 8-bit and 10-bit 4:2:2, on every core of PIN and on one core (there with --threads 1, as a
# one-core user would run it).
#
# Usage: bench/compare/events_cost.sh
# Environment: CLI (default build/release/tools/kxvideo/kxvideo), FRAMES (default 100), RUNS
# (pairs, default 5), WARMUP (default 1), PIN (core list for the all-core case, e.g. 0-6; default
# every core), ONE (the core of the one-core case, default the first of PIN or 0), DEPTHS
# (default "8 10"), CASES (default "all one").
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/compare/paired.sh"
cli=${CLI:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-100}
runs=${RUNS:-5}
warm=${WARMUP:-1}
size=1920x1080
pin=${PIN:-}
one=${ONE:-$(printf '%s' "${pin:-0}" | sed 's/[-,].*//')}

command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is not installed: no footage" >&2; exit 0; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed for CPU times (Debian package time)" >&2; exit 1; }
[ -x "$cli" ] || { echo "missing $cli (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kxv-events.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Runs a command line once (pinned to $1 when not empty); prints "wall cpu" in seconds.
cost_run() {
  cores=$1
  shift
  if [ -n "$cores" ]; then
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %U %S' -o "$work/t" taskset -c "$cores" $* >/dev/null 2>"$work/err" ||
      { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  else
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %U %S' -o "$work/t" $* >/dev/null 2>"$work/err" ||
      { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  fi
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/t"
}

# cost LABEL CORES 'COMMAND A' 'COMMAND B': medians of A, of B and of the pair ratios A / B.
cost() {
  label=$1 cores=$2 a=$3 b=$4
  i=0
  while [ "$i" -lt "$warm" ]; do
    cost_run "$cores" "$a" >/dev/null
    cost_run "$cores" "$b" >/dev/null
    i=$((i + 1))
  done
  : >"$work/pairs"
  i=0
  while [ "$i" -lt "$runs" ]; do
    x=$(cost_run "$cores" "$a")
    y=$(cost_run "$cores" "$b")
    echo "$x $y" >>"$work/pairs"
    i=$((i + 1))
  done
  med() { awk "{ print $1 }" "$work/pairs" | paired_median; }
  lo() { awk "{ print $1 }" "$work/pairs" | sort -g | head -n 1; }
  hi() { awk "{ print $1 }" "$work/pairs" | sort -g | tail -n 1; }
  awk -v l="$label" -v n="$frames" -v aw="$(med '$1')" -v ac="$(med '$2')" -v bw="$(med '$3')" \
    -v bc="$(med '$4')" -v rw="$(med '$1 / $3')" -v rc="$(med '$2 / $4')" -v rwl="$(lo '$1 / $3')" \
    -v rwh="$(hi '$1 / $3')" -v rcl="$(lo '$2 / $4')" -v rch="$(hi '$2 / $4')" -v runs="$runs" 'BEGIN {
      printf "%-22s broadcast %6.1f fps %6.2f cpu-s   strict %6.1f fps %6.2f cpu-s   wall %.3f (%.3f-%.3f)   cpu %.3f (%.3f-%.3f)   %d pairs\n",
        l, n / aw, ac, n / bw, bc, rw, rwl, rwh, rc, rcl, rch, runs }'
}

echo "$frames frames of $size, $(nproc) processors, cores ${pin:-all} and $one, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ratios are broadcast / strict: 1.020 means the event layer adds 2 %"
for depth in ${DEPTHS:-8 10}; do
  fmt=yuv422p
  [ "$depth" = 10 ] && fmt=yuv422p10le
  file="$work/real$depth.y4m"
  paired_footage "$size" "$fmt" "$frames" "$file"
  for c in ${CASES:-all one}; do
    if [ "$c" = all ]; then
      cost "real $depth-bit, cores ${pin:-all}" "$pin" "$cli qc $file --rules broadcast" "$cli qc $file --rules strict"
    else
      cost "real $depth-bit, core $one" "$one" "$cli qc $file --rules broadcast --threads 1" \
        "$cli qc $file --rules strict --threads 1"
    fi
  done
  rm -f "$file"
done
