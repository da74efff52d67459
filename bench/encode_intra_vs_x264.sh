#!/usr/bin/env bash
# Encodes 720p clips all-intra with zorvan-enc and with x264 (one thread, Baseline, every picture an
# IDR picture) at the same fixed QPs and prints, per clip and QP, the bits per picture, the Y-PSNR of
# each stream as ffmpeg measures it, and the encoding speed of each side (pictures per second of
# processor time; "cpu ratio" is x264's processor time over zorvan's, above 1 when zorvan is faster).
#
#   bench/encode_intra_vs_x264.sh [-b BUILD_DIR] [-f FRAMES] [-q "QP..."] [CLIP.y4m...]
#
# Without clips it makes 720p clips from ffmpeg's testsrc2 and mandelbrot sources, and takes the
# shared 720p film excerpt (../shared/media/bbb_720p_10f.y4m, played in a loop) when it is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=120
qps="22 27 32 37"
while getopts "b:f:q:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    q) qps=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-q \"QP...\"] [CLIP.y4m...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
enc="$build/tools/zorvan-enc"
[ -x "$enc" ] || { echo "no zorvan-enc in $build/tools: build first" >&2; exit 1; }
for tool in ffmpeg x264; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clips=("$@")
if [ ${#clips[@]} -eq 0 ]; then
  for src in testsrc2 mandelbrot; do
    ffmpeg -nostdin -v error -f lavfi -i "$src=size=1280x720:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
      "$work/${src}_720p.y4m"
    clips+=("$work/${src}_720p.y4m")
  done
  film="$here/../shared/media/bbb_720p_10f.y4m"
  [ -f "$film" ] && clips+=("$film")
fi

# best_cpu OUT CMD...: runs CMD three times, removing OUT before each run, and prints the best
# processor time (user + system, s) of the three.
best_cpu() {
  local out=$1 best=""
  shift
  for _ in 1 2 3; do
    rm -f "$out"
    /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; return 1; }
    read -r u s <"$work/time.txt"
    c=$(awk "BEGIN{printf \"%.3f\", $u + $s}")
    if [ -z "$best" ] || awk "BEGIN{exit !($c < $best)}"; then best=$c; fi
  done
  echo "$best"
}

# ypsnr STREAM SOURCE.yuv SIZE: the luma PSNR (from the mean squared error over all pictures) of the
# decoded stream against the raw source, both read as raw frames so that pictures pair up in order.
ypsnr() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt yuv420p -y "$work/dec.yuv"
  ffmpeg -nostdin -v info -f rawvideo -s "$3" -pix_fmt yuv420p -i "$work/dec.yuv" \
    -f rawvideo -s "$3" -pix_fmt yuv420p -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

printf "| %-16s | %3s | %6s | %12s | %12s | %10s | %10s | %9s | %9s | %10s |\n" clip QP frames \
  "zorvan bits" "x264 bits" "zorvan dB" "x264 dB" "zorvan fps" "x264 fps" "cpu ratio"
printf "|%s|\n" "------------------|-----|--------|--------------|--------------|------------|------------|-----------|-----------|------------"
for clip in "${clips[@]}"; do
  name=$(basename "$clip" .y4m)
  # A short clip is played in a loop up to the frame count, so that every run lasts long enough to time.
  n=$frames
  ffmpeg -nostdin -v error -stream_loop -1 -i "$clip" -frames:v "$n" -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/clip.y4m"
  clip="$work/clip.y4m"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$clip")
  ffmpeg -nostdin -v error -i "$clip" -f rawvideo -pix_fmt yuv420p -y "$work/src.yuv"
  for qp in $qps; do
    z="$work/z.264"
    x="$work/x.264"
    zc=$(best_cpu "$z" "$enc" --quiet --frames "$n" --qp "$qp" --intra-period 1 -i "$clip" -o "$z")
    xc=$(best_cpu "$x" x264 --quiet --no-progress --frames "$n" --qp "$qp" --ipratio 1.0 --keyint 1 \
      --profile baseline --preset veryfast --tune zerolatency --threads 1 -o "$x" "$clip")
    # The last of the three runs left its stream behind.
    zb=$(( $(stat -c %s "$z") * 8 / n ))
    xb=$(( $(stat -c %s "$x") * 8 / n ))
    zp=$(printf "%.2f" "$(ypsnr "$z" "$work/src.yuv" "$size")")
    xp=$(printf "%.2f" "$(ypsnr "$x" "$work/src.yuv" "$size")")
    zf=$(awk "BEGIN{printf \"%.1f\", $n / ($zc > 0 ? $zc : 0.001)}")
    xf=$(awk "BEGIN{printf \"%.1f\", $n / ($xc > 0 ? $xc : 0.001)}")
    sp=$(awk "BEGIN{printf \"%.2f\", $xc / ($zc > 0 ? $zc : 0.001)}")
    printf "| %-16s | %3s | %6s | %12s | %12s | %10s | %10s | %9s | %9s | %10s |\n" "$name" "$qp" "$n" "$zb" "$xb" \
      "$zp" "$xp" "$zf" "$xf" "$sp"
  done
done
