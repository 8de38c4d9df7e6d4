#!/bin/sh
# kxvideo gen: containers, formats, record fields and error reports.
set -u
K="$1"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
check() { # description, then a command that must succeed
    d="$1"; shift
    if ! "$@"; then echo "FAIL: $d"; fail=1; fi
}
bytes() { wc -c < "$1" | tr -d ' '; }
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# YUV4MPEG2: header, one FRAME line and 64 x 32 x 2 bytes of 4:2:2 samples.
"$K" gen bars75 --size 64x32 --format uyvy -o "$T/a.y4m" 2>/dev/null
check "y4m header" test "$(head -n 1 "$T/a.y4m")" = "YUV4MPEG2 W64 H32 F25:1 Ip A1:1 C422"
check "y4m size" test "$(bytes "$T/a.y4m")" -eq $((37 + 6 + 64 * 32 * 2))

# Standard output carries YUV4MPEG2 by default; --frames repeats the picture.
"$K" gen 1 --size 16x8 --frames 3 > "$T/b.y4m"
check "stdout y4m" test "$(head -c 9 "$T/b.y4m")" = "YUV4MPEG2"
check "three frames" test "$(grep -c FRAME "$T/b.y4m")" -eq 3

# Raw frames in the generator's own packing: 75% white on a 2-line v408 frame is Cb Y Cr A.
"$K" gen bars75 --size 8x2 --format v408 --container raw -o "$T/c.raw" 2>/dev/null
check "raw size" test "$(bytes "$T/c.raw")" -eq 64
check "raw v408 white" test "$(hex "$T/c.raw" | cut -d' ' -f1-4)" = "80 b4 80 00"

# --params fills the record: a flat Y'CbCr colour with alpha.
"$K" gen flat --size 4x1 --format v408 --container raw --params colorSpace=1,color=100:60:200,alpha=9 -o "$T/d.raw" 2>/dev/null
check "params colour" test "$(hex "$T/d.raw" | cut -d' ' -f1-4)" = "3c 64 c8 09"
"$K" gen 1 --size 2x1 --format bgra --container raw --params brightness=-100 -o "$T/e.raw" 2>/dev/null
check "params brightness" test "$(hex "$T/e.raw" | cut -d' ' -f1-3)" = "00 00 00"
"$K" gen --params brightness=-50 --params alpha=3 bars100 --size 2x1 --format bgra --container raw -o "$T/e2.raw" 2>/dev/null
check "params repeated before the pattern" test "$(hex "$T/e2.raw" | cut -d' ' -f1-4)" = "80 00 00 03"

# v210 rows padded to 48 pixels; top-down by default, --bottom-up reverses the rows.
"$K" gen bars100 --size 96x2 --format v210 --container raw -o "$T/f.raw" 2>/dev/null
check "v210 size" test "$(bytes "$T/f.raw")" -eq 512
"$K" gen refbars75 --size 8x4 --format bgra --container raw -o "$T/g.raw" 2>/dev/null
"$K" gen refbars75 --size 8x4 --format bgra --container raw --bottom-up -o "$T/h.raw" 2>/dev/null
check "bottom-up first row is the picture's last" test "$(od -An -tx1 -v -j 96 -N 32 "$T/g.raw")" = "$(od -An -tx1 -v -N 32 "$T/h.raw")"

# PNG through libpng.
"$K" gen crosshatch --size 72x48 --format v210 -o "$T/i.png" 2>/dev/null
check "png signature" test "$(od -An -tx1 -N 4 "$T/i.png" | tr -d ' ')" = "89504e47"
"$K" gen greyscale --size 22x4 --format pal8 -o "$T/j.png" 2>/dev/null
check "palette png" test -s "$T/j.png"

# Bad input: a message and a non-zero exit.
expect_error() { # description, expected text, command...
    d="$1"; want="$2"; shift 2
    if "$@" > "$T/out" 2> "$T/err"; then echo "FAIL: $d succeeded"; fail=1; return; fi
    grep -q "$want" "$T/err" || { echo "FAIL: $d: $(cat "$T/err")"; fail=1; }
}
expect_error "unknown pattern" "unknown pattern" "$K" gen nosuch -o "$T/x.y4m"
expect_error "unknown format" "unknown generator format" "$K" gen 0 --format nv12 -o "$T/x.y4m"
expect_error "odd width" "even width" "$K" gen 0 --size 5x4 --format uyvy -o "$T/x.y4m"
expect_error "bad size" "size" "$K" gen 0 --size 20 -o "$T/x.y4m"
expect_error "png frames" "one picture" "$K" gen 0 --frames 2 -o "$T/x.png"
expect_error "params key" "unknown --params key" "$K" gen 0 --params gamma=2 -o "$T/x.y4m"
expect_error "params range" "bad value" "$K" gen 0 --params brightness=500 -o "$T/x.y4m"
expect_error "raw-only format" "raw frames" "$K" gen 0 --format yvu9 -o "$T/x.y4m"
expect_error "unwritable output" "cannot create" "$K" gen 0 --container raw -o "$T/no/such/dir/x.raw"
exit $fail
