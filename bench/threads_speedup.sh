#!/usr/bin/env bash
# Speed-up of frame threading: decodes a 1080p x264 stream with zorvan-dec without threads and with
# 2 and 3 worker threads, prints the best of three wall times of each, the speed-up over no threads,
# and whether every thread count wrote the same frames.
#
#   bench/threads_speedup.sh [-b BUILD_DIR] [-f FRAMES] [STREAM...]
#
# Without streams it makes two 1080p clips with x264: CABAC High with B frames and several
# references, and CAVLC with several slices.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=240
while getopts "b:f:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [STREAM...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
dec="$build/tools/zorvan-dec"
[ -x "$dec" ] || { echo "no zorvan-dec in $build/tools: build first" >&2; exit 1; }
command -v x264 >/dev/null || [ $# -gt 0 ] || { echo "x264 is needed to make the 1080p stream" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

streams=("$@")
if [ ${#streams[@]} -eq 0 ]; then
  src="$work/src_1080p.y4m"
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30,noise=alls=6:allf=t" \
    -frames:v "$frames" -pix_fmt yuv420p "$src"
  x264 --quiet --threads 1 --profile high --preset medium --bframes 3 --ref 4 --bitrate 6000 \
    -o "$work/1080p_cabac_high_b3.264" "$src" 2>/dev/null
  x264 --quiet --threads 1 --no-cabac --bframes 0 --ref 3 --slices 4 --bitrate 6000 \
    -o "$work/1080p_cavlc_slices4.264" "$src" 2>/dev/null
  rm -f "$src"
  streams=("$work/1080p_cabac_high_b3.264" "$work/1080p_cavlc_slices4.264")
fi

# Best wall time (s) of three runs of zorvan-dec with the given thread count, raw frames to
# /dev/null (an MD5 or a file write on the calling thread would be timed with the decoding); one more
# run puts the MD5 of its frames in $work/md5_<threads>.
measure() {
  local stream=$1 threads=$2 best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e" -o "$work/time.txt" "$dec" --quiet --threads "$threads" -i "$stream" \
      -o - >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; return 1; }
    read -r t <"$work/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  "$dec" --quiet --threads "$threads" -i "$stream" -o "$work/md5_$threads.md5" >/dev/null 2>&1 || return 1
  echo "$best"
}

echo "processors: $(nproc)"
printf "%-30s %9s %9s %9s %8s %8s  %s\n" stream none_s t2_s t3_s speed2 speed3 frames
for s in "${streams[@]}"; do
  if ! t0=$(measure "$s" 0) || ! t2=$(measure "$s" 2) || ! t3=$(measure "$s" 3); then
    printf "%-30s decoding failed\n" "$(basename "$s")"
    continue
  fi
  same=same
  cmp -s "$work/md5_0.md5" "$work/md5_2.md5" && cmp -s "$work/md5_0.md5" "$work/md5_3.md5" || same=DIFFERENT
  s2=$(awk "BEGIN{printf \"%.2f\", $t0 / ($t2 > 0 ? $t2 : 0.001)}")
  s3=$(awk "BEGIN{printf \"%.2f\", $t0 / ($t3 > 0 ? $t3 : 0.001)}")
  printf "%-30s %9s %9s %9s %8s %8s  %s\n" "$(basename "$s")" "$t0" "$t2" "$t3" "$s2" "$s3" "$same"
done
echo "speedN = time without threads / time with N worker threads (above 1: threads help)"
