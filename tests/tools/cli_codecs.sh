#!/bin/sh
# kxvideo convert --via: frames through FFmpeg's codecs in the conversion pipeline and back.
# PSNR comes from ffmpeg's psnr filter (the peer tool), not from our own code.
set -u
kx="$1"
dir="$2"
rm -rf "$dir" && mkdir -p "$dir"
if ! command -v ffmpeg > /dev/null 2>&1; then
  echo "SKIP: ffmpeg is not installed"
  exit 0
fi
if ! "$kx" convert --help 2>&1 | grep -q -- "--via"; then
  echo "SKIP: this build has no codec provider"
  exit 0
fi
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
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# psnr A B: ffmpeg's average PSNR of B against A ("inf" when equal).
psnr() {
  ffmpeg -hide_banner -i "$1" -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([^ ]*\).*/\1/p' | tail -1
}
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v == "inf" || v + 0 > t) }'; }

# A moving test picture with detail, 10-bit 4:2:2.
ff -f lavfi -i testsrc2=s=320x240:r=25 -frames 6 -pix_fmt yuv422p10le -strict -1 -f yuv4mpegpipe "$dir/src.y4m"
check "plain" 0 "$kx" convert "$dir/src.y4m" --to v210 -o "$dir/plain.y4m" -q

check "via FFV1" 0 "$kx" convert "$dir/src.y4m" --to v210 --via FFV1 -o "$dir/ffv1.y4m" -q
cmp -s "$dir/plain.y4m" "$dir/ffv1.y4m" || { echo "FAIL: FFV1 round trip is not lossless"; fail=1; }

for code in apch apcn AVdh; do
  check "via $code" 0 "$kx" convert "$dir/src.y4m" --to v210 --via $code -o "$dir/$code.y4m" -q
  p=$(psnr "$dir/plain.y4m" "$dir/$code.y4m")
  above "$p" 40 || { echo "FAIL: $code round trip PSNR $p dB"; fail=1; }
done
# H.264 holds frames back: every frame still comes out.
check "via avc1" 0 "$kx" convert "$dir/src.y4m" --to v210 --via avc1 -o "$dir/avc1.y4m"
expect_text "$dir/err" "converted 6 frames"

check "decode-only code" 1 "$kx" convert "$dir/src.y4m" --to v210 --via hvc1 -o "$dir/x.y4m"
expect_text "$dir/err" "no encoder"
check "unknown code" 1 "$kx" convert "$dir/src.y4m" --to v210 --via zzzz -o "$dir/x.y4m"
expect_text "$dir/err" "not a code"
check "malformed code" 1 "$kx" convert "$dir/src.y4m" --to v210 --via apc -o "$dir/x.y4m"
expect_text "$dir/err" "four-character code"
exit $fail
