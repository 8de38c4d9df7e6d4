#!/bin/sh
# kxvideo qc --segment and kxvideo qc-merge: parts of real footage (the cockatoo clip at 320x180,
# 25 fps, 10 s) with defects planted across the part borders give, merged, the report of one
# whole-file run: a black second over the border at 50, a frozen run of 60 frames over the
# borders at 100 and 125, a flash burst over the border at 200 and a stuck white pixel from frame
# 20 to 240 over every border. Parts of one second and of 60 frames, both rule sets, a file
# without an index (y4m) and a coded one. The reports must be equal byte for byte, save for the
# photosensitivity curves of "frameMeasures" under the broadcast rules: the analyser's per-cell
# extremes reach back without bound, beyond any warm-up (its events must still be equal).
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
without_pse() { sed 's/"pse":{[^}]*}/"pse":-/' "$1"; }
# The parts START:DURATION of a 250-frame clip in steps of $1 frames.
parts_of() {
  s=0
  while [ $s -lt 250 ]; do echo "$s:$1"; s=$((s + $1)); done
}

plant="scale=320:180,fps=25,drawbox=t=fill:c=black:enable='between(n,40,70)',split[a][b];"
plant="${plant}[a][b]freezeframes=first=91:last=150:replace=90,"
plant="${plant}drawbox=t=fill:c=white:enable='between(n,188,212)*not(mod(n,2))',"
plant="${plant}drawbox=x=150:y=60:w=1:h=1:c=white:t=fill:enable='between(n,20,240)'"
ffmpeg -v error -nostdin -i "$clip" -filter_complex "$plant" -frames:v 250 -pix_fmt yuv422p -f yuv4mpegpipe \
  "$dir/planted.y4m" || { echo "FAIL: ffmpeg cannot build the fixture"; exit 1; }
# A coded file too: frames come from the container's timestamps, parts seek.
ffmpeg -v error -nostdin -i "$dir/planted.y4m" -c:v ffv1 -g 25 "$dir/planted.mkv" || fail=1

# The planted defects are found by the whole-file run (else the comparison proves little).
check "whole broadcast" 0 "$kx" qc "$dir/planted.mkv" --json -o "$dir/whole-broadcast.json"
for kind in black frozen flash stuck; do
  expect_text "$dir/whole-broadcast.json" "\"check\": \"$kind\""
done

for input in planted.y4m planted.mkv; do
  for rules in strict broadcast; do
    check "$input $rules whole" 0 "$kx" qc "$dir/$input" --rules $rules --json -o "$dir/whole.json"
    # One-second parts of the coded file; the file without an index in parts of 60.
    steps="25 60"
    [ $input = planted.y4m ] && steps=60
    for step in $steps; do
      parts=""
      for r in $(parts_of $step); do
        check "$input $rules part $r" 0 "$kx" qc "$dir/$input" --rules $rules --threads 1 \
          --segment "$r" -o "$dir/part-${r%%:*}.json"
        parts="$parts $dir/part-${r%%:*}.json"
      done
      # shellcheck disable=SC2086
      check "$input $rules merge" 0 "$kx" qc-merge $parts -o "$dir/merged.json"
      if [ $rules = strict ]; then
        same "$input strict report, parts of $step" "$dir/whole.json" "$dir/merged.json"
      else
        without_pse "$dir/whole.json" > "$dir/whole.cut"
        without_pse "$dir/merged.json" > "$dir/merged.cut"
        same "$input broadcast report, parts of $step" "$dir/whole.cut" "$dir/merged.cut"
      fi
      rm -f "$dir"/part-*.json
    done
  done
done

# Parts of 60 frames for the order and refusal tests below.
parts=""
for r in $(parts_of 60); do
  check "part $r" 0 "$kx" qc "$dir/planted.mkv" --rules strict --segment "$r" -o "$dir/part${r%%:*}.json"
  parts="$parts $dir/part${r%%:*}.json"
done
# shellcheck disable=SC2086
check "merge" 0 "$kx" qc-merge $parts -o "$dir/merged.json"
# The frozen run over frame 120 began before the warm-up of the part at 120: 29 repeats and more.
grep '"frame":120,' "$dir/merged.json" | grep -Eq '"frozen":\{[^}]*"runLength":(29|[3-9][0-9])' ||
  { echo "FAIL: the frozen run at frame 120 is not counted over the part borders"; fail=1; }

# One-frame parts on both sides of the border at 50, inside the black frames.
for r in 0:49 49:1 50:1 51:1 52:198; do
  check "one-frame parts $r" 0 "$kx" qc "$dir/planted.mkv" --rules strict --segment $r -o "$dir/one-$r.json"
done
check "one-frame parts merge" 0 "$kx" qc-merge "$dir"/one-*.json -o "$dir/one.json"
check "strict whole" 0 "$kx" qc "$dir/planted.mkv" --rules strict --json -o "$dir/whole-strict.json"
same "one-frame parts" "$dir/whole-strict.json" "$dir/one.json"

# Parts are given in any order; a missing, overlapping or foreign part is refused.
check "parts in any order" 0 "$kx" qc-merge "$dir/part240.json" "$dir/part0.json" "$dir/part180.json" \
  "$dir/part120.json" "$dir/part60.json" -o "$dir/reordered.json"
same "parts in any order" "$dir/merged.json" "$dir/reordered.json"
check "missing part" 1 "$kx" qc-merge "$dir/part0.json" "$dir/part120.json" "$dir/part180.json" "$dir/part240.json"
expect_text "$dir/err" "frames 60-119 are in no part"
check "missing last part" 1 "$kx" qc-merge "$dir/part0.json" "$dir/part60.json"
expect_text "$dir/err" "a part is missing"
check "overlapping part" 0 "$kx" qc "$dir/planted.mkv" --rules strict --segment 100:40 -o "$dir/overlap.json"
check "overlap refused" 1 "$kx" qc-merge "$dir/part0.json" "$dir/part60.json" "$dir/overlap.json"
expect_text "$dir/err" "overlaps the part before it"
check "other settings" 0 "$kx" qc "$dir/planted.mkv" --rules strict --disable blackFrame --segment 60:60 -o "$dir/other.json"
check "other settings refused" 1 "$kx" qc-merge "$dir/part0.json" "$dir/other.json"
expect_text "$dir/err" "differ in settings"

# --fail-on and --expect on the merge act as on a whole-file run: the same summary and status.
bparts=""
for r in $(parts_of 60); do
  check "broadcast part $r" 0 "$kx" qc "$dir/planted.mkv" --segment "$r" -o "$dir/b${r%%:*}.json"
  bparts="$bparts $dir/b${r%%:*}.json"
done
for opts in "--fail-on black" "--fail-on scene,metadata --expect width=1920" "--fail-on bars" "--expect height=180"; do
  # shellcheck disable=SC2086
  "$kx" qc "$dir/planted.mkv" $opts --json -o "$dir/whole-opts.json" > /dev/null 2>&1
  want=$?
  # shellcheck disable=SC2086
  check "merge $opts" $want "$kx" qc-merge $bparts $opts -o "$dir/merged-opts.json"
  without_pse "$dir/whole-opts.json" > "$dir/whole.cut"
  without_pse "$dir/merged-opts.json" > "$dir/merged.cut"
  same "merge $opts" "$dir/whole.cut" "$dir/merged.cut"
done
check "report refused" 1 "$kx" qc-merge $bparts --report "$dir/r.html"
expect_text "$dir/err" "needs the pictures"

# --evidence: each part writes the first frame of the events it owns.
check "evidence part" 0 "$kx" qc "$dir/planted.mkv" --segment 180:60 --evidence "$dir/ev" -o "$dir/ev.json"
ls "$dir/ev" | grep -q 'flash-188.png' || { echo "FAIL: no evidence of the flash at 188"; ls "$dir/ev"; fail=1; }
ls "$dir/ev" | grep -q 'black' && { echo "FAIL: evidence of an event of another part"; fail=1; }
check "evidence strict" 1 "$kx" qc "$dir/planted.mkv" --rules strict --segment 0:60 --evidence "$dir/ev2" -o "$dir/x.json"
expect_text "$dir/err" "needs the broadcast rules"

# Timecode positions; bad ranges and options that belong to the merge.
check "timecode segment" 0 "$kx" qc "$dir/planted.mkv" --segment 00:00:01:00:00:00:01:00 -o "$dir/tc.json"
expect_text "$dir/tc.json" '"start":25'
check "zero duration" 1 "$kx" qc "$dir/planted.mkv" --segment 10:0 -o "$dir/bad.json"
check "bad segment" 1 "$kx" qc "$dir/planted.mkv" --segment 10 -o "$dir/bad.json"
expect_text "$dir/err" "START:DURATION"
check "json with a segment" 1 "$kx" qc "$dir/planted.mkv" --segment 0:10 --json
check "not a part" 1 "$kx" qc-merge "$dir/whole.json"
expect_text "$dir/err" "not a part"

exit $fail
