#!/usr/bin/env bash
# Decoding speed against ffmpeg over a matrix of clips: 720p and 1080p x CAVLC Baseline and CABAC
# High x four contents (testsrc2, a pan over a photograph, mandelbrot, noisy bars), all decoded in one
# interleaved run, and the speed-up of three frame threads over none at 1080p.
#
#   bench/decode_matrix.sh [-b BUILD_DIR] [-B OTHER_BUILD_DIR] [-r ROUNDS] [-f FRAMES] [-k CLIP_DIR] [-T]
#
# -B also times the zorvan-dec of a second build (an older tree, say) in the same rounds, so that a
#    change is measured before and after side by side.
# -r rounds of every measurement (default 5), interleaved: each round runs zorvan-dec and
#    ffmpeg -threads 1 on every clip in turn (the order of the pair alternates between rounds), so
#    that the machine's changing load falls on both sides alike.
# -k keeps the clips in CLIP_DIR and reuses them in later runs (made only when missing).
# -T skips the frame-thread measurement.
#
# Both decoders write raw frames to a pipe into /dev/null; the figure is processor time (user +
# system) from /usr/bin/time. The ratio of a clip is the median of the per-round ratios
# ffmpeg / zorvan (above 1: zorvan is faster). Each clip's frames are compared once between the two
# decoders (MD5 of the raw output).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
rounds=5
frames=120
clipdir=""
threads_too=1
other=""
while getopts "b:B:r:f:k:T" opt; do
  case $opt in
    b) build=$OPTARG ;;
    B) other=$OPTARG ;;
    r) rounds=$OPTARG ;;
    f) frames=$OPTARG ;;
    k) clipdir=$OPTARG ;;
    T) threads_too=0 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-B OTHER_BUILD_DIR] [-r ROUNDS] [-f FRAMES] [-k CLIP_DIR] [-T]" >&2; exit 2 ;;
  esac
done
dec="$build/tools/zorvan-dec"
[ -x "$dec" ] || { echo "no zorvan-dec in $build/tools: build first" >&2; exit 1; }
odec=""
if [ -n "$other" ]; then
  odec="$other/tools/zorvan-dec"
  [ -x "$odec" ] || { echo "no zorvan-dec in $other/tools" >&2; exit 1; }
fi
command -v x264 >/dev/null || { echo "x264 is needed to make the clips" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$clipdir" ]; then clipdir="$work/clips"; fi
mkdir -p "$clipdir"

photo="$here/../shared/media/bigbuckbunny.mp4"
contents=(testsrc2 mandelbrot bars)
if [ -f "$photo" ]; then
  contents=(testsrc2 pan mandelbrot bars)
else
  echo "note: $photo is missing, so the clips of a pan over a photograph are left out" >&2
fi

# make_source CONTENT W H OUT: writes FRAMES frames of the content at W x H to the y4m file OUT.
make_source() {
  local content=$1 w=$2 h=$3 out=$4
  case $content in
    testsrc2) ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${w}x$h:rate=30" -frames:v "$frames" \
                -pix_fmt yuv420p -y "$out" ;;
    mandelbrot) ffmpeg -nostdin -v error -f lavfi -i "mandelbrot=size=${w}x$h:rate=30" -frames:v "$frames" \
                -pix_fmt yuv420p -y "$out" ;;
    bars) ffmpeg -nostdin -v error -f lavfi -i "smptehdbars=size=${w}x$h:rate=30,noise=alls=12:allf=t" \
                -frames:v "$frames" -pix_fmt yuv420p -y "$out" ;;
    pan)
      # A still of the film at twice the clip's size, a window moving over it by 3 and 2 samples
      # a picture.
      ffmpeg -nostdin -v error -ss 3 -i "$photo" -frames:v 1 -vf "scale=$((2 * w)):$((2 * h))" -y "$work/still.png"
      ffmpeg -nostdin -v error -framerate 30 -loop 1 -i "$work/still.png" -vf "crop=$w:$h:n*3:n*2,format=yuv420p" \
        -frames:v "$frames" -r 30 -y "$out" ;;
  esac
}

clips=()
for size in 1280x720 1920x1080; do
  w=${size%x*}
  h=${size#*x}
  if [ "$h" = 720 ]; then rate=2500; else rate=6000; fi
  for content in "${contents[@]}"; do
    base="$clipdir/${h}p_${content}"
    if [ ! -s "${base}_cavlc.264" ] || [ ! -s "${base}_cabac.264" ]; then
      make_source "$content" "$w" "$h" "$work/src.y4m"
      x264 --quiet --threads 1 --preset veryfast --profile baseline --bitrate "$rate" \
        -o "${base}_cavlc.264" "$work/src.y4m" 2>/dev/null
      x264 --quiet --threads 1 --preset medium --profile high --bitrate "$rate" \
        -o "${base}_cabac.264" "$work/src.y4m" 2>/dev/null
      rm -f "$work/src.y4m"
    fi
    clips+=("${base}_cavlc.264" "${base}_cabac.264")
  done
done

# cpu_of CMD...: runs CMD with its standard output into /dev/null and prints its user + system time.
cpu_of() {
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; return 1; }
  awk '{printf "%.3f\n", $1 + $2}' "$work/time.txt"
}
# wall_of CMD...: the same with the wall time.
wall_of() {
  /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; return 1; }
  cat "$work/time.txt"
}
# median: the median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{v[NR] = $1} END {if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

fdec() { ffmpeg -nostdin -v error -threads 1 -i "$1" -f rawvideo -pix_fmt yuv420p -; }

for c in "${clips[@]}"; do
  n=$(basename "$c" .264)
  a=$("$dec" --quiet -i "$c" -o - | md5sum | cut -d' ' -f1)
  b=$(fdec "$c" | md5sum | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then echo same >"$work/$n.same"; else echo DIFFERENT >"$work/$n.same"; fi
done

echo "processors: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg), $rounds interleaved rounds"
for ((r = 1; r <= rounds; r++)); do
  for c in "${clips[@]}"; do
    n=$(basename "$c" .264)
    if ((r % 2)); then
      cpu_of "$dec" --quiet --threads 0 -i "$c" -o - >>"$work/$n.z"
      cpu_of ffmpeg -nostdin -v error -threads 1 -i "$c" -f rawvideo -pix_fmt yuv420p - >>"$work/$n.f"
    else
      cpu_of ffmpeg -nostdin -v error -threads 1 -i "$c" -f rawvideo -pix_fmt yuv420p - >>"$work/$n.f"
      cpu_of "$dec" --quiet --threads 0 -i "$c" -o - >>"$work/$n.z"
    fi
    if [ -n "$odec" ]; then cpu_of "$odec" --quiet --threads 0 -i "$c" -o - >>"$work/$n.o"; fi
    if [ "$threads_too" = 1 ] && [[ $n == 1080p_* ]]; then
      wall_of "$dec" --quiet --threads 0 -i "$c" -o - >>"$work/$n.w0"
      wall_of "$dec" --quiet --threads 3 -i "$c" -o - >>"$work/$n.w3"
      if [ -n "$odec" ]; then
        wall_of "$odec" --quiet --threads 0 -i "$c" -o - >>"$work/$n.ow0"
        wall_of "$odec" --quiet --threads 3 -i "$c" -o - >>"$work/$n.ow3"
      fi
    fi
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf "%-22s %10s %10s %10s %10s %10s" clip zorvan_cpu ffmpeg1_cpu ratio ratio_min ratio_max
if [ -n "$odec" ]; then printf " %10s %10s" other_cpu other_ratio; fi
printf "  %s\n" frames
for c in "${clips[@]}"; do
  n=$(basename "$c" .264)
  paste "$work/$n.f" "$work/$n.z" | awk '{printf "%.4f\n", $1 / ($2 > 0 ? $2 : 0.001)}' >"$work/$n.ratio"
  printf "%-22s %10s %10s %10s %10s %10s" "$n" "$(median <"$work/$n.z")" "$(median <"$work/$n.f")" \
    "$(median <"$work/$n.ratio")" "$(sort -g "$work/$n.ratio" | head -1)" "$(sort -g "$work/$n.ratio" | tail -1)"
  if [ -n "$odec" ]; then
    paste "$work/$n.f" "$work/$n.o" | awk '{printf "%.4f\n", $1 / ($2 > 0 ? $2 : 0.001)}' >"$work/$n.oratio"
    printf " %10s %10s" "$(median <"$work/$n.o")" "$(median <"$work/$n.oratio")"
  fi
  printf "  %s\n" "$(cat "$work/$n.same")"
done
echo "zorvan_cpu, ffmpeg1_cpu: median processor time (s) of zorvan-dec without threads and ffmpeg -threads 1;"
echo "ratio: median of the per-round ffmpeg / zorvan ratios (above 1: zorvan is faster)"
if [ -n "$odec" ]; then echo "other_cpu, other_ratio: the same for the zorvan-dec of $other"; fi

if [ "$threads_too" = 1 ]; then
  echo
  printf "%-22s %10s %10s %10s" clip none_wall t3_wall speedup3
  if [ -n "$odec" ]; then printf " %10s" other_speedup3; fi
  printf "\n"
  for c in "${clips[@]}"; do
    n=$(basename "$c" .264)
    [[ $n == 1080p_* ]] || continue
    paste "$work/$n.w0" "$work/$n.w3" | awk '{printf "%.4f\n", $1 / ($2 > 0 ? $2 : 0.001)}' >"$work/$n.sp"
    printf "%-22s %10s %10s %10s" "$n" "$(median <"$work/$n.w0")" "$(median <"$work/$n.w3")" "$(median <"$work/$n.sp")"
    if [ -n "$odec" ]; then
      paste "$work/$n.ow0" "$work/$n.ow3" | awk '{printf "%.4f\n", $1 / ($2 > 0 ? $2 : 0.001)}' >"$work/$n.osp"
      printf " %10s" "$(median <"$work/$n.osp")"
    fi
    printf "\n"
  done
  echo "speedup3: median of the per-round wall-time ratios, no threads / three frame threads"
fi
