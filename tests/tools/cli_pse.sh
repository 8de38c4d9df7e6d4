#!/bin/sh
# kxvideo pse end to end on small generated sequences at 25 fps: black and white alternating every
# 3 frames (25 / 6 = 4.2 flashes per second: more than 3, a luminance-flash failure under both rule
# sets); one change from black to white (no flash); alternation every 5 frames (2.5 flashes per
# second) for 7.2 s (longer than 5 s: extended-flashing failure) and for 4 s (a warning).
set -u
kx="$1"
dir="$2"
rm -rf "$dir" && mkdir -p "$dir"
fail=0
check() { # description, expected status, command...
  what="$1"; want="$2"; shift 2
  "$@" > "$dir/out" 2> "$dir/err"
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"; cat "$dir/err"; fail=1
  fi
}
flat() { tr -d ' \n' < "$1"; }
expect() { # description, flattened JSON text
  flat "$dir/out" | grep -qF -- "$2" || { echo "FAIL: $1: no $2 in:"; head -c 2000 "$dir/out"; fail=1; }
}
expect_no() {
  if flat "$dir/out" | grep -qF -- "$2"; then echo "FAIL: $1: unexpected $2"; fail=1; fi
}
expect_text() { # file, text
  grep -q -- "$2" "$1" || { echo "FAIL: '$2' not in $1:"; cat "$1"; fail=1; }
}
raw="--size 160x90 --format uyvy"
"$kx" gen black $raw --frames 1 --container raw -o "$dir/black.uyvy" 2> /dev/null || fail=1
"$kx" gen white $raw --frames 1 --container raw -o "$dir/white.uyvy" 2> /dev/null || fail=1
# sequence NAME HALF_PERIOD CYCLES: CYCLES x (HALF_PERIOD black frames, HALF_PERIOD white frames)
sequence() {
  : > "$dir/$1.uyvy"
  c=0
  while [ $c -lt "$3" ]; do
    i=0; while [ $i -lt "$2" ]; do cat "$dir/black.uyvy" >> "$dir/$1.uyvy"; i=$((i + 1)); done
    i=0; while [ $i -lt "$2" ]; do cat "$dir/white.uyvy" >> "$dir/$1.uyvy"; i=$((i + 1)); done
    c=$((c + 1))
  done
}
sequence fast 3 10
sequence step 25 1
sequence long 5 18
sequence short 5 10

check "fast itu" 2 "$kx" pse "$dir/fast.uyvy" $raw --json
expect "verdict" '"verdict":"fail"'
expect "rules" '"rules":{"name":"itu","base":"itu"'
expect "frame rate" '"frameRate":25.0'
expect "failure" '"failures":[{"kind":"luminance-flash","first":3,"last":'
expect "timecode" '"startTimecode":"00:00:00:03","endTimecode":"00:00:02:'
expect "warnings" '"warnings":[]'
expect "frames" '"frames":[{"frame":0,"timecode":"00:00:00:00","averageLight":'
expect "last frame" '{"frame":59,'
expect_no "frame count" '{"frame":60,'
check "fast wcag" 2 "$kx" pse "$dir/fast.uyvy" $raw --rules wcag --json
expect "wcag failure" '"kind":"luminance-flash"'
expect "wcag unit" '"lightUnit":"relative"'
check "fast summary" 2 "$kx" pse "$dir/fast.uyvy" $raw
expect_text "$dir/out" "failure  luminance flash  *frames 3-"
expect_text "$dir/out" "verdict: fail"
check "fast pq" 2 "$kx" pse "$dir/fast.uyvy" $raw --hdr pq --peak 1000 --json
expect "pq coding" '"coding":"pq","peak":1000.0'

check "step" 0 "$kx" pse "$dir/step.uyvy" $raw --json
expect "step verdict" '"verdict":"pass"'
expect "step no failure" '"failures":[]'

check "long" 2 "$kx" pse "$dir/long.uyvy" $raw --json
expect "extended" '"failures":[{"kind":"extended-flashing","first":5,'
check "short" 0 "$kx" pse "$dir/short.uyvy" $raw --json
expect "warning" '"verdict":"pass-with-warning"'
expect "warning range" '"warnings":[{"kind":"extended-flashing","first":5,'

check "csv" 2 "$kx" pse "$dir/fast.uyvy" $raw --csv -o "$dir/fast.csv"
[ "$(wc -l < "$dir/fast.csv")" = 61 ] || { echo "FAIL: csv rows"; fail=1; }
expect_text "$dir/fast.csv" "^frame,timecode,averageLight,flashArea,transitions,redMeasure"
check "json file" 2 "$kx" pse "$dir/fast.uyvy" $raw --json -o "$dir/fast.json"
expect_text "$dir/fast.json" '"verdict": "fail"'

# A rule file: five flashes allowed, so 4.2 per second is band flashing shorter than 5 s.
printf '{"base": "itu", "maxFlashes": 5}\n' > "$dir/lenient.json"
check "rule file" 0 "$kx" pse "$dir/fast.uyvy" $raw --rules "$dir/lenient.json" --json
expect "rule file verdict" '"verdict":"pass-with-warning"'
expect "rule file limit" '"maxFlashes":5.0'

# Bad settings: a clear message and exit status 1.
printf '{"base": "itu", "flashDelta": -4}\n' > "$dir/negative.json"
check "refused value" 1 "$kx" pse "$dir/fast.uyvy" $raw --rules "$dir/negative.json"
expect_text "$dir/err" 'refused for "flashDelta"'
printf '{"flashes": 4}\n' > "$dir/unknown.json"
check "unknown limit" 1 "$kx" pse "$dir/fast.uyvy" $raw --rules "$dir/unknown.json"
expect_text "$dir/err" 'unknown limit "flashes"'
printf '{"base": ' > "$dir/broken.json"
check "broken file" 1 "$kx" pse "$dir/fast.uyvy" $raw --rules "$dir/broken.json"
expect_text "$dir/err" "not JSON"
check "no such rules" 1 "$kx" pse "$dir/fast.uyvy" $raw --rules nosuch
expect_text "$dir/err" "neither itu, wcag nor a readable rule file"
check "bad hdr" 1 "$kx" pse "$dir/fast.uyvy" $raw --hdr sdr
expect_text "$dir/err" "--hdr must be"
check "bad peak" 1 "$kx" pse "$dir/fast.uyvy" $raw --hdr hlg --peak 0
: > "$dir/empty.uyvy"
check "no frame" 1 "$kx" pse "$dir/empty.uyvy" $raw
expect_text "$dir/err" "is empty"

exit $fail
