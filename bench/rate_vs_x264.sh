#!/usr/bin/env bash
# Encodes camera-like clips with zorvan-enc in bit-rate mode and with x264 in its one-pass average-bit-rate mode
# (--bitrate, Baseline, --tune zerolatency, one thread) at the same targets, and prints per clip and rate the
# achieved rate of each stream measured from its bytes (and its error against the target), the frames each kept,
# the Y-PSNR of each stream as ffmpeg measures it against the source, and the encoding speed of each side.
#
#   bench/rate_vs_x264.sh [-b BUILD_DIR] [-f FRAMES] [-r "KBPS..."] [-s WxH] [CLIP.y4m...]
#
# Without clips it makes clips of the size asked (default 640x360, 30 fps) from ffmpeg's testsrc2 and mandelbrot
# sources, and takes the shared carphone clip (../shared/media/carphone_qcif_120f.y4m, scaled) when it is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=300
rates="400 800 1500"
size=640x360
while getopts "b:f:r:s:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    r) rates=$OPTARG ;;
    s) size=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-r \"KBPS...\"] [-s WxH] [CLIP.y4m...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
enc="$build/tools/zorvan-enc"
[ -x "$enc" ] || { echo "no zorvan-enc in $build/tools: build first" >&2; exit 1; }
for tool in ffmpeg ffprobe x264; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clips=("$@")
if [ ${#clips[@]} -eq 0 ]; then
  for src in testsrc2 mandelbrot; do
    ffmpeg -nostdin -v error -f lavfi -i "$src=size=$size:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
      "$work/${src}_$size.y4m"
    clips+=("$work/${src}_$size.y4m")
  done
  carphone="$here/../shared/media/carphone_qcif_120f.y4m"
  if [ -f "$carphone" ]; then
    ffmpeg -nostdin -v error -stream_loop -1 -i "$carphone" -vf "scale=${size/x/:}" -frames:v "$frames" \
      -pix_fmt yuv420p "$work/carphone_$size.y4m"
    clips+=("$work/carphone_$size.y4m")
  fi
fi

cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; return 1; }
  read -r u s <"$work/time.txt"
  awk "BEGIN{printf \"%.3f\", $u + $s}"
}

# ypsnr STREAM SOURCE.yuv SIZE: luma PSNR of the decoded stream against the source, pictures paired in order
# (a stream that dropped pictures pairs later source pictures with earlier ones, which lowers its figure).
ypsnr() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt yuv420p -y "$work/dec.yuv"
  ffmpeg -nostdin -v info -f rawvideo -s "$3" -pix_fmt yuv420p -i "$work/dec.yuv" \
    -f rawvideo -s "$3" -pix_fmt yuv420p -i "$2" -lavfi "[0:v][1:v]psnr=shortest=1" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

printf "| %-18s | %6s | %11s | %11s | %7s | %7s | %9s | %9s | %9s | %9s |\n" clip target "zorvan kbps" "x264 kbps" \
  "z frames" "x frames" "zorvan dB" "x264 dB" "zorvan fps" "x264 fps"
printf "|%s|\n" "--------------------|--------|-------------|-------------|----------|----------|-----------|-----------|------------|-----------"
for clip in "${clips[@]}"; do
  name=$(basename "$clip" .y4m)
  csize=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$clip")
  n=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$clip")
  ffmpeg -nostdin -v error -i "$clip" -f rawvideo -pix_fmt yuv420p -y "$work/src.yuv"
  for kbps in $rates; do
    z="$work/z.264"
    x="$work/x.264"
    zc=$(cpu "$enc" --quiet --bitrate "$kbps" --no-frame-skip -i "$clip" -o "$z")
    xc=$(cpu x264 --quiet --no-progress --bitrate "$kbps" --profile baseline --preset veryfast --tune zerolatency \
      --threads 1 -o "$x" "$clip")
    zk=$(awk "BEGIN{printf \"%.1f\", $(stat -c %s "$z") * 8 * 30 / $n / 1000}")
    xk=$(awk "BEGIN{printf \"%.1f\", $(stat -c %s "$x") * 8 * 30 / $n / 1000}")
    zn=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$z")
    xn=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$x")
    zp=$(printf "%.2f" "$(ypsnr "$z" "$work/src.yuv" "$csize")")
    xp=$(printf "%.2f" "$(ypsnr "$x" "$work/src.yuv" "$csize")")
    zf=$(awk "BEGIN{printf \"%.1f\", $n / ($zc > 0 ? $zc : 0.001)}")
    xf=$(awk "BEGIN{printf \"%.1f\", $n / ($xc > 0 ? $xc : 0.001)}")
    printf "| %-18s | %6s | %11s | %11s | %8s | %8s | %9s | %9s | %10s | %9s |\n" "$name" "$kbps" \
      "$zk ($(awk "BEGIN{printf \"%+.1f%%\", ($zk / $kbps - 1) * 100}"))" \
      "$xk ($(awk "BEGIN{printf \"%+.1f%%\", ($xk / $kbps - 1) * 100}"))" "$zn" "$xn" "$zp" "$xp" "$zf" "$xf"
  done
done
