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
source "$(dirname "$0")/x264_comparison.sh"
if [ "$default_clips" = 1 ]; then
  film="$here/../shared/media/bigbuckbunny.mp4"
  if [ -f "$film" ]; then
    ffmpeg -nostdin -v error -ss 3 -i "$film" -frames:v 1 -vf scale=2560:1440 -y "$work/still.png"
    ffmpeg -nostdin -v error -framerate 30 -loop 1 -i "$work/still.png" -vf "crop=1280:720:n*3:n*2,format=yuv420p" \
      -frames:v "$frames" -r 30 -y "$work/pan_720p.y4m"
    clips+=("$work/pan_720p.y4m")
  fi
fi

printf "| %-16s | %3s | %11s | %11s | %11s | %8s | %8s | %8s | %8s | %8s | %8s |\n" clip QP "zorvan bits" \
  "ultraf bits" "veryf bits" "zorvan dB" "ultraf dB" "veryf dB" "zorvan fps" "ultraf fps" "veryf fps"
printf "|%s|\n" "------------------|-----|-------------|-------------|-------------|----------|----------|----------|------------|------------|-----------"
for clip in "${clips[@]}"; do
  prepare_clip "$clip"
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
