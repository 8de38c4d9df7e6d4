#!/bin/sh
# kxvideo qc --segment and kxvideo qc-merge: one-second parts of real footage (the cockatoo clip
# at 320x180, 25 fps) with defects planted across the part borders give, merged, the report of
# one whole-file run, byte for byte: three black frames over the border at 25, a frozen run of
# 39 frames (longer than a part's warm-up) over the borders at 50 and 75, a flash burst over the
# border at 100. Strict rules judge every event from the records: the whole report must match;
# the broadcast rules' picture tests (histograms, stuck pixels, gamut) need the pictures, which a
# merge does not have, so there the per-frame records and the file events must match.
set -u
kx="$1"
dir="$2"
rm -rf "$dir" && mkdir -p "$dir"
clip=/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4
if ! command -v ffmpeg > /dev/null 2>&1 || [ ! -f "$clip" ]; then
  echo "SKIP: needs ffmpeg and the imageio clips (python3-imageio)"
  exit 0
fi
fail=0
check() { # description, expected status, command...
  what="$1"; want="$2"; shift 2
  "$@" > "$dir/out" 2> "$dir/err"
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"; cat "$dir/err"; fail=1
  fi
}
expect_text() { # file, text
  grep -q -- "$2" "$1" || { echo "FAIL: '$2' not in $1:"; cat "$1"; fail=1; }
}
same() { # description, file, file
  cmp -s "$2" "$3" || { echo "FAIL: $1: $2 and $3 differ"; diff "$2" "$3" | head -20; fail=1; }
}
frames_of() { sed -n '/^"frames": \[/,/^\],$/p' "$1"; }

plant="scale=320:180,fps=25,drawbox=t=fill:c=black:enable='between(n,24,26)',split[a][b];"
plant="${plant}[a][b]freezeframes=first=38:last=76:replace=37,"
plant="${plant}drawbox=t=fill:c=white:enable='between(n,96,104)*not(mod(n,2))'"
ffmpeg -v error -nostdin -i "$clip" -filter_complex "$plant" -frames:v 130 -pix_fmt yuv422p -f yuv4mpegpipe \
  "$dir/planted.y4m" || { echo "FAIL: ffmpeg cannot build the fixture"; exit 1; }
# A coded file too: frames come from the container's timestamps.
ffmpeg -v error -nostdin -i "$dir/planted.y4m" -c:v ffv1 "$dir/planted.mkv" || fail=1

for input in planted.y4m planted.mkv; do
  for rules in strict broadcast; do
    check "$input $rules whole" 0 "$kx" qc "$dir/$input" --rules $rules --json -o "$dir/whole.json"
    parts=""
    for start in 0 25 50 75 100 125; do
      check "$input $rules part $start" 0 "$kx" qc "$dir/$input" --rules $rules --threads 1 \
        --segment $start:25 -o "$dir/part$start.json"
      parts="$parts $dir/part$start.json"
    done
    # shellcheck disable=SC2086
    check "$input $rules merge" 0 "$kx" qc-merge $parts -o "$dir/merged.json"
    if [ $rules = strict ]; then
      same "$input strict report" "$dir/whole.json" "$dir/merged.json"
    else
      frames_of "$dir/whole.json" > "$dir/whole.frames"
      frames_of "$dir/merged.json" > "$dir/merged.frames"
      same "$input broadcast frames" "$dir/whole.frames" "$dir/merged.frames"
    fi
  done
done
# The frozen run over frame 76 began before the warm-up of the part at 75: at least the 39 planted repeats.
grep '"frame":76,' "$dir/merged.json" | grep -Eq '"frozen":\{[^}]*"runLength":(39|[4-9][0-9])' ||
  { echo "FAIL: the frozen run at frame 76 is not counted over the part borders"; fail=1; }

# One-frame parts on both sides of the border at 25, inside the black frames.
for r in 0:24 24:1 25:1 26:1 27:103; do
  check "one-frame parts $r" 0 "$kx" qc "$dir/planted.mkv" --rules strict --segment $r -o "$dir/one-$r.json"
done
check "one-frame parts merge" 0 "$kx" qc-merge "$dir"/one-*.json -o "$dir/one.json"
check "strict whole" 0 "$kx" qc "$dir/planted.mkv" --rules strict --json -o "$dir/whole-strict.json"
same "one-frame parts" "$dir/whole-strict.json" "$dir/one.json"

# Parts are given in any order; a missing, overlapping or foreign part is refused.
check "parts in any order" 0 "$kx" qc-merge "$dir/part125.json" "$dir/part0.json" "$dir/part100.json" \
  "$dir/part75.json" "$dir/part50.json" "$dir/part25.json" -o "$dir/reordered.json"
same "parts in any order" "$dir/merged.json" "$dir/reordered.json"
check "missing part" 1 "$kx" qc-merge "$dir/part0.json" "$dir/part50.json" "$dir/part75.json" \
  "$dir/part100.json" "$dir/part125.json"
expect_text "$dir/err" "frames 25-49 are in no part"
check "missing last part" 1 "$kx" qc-merge "$dir/part0.json" "$dir/part25.json"
expect_text "$dir/err" "a part is missing"
check "overlapping part" 0 "$kx" qc "$dir/planted.mkv" --segment 40:20 -o "$dir/overlap.json"
check "overlap refused" 1 "$kx" qc-merge "$dir/part0.json" "$dir/part25.json" "$dir/overlap.json"
expect_text "$dir/err" "overlaps the part before it"
check "other settings" 0 "$kx" qc "$dir/planted.mkv" --disable blackFrame --segment 25:25 -o "$dir/other.json"
check "other settings refused" 1 "$kx" qc-merge "$dir/part0.json" "$dir/other.json"
expect_text "$dir/err" "differ in settings"

# Timecode positions; bad ranges and options that belong to the merge.
check "timecode segment" 0 "$kx" qc "$dir/planted.mkv" --segment 00:00:01:00:00:00:01:00 -o "$dir/tc.json"
expect_text "$dir/tc.json" '"start":25,"count":25'
check "zero duration" 1 "$kx" qc "$dir/planted.mkv" --segment 10:0 -o "$dir/bad.json"
check "bad segment" 1 "$kx" qc "$dir/planted.mkv" --segment 10 -o "$dir/bad.json"
expect_text "$dir/err" "START:DURATION"
check "json with a segment" 1 "$kx" qc "$dir/planted.mkv" --segment 0:10 --json
check "not a part" 1 "$kx" qc-merge "$dir/whole.json"
expect_text "$dir/err" "not a part"

exit $fail
