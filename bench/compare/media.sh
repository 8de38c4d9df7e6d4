#!/bin/sh
# Media files side by side, on 1080p frames of a real clip (imageio's cockatoo.mp4 scaled up):
#   qc:      `kxvideo qc FILE` on ProRes 422 HQ 10-bit (MOV) and H.264 (MP4), against decoding
#            alone (`ffmpeg -i FILE -f null -`), `kxvideo qc` of the same frames as YUV4MPEG2 from a
#            RAM disk, and the pipe `ffmpeg -i FILE -f yuv4mpegpipe - | kxvideo qc -`;
#            the peak memory of a file four times as long shows whether it stays flat;
#   writing: `kxvideo burn`, `convert --to v210` and `hdr --to pq` against ffmpeg's drawtext,
#            v210 encoder and zscale on the same YUV4MPEG2 input.
# Prints wall seconds and peak memory of each (GNU time) and the ratios the goals name.
# Usage: bench/compare/media.sh   (after the release build; CLI, FRAMES and DIR override).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
kx=${CLI:-$root/build/release/tools/kxvideo/kxvideo}
frames=${FRAMES:-150}
clip=/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4
command -v ffmpeg > /dev/null 2>&1 || { echo "ffmpeg is not installed: nothing to compare" >&2; exit 0; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
[ -x "$kx" ] || { echo "missing $kx (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
[ -r "$clip" ] || { echo "missing $clip (python3-imageio)" >&2; exit 1; }
base=${DIR:-/dev/shm}
dir=$(mktemp -d "$base/kxv-media.XXXXXX")
trap 'rm -rf "$dir"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -i "$clip" -frames "$frames" -vf scale=1920:1080 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le "$dir/pr.mov"
ff -i "$clip" -frames "$frames" -vf scale=1920:1080 -c:v libx264 -crf 18 -pix_fmt yuv420p "$dir/h264.mp4"
ff -i "$dir/pr.mov" -strict -1 -f yuv4mpegpipe "$dir/pr.y4m"
ff -i "$dir/h264.mp4" -f yuv4mpegpipe "$dir/h264.y4m"
ff -stream_loop 3 -i "$dir/h264.mp4" -c copy "$dir/h264x4.mp4"

# run KEY NAME COMMAND...: the best wall time of three runs (kept in t_KEY) and the peak memory
# of the last.
run() {
  key="$1"; name="$2"; shift 2
  best=""
  for i in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$dir/t" "$@" > /dev/null 2>&1 || true
    read -r wall kb << EOF
$(tail -n 1 "$dir/t")
EOF
    best=$(awk -v a="$best" -v b="$wall" 'BEGIN { print ((a == "" || b + 0 < a + 0) ? b : a) }')
  done
  printf "%-44s %7.2f s %7d MiB\n" "$name" "$best" $((kb / 1024))
  eval "t_$key=$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for f in pr h264; do
  src="$dir/$f.mov"; [ $f = h264 ] && src="$dir/h264.mp4"
  run q "$f qc file" "$kx" qc "$src"
  run d "$f decode alone (ffmpeg -f null)" ffmpeg -nostdin -loglevel error -i "$src" -f null -
  run y "$f qc y4m from RAM" "$kx" qc "$dir/$f.y4m"
  run p "$f ffmpeg pipe into qc" sh -c "ffmpeg -nostdin -loglevel error -i '$src' -strict -1 -f yuv4mpegpipe - | '$kx' qc -"
  q=$t_q d=$t_d y=$t_y p=$t_p
  slower=$(awk -v a="$d" -v b="$y" 'BEGIN { print (a > b ? a : b) }')
  echo "  $f: qc rate / slower alone = $(ratio "$slower" "$q") (goal >= 0.8); qc / pipe = $(ratio "$q" "$p") (goal < 1)"
done
run m "h264 qc file x4 (memory)" "$kx" qc "$dir/h264x4.mp4"

y="$dir/h264.y4m"
run burn "burn" "$kx" burn "{frame}" "$y" -o "$dir/kb.y4m"
run drawtext "ffmpeg drawtext" ffmpeg -nostdin -loglevel error -y -i "$y" -vf "drawtext=text=%{n}:fontsize=20:x=16:y=16" -f yuv4mpegpipe "$dir/fb.y4m"
run convert "convert to v210" "$kx" convert "$y" --to v210 -o "$dir/k.v210" -q
run v210 "ffmpeg v210" ffmpeg -nostdin -loglevel error -y -i "$y" -c:v v210 -f rawvideo "$dir/f.v210"
run hdr "hdr to pq" "$kx" hdr "$y" --to pq -o "$dir/kh.y4m"
run zscale "ffmpeg zscale to pq" ffmpeg -nostdin -loglevel error -y -i "$y" -vf "zscale=tin=709:pin=709:min=709:rin=tv:t=smpte2084:p=2020:m=2020_ncl:npl=100" -f yuv4mpegpipe "$dir/fh.y4m"
echo "  burn / drawtext = $(ratio "$t_burn" "$t_drawtext"), convert / v210 = $(ratio "$t_convert" "$t_v210"), hdr / zscale = $(ratio "$t_hdr" "$t_zscale") (goal <= 1.5 each)"
