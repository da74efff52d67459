#!/usr/bin/env bash
# Times zorvan-enc on 1080p camera-like content cut into four fixed slices with 1, 2, 3 and 4 slice threads
# (side by side in one run, best of three each) and checks that every thread count writes the same stream; a last
# row (4b) times four threads with the slice boundaries balanced between pictures.
#
#   bench/encode_threads_speedup.sh [-b BUILD_DIR] [-f FRAMES] [-q QP] [CLIP.y4m]
#
# Without a clip it scales the shared film (../shared/media/bigbuckbunny.mp4) to 1920x1080, or, when that is
# absent, makes a 1080p clip from ffmpeg's mandelbrot source with film grain. The stream is the tool's default
# (an IDR picture, then P pictures) at a fixed QP, with loop-filter mode 2 (what several threads code anyway), so
# that all thread counts must write the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=60
qp=26
while getopts "b:f:q:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    q) qp=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-q QP] [CLIP.y4m]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
enc="$build/tools/zorvan-enc"
[ -x "$enc" ] || { echo "no zorvan-enc in $build/tools: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=${1:-}
if [ -z "$clip" ]; then
  clip="$work/clip.y4m"
  film="$here/../shared/media/bigbuckbunny.mp4"
  if [ -f "$film" ]; then
    ffmpeg -v error -i "$film" -vf scale=1920:1080 -frames:v "$frames" -pix_fmt yuv420p "$clip"
  else
    ffmpeg -v error -f lavfi -i "mandelbrot=size=1920x1080:rate=25" -vf "noise=alls=8:allf=t" \
      -frames:v "$frames" -pix_fmt yuv420p "$clip"
  fi
fi
echo "clip: $clip ($frames pictures at most), four fixed slices, QP $qp; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "| threads | best wall s | fps | speed-up | user+sys s | same stream |\n|---|---|---|---|---|---|\n"
base=""
ref=""
# The last row balances the slices between pictures (its stream depends on the timing, so it is not compared):
# how far it gets beyond the fixed slices shows what the unequal cost of equal slices takes.
for t in 1 2 3 4 4b; do
  best=""
  cpu=""
  for run in 1 2 3; do
    out="$work/t$t.264"
    extra=()
    [ "$t" = 4b ] && extra=(--balance-slices)
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$enc" -q -i "$clip" -o "$out" --slice-mode fixed:4 --deblock 2 --qp "$qp" \
      --threads "${t%b}" --frames "$frames" "${extra[@]}"
    read -r wall user sys < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; cpu=$(awk "BEGIN{print $user + $sys}"); fi
  done
  [ -z "$base" ] && base=$best
  sum=$(md5sum < "$work/t$t.264" | cut -d' ' -f1)
  [ -z "$ref" ] && ref=$sum
  same=$([ "$sum" = "$ref" ] && echo yes || echo NO)
  [ "$t" = 4b ] && same="(balanced)"
  n=$(ffmpeg -v error -i "$work/t$t.264" -f null - -stats 2>&1 | grep -o 'frame= *[0-9]*' | tail -1 | grep -o '[0-9]*' || echo "$frames")
  printf "| %s | %.2f | %.1f | %.2f | %.2f | %s |\n" "$t" "$best" "$(awk "BEGIN{print $n / $best}")" \
    "$(awk "BEGIN{print $base / $best}")" "$cpu" "$same"
done
