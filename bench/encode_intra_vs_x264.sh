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
source "$(dirname "$0")/x264_comparison.sh"
if [ "$default_clips" = 1 ]; then
  film="$here/../shared/media/bbb_720p_10f.y4m"
  [ -f "$film" ] && clips+=("$film")
fi

printf "| %-16s | %3s | %6s | %12s | %12s | %10s | %10s | %9s | %9s | %10s |\n" clip QP frames \
  "zorvan bits" "x264 bits" "zorvan dB" "x264 dB" "zorvan fps" "x264 fps" "cpu ratio"
printf "|%s|\n" "------------------|-----|--------|--------------|--------------|------------|------------|-----------|-----------|------------"
for clip in "${clips[@]}"; do
  prepare_clip "$clip"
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
