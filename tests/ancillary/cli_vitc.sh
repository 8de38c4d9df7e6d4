#!/bin/sh
# kxvideo vitc end to end: encode then decode in several layouts, drop-frame counting, and
# bad input reported with a non-zero exit.
set -u
kx="$1"
dir="$2"
rm -rf "$dir" && mkdir -p "$dir"
fail=0
check() { # description, expected status, command...
  what="$1"; want="$2"; shift 2
  "$@" > "$dir/out" 2> "$dir/err"
  got=$?
  if [ "$want" = "nonzero" ] && [ "$got" != 0 ]; then return; fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"; cat "$dir/err"; fail=1
  fi
}
expect_text() { # file, text
  grep -q -- "$2" "$1" || { echo "FAIL: '$2' not in $1:"; cat "$1"; fail=1; }
}

# Three grey 720x576 UYVY frames (Cb/Cr 0x80, Y 0x10).
awk 'BEGIN { for (i = 0; i < 720 * 576 * 3; i++) printf "%c%c", 128, 16 }' > "$dir/in.uyvy"
raw="--size 720x576 --format uyvy"

check "encode" 0 "$kx" vitc encode "$dir/in.uyvy" "$dir/out.uyvy" $raw --line 9 --timecode 10:00:00:23 --user-bits 0xDEADBEEF
check "decode" 0 "$kx" vitc decode "$dir/out.uyvy" $raw --line 9
expect_text "$dir/out" "frame 0: 10:00:00:23 user bits DEADBEEF"
expect_text "$dir/out" "frame 2: 10:00:01:00 user bits DEADBEEF"
check "decode line 4 below" 0 "$kx" vitc decode "$dir/out.uyvy" $raw --line 13 --json
expect_text "$dir/out" '"timecode": "10:00:00:24"'
check "line 2 below is not written" 1 "$kx" vitc decode "$dir/out.uyvy" $raw --line 11
expect_text "$dir/err" "no VITC found on line 11"

# Drop-frame counting at 29.97, through a YUV4MPEG2 pipe, in the v210 layout.
check "drop frame" 0 sh -c "'$kx' vitc encode '$dir/in.uyvy' - $raw --rate 29.97 --layout v210 --timecode '00:09:59;29' | '$kx' vitc decode - --layout v210"
expect_text "$dir/out" "frame 1: 00:10:00;00"
expect_text "$dir/out" "frame 2: 00:10:00;01"
check "drop frame minute" 0 sh -c "'$kx' vitc encode '$dir/in.uyvy' - $raw --rate 30000/1001 --timecode '00:00:59;29' | '$kx' vitc decode -"
expect_text "$dir/out" "frame 1: 00:01:00;02"

# 32-bit pixels.
check "bgra" 0 sh -c "'$kx' vitc encode '$dir/in.uyvy' - $raw --layout bgra --user-bits 7 | '$kx' vitc decode - --layout 4"
expect_text "$dir/out" "frame 0: 00:00:00:00 user bits 00000007"

# Bad input.
awk 'BEGIN { for (i = 0; i < 700 * 16; i++) printf "%c%c", 128, 16 }' > "$dir/narrow.uyvy"
check "narrow picture" 1 "$kx" vitc encode "$dir/narrow.uyvy" "$dir/x" --size 700x16 --format uyvy
expect_text "$dir/err" "needs 702 pixels"
check "line too low" 1 "$kx" vitc encode "$dir/in.uyvy" "$dir/x" $raw --line 572
expect_text "$dir/err" "the picture has 576"
check "timecode beyond the rate" 1 "$kx" vitc encode "$dir/in.uyvy" "$dir/x" $raw --timecode 00:00:00:25
expect_text "$dir/err" "not valid at format 128"
check "bad timecode" 1 "$kx" vitc encode "$dir/in.uyvy" "$dir/x" $raw --timecode 1:2
expect_text "$dir/err" "bad timecode"
check "rate without format" 1 "$kx" vitc encode "$dir/in.uyvy" "$dir/x" $raw --rate 12
expect_text "$dir/err" "give --tc-format"
check "unknown layout" 1 "$kx" vitc decode "$dir/in.uyvy" $raw --layout 7
expect_text "$dir/err" "unknown VITC layout"
check "no VITC" 1 "$kx" vitc decode "$dir/in.uyvy" $raw
expect_text "$dir/out" "frame 0: no VITC"
check "missing subcommand" nonzero "$kx" vitc

exit $fail
