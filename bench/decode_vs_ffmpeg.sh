#!/usr/bin/env bash
# Decodes the same streams with zorvan-dec and with ffmpeg (one thread, then its default threads)
# to raw I420 and prints the speed ratio and the peak memory of each.
#
#   bench/decode_vs_ffmpeg.sh [-b BUILD_DIR] [-f FRAMES] [-t THREADS] [STREAM...]
#
# Without streams it makes 720p and 1080p clips with x264 (CAVLC baseline and CABAC high).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=300
threads=0
while getopts "b:f:t:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-t THREADS] [STREAM...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
dec="$build/tools/zorvan-dec"
[ -x "$dec" ] || { echo "no zorvan-dec in $build/tools: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

streams=("$@")
if [ ${#streams[@]} -eq 0 ]; then
  for size in 1280x720 1920x1080; do
    src="$work/src_$size.y4m"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=30,noise=alls=8:allf=t" \
      -frames:v "$frames" -pix_fmt yuv420p "$src"
    x264 --quiet --profile baseline --preset fast --bitrate 4000 -o "$work/${size}_cavlc_baseline.264" "$src" 2>/dev/null
    x264 --quiet --profile high --preset medium --bframes 3 --bitrate 4000 -o "$work/${size}_cabac_high.264" "$src" 2>/dev/null
    rm -f "$src"
    streams+=("$work/${size}_cavlc_baseline.264" "$work/${size}_cabac_high.264")
  done
fi

# measure OUT CMD...: runs CMD three times, each time after removing its output file OUT (so that
# neither side pays for replacing the previous run's file), and prints the best wall time (s), the
# best processor time (user + system, s; steadier than the wall time on a busy machine) and the
# peak resident memory (KiB) of the best wall-time run.
measure() {
  local out=$1 best="" cpu="" mem=""
  shift
  for _ in 1 2 3; do
    rm -f "$out"
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; return 1; }
    read -r t u s m <"$work/time.txt"
    c=$(awk "BEGIN{printf \"%.2f\", $u + $s}")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
    if [ -z "$cpu" ] || awk "BEGIN{exit !($c < $cpu)}"; then cpu=$c; fi
  done
  echo "$best $cpu $mem"
}

printf "%-30s %8s %8s %8s %7s %8s %8s %7s %9s %9s\n" stream zorvan_s ffmpeg1_s ffmpegN_s ratio1 \
  zorvan_cpu ffmpeg1_cpu cpu_ratio1 zorvan_MB ffmpeg1_MB
for s in "${streams[@]}"; do
  read -r zt zc zm < <(measure "$work/z.yuv" "$dec" --quiet --threads "$threads" -i "$s" -o "$work/z.yuv")
  read -r f1 f1c f1m < <(measure "$work/f.yuv" ffmpeg -nostdin -v error -threads 1 -i "$s" -f rawvideo -pix_fmt yuv420p -y "$work/f.yuv")
  read -r fn _ _ < <(measure "$work/f.yuv" ffmpeg -nostdin -v error -i "$s" -f rawvideo -pix_fmt yuv420p -y "$work/f.yuv")
  same=$(cmp -s "$work/z.yuv" "$work/f.yuv" && echo same || echo DIFFERENT)
  ratio=$(awk "BEGIN{printf \"%.2f\", $f1 / ($zt > 0 ? $zt : 0.001)}")
  cratio=$(awk "BEGIN{printf \"%.2f\", $f1c / ($zc > 0 ? $zc : 0.001)}")
  printf "%-30s %8s %8s %8s %7s %8s %8s %7s %9d %9d  %s\n" "$(basename "$s")" "$zt" "$f1" "$fn" "$ratio" \
    "$zc" "$f1c" "$cratio" $((zm / 1024)) $((f1m / 1024)) "$same"
  rm -f "$work/z.yuv" "$work/f.yuv"
done
echo "ratio1 = ffmpeg -threads 1 wall time / zorvan wall time; cpu_ratio1 the same with user + system time"
echo "(above 1: zorvan is faster)"
