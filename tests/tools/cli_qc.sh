#!/bin/sh
# kxvideo qc end to end on small generated sequences with known events. With the strict rules
# (every finding of the record): three frames of 75 % bars, three black frames, four identical
# grey frames give bars 0-2, black 3-5, scene changes at 3 and 6 (mean luma steps of 37 % and 43 %
# of the range), frozen 7-9 (the third repeat reaches the run limit), and no flash risk (only two
# flash pictures). With the broadcast rules (the default) stretches count from their minimum
# durations in seconds: a 1.2-second black stretch at 25 fps is black, the three frames are not.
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
expect_event() { # description, flattened JSON event prefix
  flat "$dir/out" | grep -q -- "$2" || { echo "FAIL: $1: no $2 in:"; cat "$dir/out"; fail=1; }
}
expect_no() { # description, text
  if flat "$dir/out" | grep -q -- "$2"; then echo "FAIL: $1: unexpected $2"; cat "$dir/out"; fail=1; fi
}
expect_text() { # file, text
  grep -q -- "$2" "$1" || { echo "FAIL: '$2' not in $1:"; cat "$1"; fail=1; }
}

seq="$dir/seq.uyvy"
for clip in "bars75 3" "black 3" "midgrey 4"; do
  set -- $clip
  "$kx" gen "$1" --size 320x180 --format uyvy --frames "$2" --container raw -o - >> "$seq" 2> /dev/null || fail=1
done
raw="--size 320x180 --format uyvy --rules strict"

check "qc json" 0 "$kx" qc "$seq" $raw --json
expect_event "bars" '"check":"bars","label":"colourbars","first":0,"last":2'
expect_event "black" '"check":"black","label":"black","first":3,"last":5'
expect_event "cut into black" '"check":"scene","label":"scenechange","first":3,"last":3'
expect_event "cut out of black" '"check":"scene","label":"scenechange","first":6,"last":6'
expect_event "frozen" '"check":"frozen","label":"frozen","first":7,"last":9'
expect_no "flash" '"check":"flash"'
expect_event "one object per frame" '{"frame":9,"timecode":"00:00:00:09"'
expect_no "frame count" '{"frame":10,'
expect_event "summary" '"summary":{"frames":10,"events":5}'
# Frames analysed three at a time give the output of one frame at a time.
check "qc json, frames at once" 0 "$kx" qc "$seq" $raw --json --threads 6
cp "$dir/out" "$dir/at-once.json"
check "qc json, one frame at a time" 0 "$kx" qc "$seq" $raw --json --threads 1
cmp -s "$dir/out" "$dir/at-once.json" || { echo "FAIL: frames analysed at once differ from one at a time"; fail=1; }

check "qc summary" 0 "$kx" qc "$seq" $raw
expect_text "$dir/out" "frozen  *FAILURE  *frames 7-9  *00:00:00:07 - 00:00:00:09"
expect_text "$dir/out" "colour bars  *warning  *frames 0-2"

check "fail-on black" 2 "$kx" qc "$seq" $raw --fail-on black,pattern
expect_text "$dir/err" "1 event of the --fail-on checks"
check "fail-on checks that did not occur" 0 "$kx" qc "$seq" $raw --fail-on flash,dropout,stuck

check "disabled check" 0 "$kx" qc "$seq" $raw --json --disable blackFrame,colourBars
expect_no "disabled black" '"check":"black"'
expect_no "disabled bars" '"check":"bars"'
check "threshold" 0 "$kx" qc "$seq" $raw --json --threshold sceneChange=50
expect_no "scene changes under 50 %" '"check":"scene"'
check "region" 0 "$kx" qc "$seq" $raw --json --region 0,0,160,90 --frames 3
expect_event "frame limit" '"summary":{"frames":3'

check "csv" 0 "$kx" qc "$seq" $raw --csv -o "$dir/seq.csv"
[ "$(wc -l < "$dir/seq.csv")" = 11 ] || { echo "FAIL: csv rows"; cat "$dir/seq.csv"; fail=1; }
expect_text "$dir/seq.csv" "^frame,timecode,luma.min"
expect_text "$dir/out" "frozen  *FAILURE  *frames 7-9"

# YUV4MPEG2 on standard input, 8-bit and 10-bit (analysed as v210).
"$kx" gen black --size 96x64 --frames 4 -o "$dir/black.y4m" 2> /dev/null || fail=1
check "stdin" 0 sh -c "cat '$dir/black.y4m' | '$kx' qc - --json --rules strict"
expect_event "stdin black" '"check":"black","label":"black","first":0,"last":3'
"$kx" gen bars75 --size 480x270 --format v210 --frames 2 -o "$dir/bars10.y4m" 2> /dev/null || fail=1
check "10-bit" 0 "$kx" qc "$dir/bars10.y4m" --json --rules strict
expect_event "10-bit bars" '"check":"bars","label":"colourbars","first":0,"last":1,"frames":2'
expect_event "10-bit fit" '"bars":{"status":2,"amplitude":1,"range":1,'

# Bad input and settings: a clear message and exit status 1.
check "unknown threshold" 1 "$kx" qc "$seq" $raw --threshold blur=1
expect_text "$dir/err" "unknown threshold 'blur'"
check "bad threshold" 1 "$kx" qc "$seq" $raw --threshold sceneChange=-3
expect_text "$dir/err" "bad --threshold"
check "region outside" 1 "$kx" qc "$seq" $raw --region 200,0,200,90
expect_text "$dir/err" "outside the 320x180 picture"
check "unknown check" 1 "$kx" qc "$seq" $raw --disable nosuch
expect_text "$dir/err" "unknown check 'nosuch'"
check "unknown fail-on" 1 "$kx" qc "$seq" $raw --fail-on blur
expect_text "$dir/err" "unknown check 'blur'"
check "sampling" 1 "$kx" qc "$seq" $raw --sampling 101
: > "$dir/empty.uyvy"
check "no frame" 1 "$kx" qc "$dir/empty.uyvy" $raw
expect_text "$dir/err" "is empty (0 bytes)"
check "truncated frame" 1 "$kx" qc "$seq" --size 320x181 --format uyvy

# Broadcast rules: durations in seconds, one vocabulary of keys, rule files, evidence.
long="$dir/long.uyvy"
for clip in "midgrey 10" "black 30" "midgrey 10"; do
  set -- $clip
  "$kx" gen "$1" --size 320x180 --format uyvy --frames "$2" --container raw -o - >> "$long" 2> /dev/null || fail=1
done
lraw="--size 320x180 --format uyvy --rate 25"
check "broadcast short stretches" 0 "$kx" qc "$seq" --size 320x180 --format uyvy --rate 25 --json
expect_no "three black frames" '"check":"black"'
expect_no "three frozen frames" '"check":"frozen"'
check "broadcast black" 0 "$kx" qc "$long" $lraw --json
expect_event "black stretch" '"check":"black","label":"black","first":10,"last":39,"frames":30'
expect_event "severity and limit" '"severity":"failure","value":1.0,"limit":0.98'
expect_no "black is not frozen" '"check":"frozen"'
check "fail-on key" 2 "$kx" qc "$long" $lraw --fail-on black,frozen,flash
check "disable by key" 0 "$kx" qc "$long" $lraw --json --disable black --fail-on black
expect_no "disabled by key" '"check":"black"'
check "disable by record group" 0 "$kx" qc "$long" $lraw --disable blackFrame --fail-on black
check "event limit" 0 "$kx" qc "$long" $lraw --threshold black.minSeconds=2 --fail-on black
check "unknown event limit" 1 "$kx" qc "$long" $lraw --threshold black.minutes=2
expect_text "$dir/err" "unknown event limit 'black.minutes'"
printf '{"rules": "broadcast", "limits": {"black.minSeconds": 2.0}}\n' > "$dir/rules.json"
check "rule file" 0 "$kx" qc "$long" $lraw --rules "$dir/rules.json" --fail-on black
printf '{"limits": {"black.minSeconds": "long"}}\n' > "$dir/bad-rules.json"
check "bad rule file" 1 "$kx" qc "$long" $lraw --rules "$dir/bad-rules.json"
expect_text "$dir/err" "limit 'black.minSeconds' is not a number"
check "missing rule file" 1 "$kx" qc "$long" $lraw --rules "$dir/none.json"
printf '{"limits": {"stuck.hiddenSeconds": 2, "blocky.outlineStep": 120, "cadence.periods": 4}}\n' > "$dir/pixel-rules.json"
check "rule file with pixel-test limits" 0 "$kx" qc "$long" $lraw --rules "$dir/pixel-rules.json" --json
expect_event "black under a rule file" '"check":"black","label":"black","first":10,"last":39'
printf '{"limits": {"stuck.hiddenSecs": 2}}\n' > "$dir/typo-rules.json"
check "rule file with an unknown limit" 1 "$kx" qc "$long" $lraw --rules "$dir/typo-rules.json"
expect_text "$dir/err" "unknown event limit 'stuck.hiddenSecs'"
check "evidence" 0 "$kx" qc "$long" $lraw --evidence "$dir/evidence"
[ -s "$dir/evidence/001-black-10.png" ] || { echo "FAIL: no evidence picture"; ls "$dir/evidence"; fail=1; }

# A truncated input still gives a complete JSON document, with the truncation as an event.
size=$(wc -c < "$dir/black.y4m")
head -c $((size - 100)) "$dir/black.y4m" > "$dir/trunc.y4m"
check "truncated json" 1 "$kx" qc "$dir/trunc.y4m" --json -o "$dir/trunc.json"
cp "$dir/trunc.json" "$dir/out"
expect_event "truncation event" '"check":"truncated","label":"truncatedinput","first":2,"last":2'
tail -c 3 "$dir/trunc.json" | grep -q '}' || { echo "FAIL: unterminated JSON"; tail -c 200 "$dir/trunc.json"; fail=1; }
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 -c "import json,sys; json.load(open(sys.argv[1]))" "$dir/trunc.json" || { echo "FAIL: invalid JSON"; fail=1; }
fi

# The event layer's threads (--threads) change nothing in the broadcast report: events, their
# order and each frame's gamut share and photosensitivity curves. Noise (combing), colour noise
# (gamut), alternating white and black (flashes), bars, a circle.
mix="$dir/mix.uyvy"
for clip in "noise 6" "colournoise 6" "white 1" "black 1" "white 1" "black 1" "white 1" "black 1" \
  "white 1" "black 1" "white 1" "black 1" "noise 6" "bars75 3" "circle 4"; do
  set -- $clip
  "$kx" gen "$1" --size 320x180 --format uyvy --frames "$2" --container raw -o - >> "$mix" 2> /dev/null || fail=1
done
check "broadcast json, layer on threads" 0 "$kx" qc "$mix" $lraw --json --threads 6
cp "$dir/out" "$dir/threads.json"
expect_event "gamut under threads" '"check":"gamut"'
expect_event "flash under threads" '"check":"flash"'
check "broadcast json, layer on one thread" 0 "$kx" qc "$mix" $lraw --json --threads 1
cmp -s "$dir/out" "$dir/threads.json" || { echo "FAIL: the event layer on threads differs from one thread"; fail=1; }

# The settings list: 25 thresholds with their documented defaults and 48 check groups, each a
# name the options take.
check "list thresholds" 0 "$kx" qc --list-thresholds
expect_text "$dir/out" "sceneChange  *10  *percent of M"
expect_text "$dir/out" "stuckPixels  *1e-05  *per pixel"
thresholds=$(sed -n '/^thresholds/,/^check groups/p' "$dir/out" | grep '^  ' | awk '{print $1}')
groups=$(sed -n '/^check groups/,$p' "$dir/out" | grep '^  ' | awk '{print $1}')
[ "$(echo "$thresholds" | wc -l)" = 25 ] || { echo "FAIL: not 25 thresholds listed"; fail=1; }
[ "$(echo "$groups" | wc -l)" = 48 ] || { echo "FAIL: not 48 check groups listed"; fail=1; }
args=""
for t in $thresholds; do args="$args --threshold $t=0.5"; done
check "listed thresholds accepted" 0 "$kx" qc "$seq" $raw $args --frames 1
check "listed groups accepted" 0 "$kx" qc "$seq" $raw --disable "$(echo $groups | tr ' ' ',')" --frames 1

exit $fail
