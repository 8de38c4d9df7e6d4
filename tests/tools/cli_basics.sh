#!/bin/sh
# The tool end to end: help, version, info, demo, and bad input reported with a non-zero exit.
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

check "help" 0 "$kx" --help
expect_text "$dir/out" "info"
check "version" 0 "$kx" --version
expect_text "$dir/out" "kxvideo 1."
check "info" 0 "$kx" info
expect_text "$dir/out" "processor variant"
check "info json" 0 "$kx" info --json
expect_text "$dir/out" '"version"'
check "demo" 0 "$kx" demo
check "unknown subcommand" nonzero "$kx" nosuchcommand

# A raw file whose size does not divide into frames.
head -c 1000 /dev/zero > "$dir/odd.uyvy"
check "raw size mismatch" 1 "$kx" info "$dir/odd.uyvy" --size 16x16 --format uyvy
expect_text "$dir/err" "not a whole number"
check "raw without size" 1 "$kx" info "$dir/odd.uyvy"
expect_text "$dir/err" "needs --size"
check "bad size" 1 "$kx" info "$dir/odd.uyvy" --size 16by16
expect_text "$dir/err" "bad picture size"
check "missing file" 1 "$kx" info "$dir/missing.y4m"
expect_text "$dir/err" "cannot open"

# YUV4MPEG2 on standard input, good and bad.
printf 'YUV4MPEG2 W4 H2 F25:1 C422\nFRAME\n0123456789abcdef' > "$dir/ok.y4m"
check "y4m stdin" 0 sh -c "cat '$dir/ok.y4m' | '$kx' info -"
expect_text "$dir/out" "yuv4mpeg2 4x2"
printf 'YUV4MPEG2 W4 C422\n' > "$dir/bad.y4m"
check "bad y4m header" 1 sh -c "cat '$dir/bad.y4m' | '$kx' info -"
expect_text "$dir/err" "missing width or height"

exit $fail
