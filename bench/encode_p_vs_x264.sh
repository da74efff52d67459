#!/usr/bin/env bash
# Encodes 720p clips with one IDR picture followed by P pictures, with zorvan-enc and with x264 (one thread,
# Baseline, zero latency, presets ultrafast and veryfast) at the same fixed QPs, and prints per clip and QP the bits
# per picture, the Y-PSNR of each stream as ffmpeg measures it, and the encoding speed of each side (pictures per
# second of processor time).
#
#   bench/encode_p_vs_x264.sh [-b BUILD_DIR] [-f FRAMES] [-q "QP..."] [CLIP.y4m...]
#
# Without clips it makes 720p clips from ffmpeg's testsrc2 and mandelbrot sources and a pan over a still of the
# shared film (../shared/media/bigbuckbunny.mp4, 3 samples right and 2 down per picture) when it is there.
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
  film="$here/../shared/media/bigbuckbunny.mp4"
  if [ -f "$film" ]; then
    ffmpeg -nostdin -v error -ss 3 -i "$film" -frames:v 1 -vf scale=2560:1440 -y "$work/still.png"
    ffmpeg -nostdin -v error -loop 1 -i "$work/still.png" -vf "crop=1280:720:n*3:n*2,format=yuv420p" \
      -frames:v "$frames" -r 30 -y "$work/pan_720p.y4m"
    clips+=("$work/pan_720p.y4m")
  fi
fi

# best_cpu OUT CMD...: runs CMD three times, removing OUT before each run, and prints the best processor time
# (user + system, s) of the three.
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

# ypsnr STREAM SOURCE.yuv SIZE: the luma PSNR (from the mean squared error over all pictures) of the decoded stream
# against the raw source.
ypsnr() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt yuv420p -y "$work/dec.yuv"
  ffmpeg -nostdin -v info -f rawvideo -s "$3" -pix_fmt yuv420p -i "$work/dec.yuv" \
    -f rawvideo -s "$3" -pix_fmt yuv420p -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

printf "| %-16s | %3s | %11s | %11s | %11s | %8s | %8s | %8s | %8s | %8s | %8s |\n" clip QP "zorvan bits" \
  "ultraf bits" "veryf bits" "zorvan dB" "ultraf dB" "veryf dB" "zorvan fps" "ultraf fps" "veryf fps"
printf "|%s|\n" "------------------|-----|-------------|-------------|-------------|----------|----------|----------|------------|------------|-----------"
for clip in "${clips[@]}"; do
  name=$(basename "$clip" .y4m)
  n=$frames
  ffmpeg -nostdin -v error -stream_loop -1 -i "$clip" -frames:v "$n" -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/clip.y4m"
  clip="$work/clip.y4m"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$clip")
  ffmpeg -nostdin -v error -i "$clip" -f rawvideo -pix_fmt yuv420p -y "$work/src.yuv"
  for qp in $qps; do
    z="$work/z.264"
    zc=$(best_cpu "$z" "$enc" --quiet --frames "$n" --qp "$qp" --intra-period 0 -i "$clip" -o "$z")
    zb=$(( $(stat -c %s "$z") * 8 / n ))
    zp=$(printf "%.2f" "$(ypsnr "$z" "$work/src.yuv" "$size")")
    zf=$(awk "BEGIN{printf \"%.1f\", $n / ($zc > 0 ? $zc : 0.001)}")
    row=("$zb" "$zp" "$zf")
    xs=()
    for preset in ultrafast veryfast; do
      x="$work/x_$preset.264"
      # --ipratio 1.0: the IDR picture at the same QP as the P pictures; no scene-cut IDR pictures.
      xc=$(best_cpu "$x" x264 --quiet --no-progress --frames "$n" --qp "$qp" --ipratio 1.0 --keyint infinite \
        --scenecut 0 --profile baseline --preset "$preset" --tune zerolatency --threads 1 -o "$x" "$clip")
      xs+=("$(( $(stat -c %s "$x") * 8 / n ))" "$(printf "%.2f" "$(ypsnr "$x" "$work/src.yuv" "$size")")" \
        "$(awk "BEGIN{printf \"%.1f\", $n / ($xc > 0 ? $xc : 0.001)}")")
    done
    printf "| %-16s | %3s | %11s | %11s | %11s | %8s | %8s | %8s | %10s | %10s | %9s |\n" "$name" "$qp" "$zb" \
      "${xs[0]}" "${xs[3]}" "$zp" "${xs[1]}" "${xs[4]}" "$zf" "${xs[2]}" "${xs[5]}"
  done
done
