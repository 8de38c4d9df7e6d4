#!/bin/sh
# Media files end to end: small files made here with ffmpeg, described by `kxvideo info --json`
# and checked against what ffmpeg was told to write (and what ffprobe reads back from ours);
# damaged, truncated and wrong inputs; delivery profiles; MOV and MKV output.
set -u
kx="$1"
dir="$2"
rm -rf "$dir" && mkdir -p "$dir"
if ! command -v ffmpeg > /dev/null 2>&1 || ! command -v ffprobe > /dev/null 2>&1; then
  echo "SKIP: ffmpeg and ffprobe are not installed"
  exit 0
fi
py=/usr/bin/python3
[ -x "$py" ] || py=python3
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
# expect_json FILE KEY=VALUE... : each top-level key (or a.b path) holds the value (as JSON text).
expect_json() {
  file="$1"; shift
  "$py" - "$file" "$@" << 'EOF' || fail=1
import json, sys
doc = json.load(open(sys.argv[1]))
bad = 0
for item in sys.argv[2:]:
    key, want = item.split("=", 1)
    v = doc
    for part in key.split("."):
        v = v[int(part)] if isinstance(v, list) else v.get(part)
    got = json.dumps(v) if not isinstance(v, str) else v
    if got != want:
        print("FAIL: %s: %s is %r, expected %r" % (sys.argv[1], key, got, want)); bad = 1
sys.exit(bad)
EOF
}
# peak MIB COMMAND...: runs the command; fails the test when its peak resident memory (GNU time)
# passes MIB. Without GNU time the command only runs.
peak() {
  limit="$1"; shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M" -o "$dir/peak" "$@"
    status=$?
    kb=$(tail -n 1 "$dir/peak")
    case "$kb" in *[!0-9]*|"") ;; *)
      [ "$kb" -le $((limit * 1024)) ] || { echo "FAIL: $* took $((kb / 1024)) MiB (limit $limit)" >&2; echo "peak" >> "$dir/peakfail"; } ;;
    esac
    return $status
  fi
  "$@"
}
ff() { ffmpeg -hide_banner -loglevel error -y "$@" || { echo "FAIL: ffmpeg $*"; fail=1; }; }
probe() { ffprobe -v error -of default=nw=1 "$@"; }
src="-f lavfi -i testsrc2=s=320x180"

# ---- what files say about themselves ---------------------------------------------------------
ff $src:r=25 -frames 10 -vf setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv \
   -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -timecode 10:00:00:00 "$dir/tc.mov"
check "info mov" 0 "$kx" info "$dir/tc.mov" --json
cp "$dir/out" "$dir/tc.json"
expect_json "$dir/tc.json" container=mov codec=prores width=320 height=180 frameRate=25/1 frames=10 \
  startTimecode=10:00:00:00 fieldOrder=progressive pixelFormat=yuv422p10le bitDepth=10 chroma=4:2:2 \
  colourPrimaries=1 transfer=1 matrix=1 range=limited

ff $src:r=30000/1001 -frames 12 -c:v libx264 -pix_fmt yuv420p -timecode "01:00:00;02" "$dir/df.mp4"
check "info mp4 drop-frame" 0 "$kx" info "$dir/df.mp4" --json
expect_json "$dir/out" container=mp4 codec=h264 frameRate=30000/1001 frames=12 startTimecode="01:00:00;02" \
  bitDepth=8 chroma=4:2:0 pixelFormat=yuv420p

ff $src:r=25 -frames 5 -c:v mpeg2video -pix_fmt yuv422p -timecode 09:59:50:00 "$dir/a.mxf"
check "info mxf" 0 "$kx" info "$dir/a.mxf" --json
expect_json "$dir/out" container=mxf codec=mpeg2video startTimecode=09:59:50:00 chroma=4:2:2

for order in tff bff; do
  opt=tff=1; [ $order = bff ] && opt=bff=1
  ff $src:r=25 -frames 4 -vf setfield=$order -c:v libx264 -flags +ildct+ilme -x264opts $opt -pix_fmt yuv420p \
     "$dir/$order.mp4"
  check "info $order" 0 "$kx" info "$dir/$order.mp4" --json
  expect_json "$dir/out" fieldOrder=$order
done

if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx265; then
  ff $src:r=25 -frames 3 -c:v libx265 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 \
     -colorspace bt2020nc -x265-params "log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400" \
     "$dir/pq.mkv"
  check "info pq" 0 "$kx" info "$dir/pq.mkv" --json
  # Chromaticities in units of 0.00002 and luminance in 0.0001 cd/m2 (SMPTE ST 2086 as HEVC codes them).
  expect_json "$dir/out" colourPrimaries=9 transfer=16 matrix=9 bitDepth=10 hdr.maxCll=1000 hdr.maxFall=400 \
    hdr.masteringDisplay.primaries.0=0.68 hdr.masteringDisplay.primaries.3=0.69 \
    hdr.masteringDisplay.whitePoint.0=0.3127 hdr.masteringDisplay.maxLuminance=1000.0 \
    hdr.masteringDisplay.minLuminance=0.0001
else
  echo "SKIP: PQ file (no libx265 encoder)"
fi

# Timecodes of the reports start at the file's start timecode, or at --start-timecode.
check "qc json from the file's timecode" 0 "$kx" qc "$dir/tc.mov" --json
expect_json "$dir/out" frames.0.timecode=10:00:00:00 frames.9.timecode=10:00:00:09
check "start timecode option" 0 "$kx" qc "$dir/tc.mov" --json --start-timecode 01:00:00:00
expect_json "$dir/out" frames.0.timecode=01:00:00:00 stream.startTimecode=01:00:00:00
check "bad start timecode" 1 "$kx" qc "$dir/tc.mov" --start-timecode 01:00:00:25
expect_text "$dir/err" "bad timecode"

# ---- delivery profiles -------------------------------------------------------------------
check "profile met" 0 "$kx" qc "$dir/tc.mov" --fail-on metadata \
  --expect width=320,height=180,frameRate=25,bitDepth=10,chroma=4:2:2,colourPrimaries=1,startTimecode=10:00:00:00
expect_text "$dir/out" "no file events"
check "profile missed" 2 "$kx" qc "$dir/tc.mov" --json --fail-on metadata --expect width=1920 \
  --expect frameRate=29.97,scan=interlaced,transfer=18
expect_json "$dir/out" fileEvents.0.check=metadata "fileEvents.0.detail=width 320, expected 1920" \
  summary.fileEvents=4 summary.failed=true
here=$(dirname "$0")
check "HD profile file" 2 "$kx" qc "$dir/tc.mov" --fail-on metadata --expect "$here/../../profiles/hd-1080i25-10bit-422-bt709.json"
expect_text "$dir/out" "field order progressive, expected tff"
check "UHD HLG profile file" 2 "$kx" qc "$dir/pq.mkv" --fail-on metadata --expect "$here/../../profiles/uhd-hlg.json"
check "bad profile key" 1 "$kx" qc "$dir/tc.mov" --expect colour=1
expect_text "$dir/err" "unknown profile key 'colour'"

# ---- damaged and wrong input ---------------------------------------------------------------
ff $src:r=25 -frames 50 -c:v libx264 -g 10 -pix_fmt yuv420p -movflags +faststart "$dir/h.mp4"
size=$(wc -c < "$dir/h.mp4")
head -c $((size * 2 / 3)) "$dir/h.mp4" > "$dir/cut.mp4"
check "truncated mp4" 1 "$kx" qc "$dir/cut.mp4" --json -o "$dir/cut.json"
expect_text "$dir/err" "ended early"
"$py" -c "
import json, sys
d = json.load(open('$dir/cut.json'))
n = d['summary']['frames']
sys.exit(0 if 0 < n < 50 and any('ends early' in e['detail'] for e in d['fileEvents']) else 1)" \
  || { echo "FAIL: the truncated file's report"; fail=1; }
# Writing from it: the frames before the damage stay in a playable file, and the run fails.
check "burn from a truncated file" 1 "$kx" burn x "$dir/cut.mp4" -o "$dir/cut.mov"
expect_text "$dir/err" "ends early"
ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of default=nw=1 "$dir/cut.mov" > "$dir/probe"
grep -q "nb_read_frames=[1-9]" "$dir/probe" || { echo "FAIL: no frames in the output of a truncated input"; fail=1; }
"$py" -c "
d = bytearray(open('$dir/h.mp4', 'rb').read())
for off in range(len(d) // 2, len(d) // 2 + 4000, 5): d[off] ^= 0xA5
open('$dir/bad.mp4', 'wb').write(d)"
check "corrupt packets" 2 "$kx" qc "$dir/bad.mp4" --json --fail-on decode
expect_json "$dir/out" fileEvents.0.check=decode
# An index that claims 2 GiB samples: reading stops there, with a bounded cost.
"$py" -c "
d = bytearray(open('$dir/h.mp4', 'rb').read())
i = d.find(b'stsz')
for k in range(5, 10): d[i + 16 + 4 * k:i + 20 + 4 * k] = (0x7FFFFFF0).to_bytes(4, 'big')
open('$dir/lie.mp4', 'wb').write(d)"
check "lying index" 1 peak 400 "$kx" qc "$dir/lie.mp4"
expect_text "$dir/err" "ended early"
head -c $(( $(wc -c < "$dir/df.mp4") / 2 )) "$dir/df.mp4" > "$dir/noindex.mp4"
check "mp4 without its index" 1 "$kx" info "$dir/noindex.mp4"
expect_text "$dir/err" "without its index"
ff -f lavfi -i sine=d=0.2 "$dir/audio.wav"
check "no video stream" 1 "$kx" info "$dir/audio.wav"
expect_text "$dir/err" "holds no video stream"
check "container on standard input" 0 sh -c "cat '$dir/a.mxf' | '$kx' info - --json"
expect_json "$dir/out" container=mxf frameRate=25/1
check "empty standard input" 1 sh -c ": | '$kx' qc -"
expect_text "$dir/err" "standard input is empty"
check "directory" 1 "$kx" info "$dir"
expect_text "$dir/err" "is a directory"
check "rate rounding to 0" 1 "$kx" info "$dir/tc.mov" --rate 0.0001
expect_text "$dir/err" "bad frame rate"
# A 38-byte header announcing a 1.5 GiB frame costs no more memory than the data behind it.
printf 'YUV4MPEG2 W16384 H16384 C444p10\nFRAME\n' > "$dir/bomb.y4m"
check "lying y4m header (file)" 1 peak 400 "$kx" scope waveform "$dir/bomb.y4m" -o "$dir/s.png"
expect_text "$dir/err" "truncated frame 0"
check "lying y4m header (pipe)" 1 peak 400 sh -c "cat '$dir/bomb.y4m' | '$kx' qc -"
expect_text "$dir/err" "truncated frame 0"

# ---- MOV and MKV output --------------------------------------------------------------------
check "burn to mov" 0 "$kx" burn "{timecode}" "$dir/tc.mov" -o "$dir/burnt.mov"
probe -show_entries stream=pix_fmt,color_primaries:stream_tags=timecode "$dir/burnt.mov" > "$dir/probe"
expect_text "$dir/probe" "pix_fmt=yuv422p10le"
expect_text "$dir/probe" "color_primaries=bt709"
expect_text "$dir/probe" "TAG:timecode=10:00:00:00"
check "burn to mkv keeps 4:2:0" 0 "$kx" burn "{timecode}" "$dir/df.mp4" -o "$dir/burnt.mkv"
probe -show_entries stream=codec_name,pix_fmt "$dir/burnt.mkv" > "$dir/probe"
expect_text "$dir/probe" "pix_fmt=yuv420p"
check "burnt mkv reads back" 0 "$kx" info "$dir/burnt.mkv" --json
expect_json "$dir/out" frames=12 startTimecode="01:00:00;02" chroma=4:2:0
check "hdr to 10-bit mov" 0 "$kx" hdr "$dir/df.mp4" --to hlg --bit-depth 10 -o "$dir/hlg.mov"
probe -show_entries stream=pix_fmt,color_transfer,color_primaries "$dir/hlg.mov" > "$dir/probe"
expect_text "$dir/probe" "color_transfer=arib-std-b67"
expect_text "$dir/probe" "color_primaries=bt2020"
check "gen to mov" 0 "$kx" gen bars75 --size 720x576 --frames 2 -o "$dir/bars.mov" --start-timecode 00:59:58:00
check "gen mov reads back" 0 "$kx" info "$dir/bars.mov" --json
expect_json "$dir/out" frames=2 startTimecode=00:59:58:00 colourPrimaries=6 pixelFormat=uyvy422
check "convert to v210 mkv" 0 "$kx" convert "$dir/tc.mov" --to v210 -o "$dir/v210.mkv" -q
probe -show_entries stream=codec_name "$dir/v210.mkv" > "$dir/probe"
expect_text "$dir/probe" "codec_name=ffv1"
check "deinterlace to mkv" 0 "$kx" deinterlace "$dir/tff.mp4" -o "$dir/prog.mkv"
probe -show_entries stream=field_order "$dir/prog.mkv" > "$dir/probe"
expect_text "$dir/probe" "field_order=progressive"
# Planar frames get the text drawn on the rows its box covers only: the result equals drawing
# on the whole frame in packed 4:2:2 (also where the box meets the last row), frame by frame.
for pair in "yuv422p uyvy" "yuv422p10le v210"; do
  set -- $pair
  ff $src:r=25 -frames 3 -s 96x40 -pix_fmt $1 -strict -1 -f yuv4mpegpipe "$dir/p.y4m"
  check "pack $1" 0 "$kx" convert "$dir/p.y4m" --to $2 -o "$dir/p.raw" -q
  for y in 0 7 30; do
    check "burn planar $1 y=$y" 0 "$kx" burn "A{frame}" "$dir/p.y4m" -o "$dir/a.y4m" --y $y --scale 1
    check "burn packed $2 y=$y" 0 "$kx" burn "A{frame}" "$dir/p.raw" --size 96x40 --format $2 -o "$dir/b.raw" --y $y --scale 1
    check "packed to y4m" 0 "$kx" convert "$dir/b.raw" --input-size 96x40 --input-format $2 --to $2 -o "$dir/b.y4m" -q
    cmp -s "$dir/a.y4m" "$dir/b.y4m" || { echo "FAIL: burn on $1 differs from burn on $2 (y=$y)"; fail=1; }
  done
done
set -- "$kx" "$dir"
check "mov on standard output" 1 "$kx" burn x "$dir/tc.mov" -o - --container mov
expect_text "$dir/err" "needs a file name"

# ---- frames on several workers ---------------------------------------------------------------
# hdr, deinterlace and convert process several frames at once and write them in stream order:
# the output equals that of one processor (no workers), over more frames than the workers hold.
if command -v taskset > /dev/null 2>&1 && [ "$(nproc)" -gt 1 ]; then
  ff -f lavfi -i testsrc2=s=96x40:r=25 -frames 40 -pix_fmt yuv422p -f yuv4mpegpipe "$dir/w8.y4m"
  ff -f lavfi -i testsrc2=s=96x40:r=25 -frames 40 -pix_fmt yuv422p10le -strict -1 -f yuv4mpegpipe "$dir/w10.y4m"
  ff -f lavfi -i testsrc2=s=96x40:r=25 -frames 40 -pix_fmt bgra -f rawvideo "$dir/w.bgra"
  for job in "hdr w8.y4m --to pq" "hdr w10.y4m --to hlg" "hdr w8.y4m --to pq --bit-depth 10" \
    "deinterlace w8.y4m" "deinterlace w10.y4m" \
    "deinterlace w.bgra --size 96x40 --format bgra --method history" \
    "deinterlace w.bgra --size 96x40 --format bgra --method blend" \
    "convert w8.y4m --to bgra -q" "convert w10.y4m --to uyvy --size 64x32 -q"; do
    set -- $job
    cmd=$1 in=$2; shift 2
    check "$cmd $in $* on one processor" 0 taskset -c 0 "$kx" $cmd "$dir/$in" "$@" -o "$dir/one.out"
    check "$cmd $in $* on all" 0 "$kx" $cmd "$dir/$in" "$@" -o "$dir/all.out"
    cmp -s "$dir/one.out" "$dir/all.out" || { echo "FAIL: $cmd $in $*: several workers differ from one"; fail=1; }
  done
fi

[ -e "$dir/peakfail" ] && { echo "FAIL: memory bound exceeded"; fail=1; }
exit $fail
