#!/usr/bin/env bash
# Encodes camera content at the same bit rates, one thread each, with zorvan-enc (camera usage, bit-rate mode,
# frame skipping off) and with x264 (--preset ultrafast and veryfast, --profile baseline --tune zerolatency
# --threads 1, one-pass --bitrate), interleaved in one run, and prints per clip and rate the speed (pictures per
# second of processor time, best of the rounds), the bit rate reached, the Y-PSNR as ffmpeg measures it and the
# ratios against each x264 preset; then the top entries of a profile of zorvan-enc on one of the clips.
#
#   bench/encode_vs_x264.sh [-b BUILD_DIR] [-f FRAMES] [-r "KBPS..."] [-n ROUNDS] [-p] [CLIP.y4m...]
#
# Without clips it makes a pan over a still of the shared film (../shared/media/bigbuckbunny.mp4) at 720p and
# 1080p, 720p from ffmpeg's mandelbrot source, and the film itself at 720p (the pans and the film only when the
# shared media are there). -p skips the profile.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=120
rates="1000 2500 5000"
rounds=2
profile=1
while getopts "b:f:r:n:p" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    r) rates=$OPTARG ;;
    n) rounds=$OPTARG ;;
    p) profile=0 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-r \"KBPS...\"] [-n ROUNDS] [-p] [CLIP.y4m...]" >&2; exit 2 ;;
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
  film="$here/../shared/media/bigbuckbunny.mp4"
  if [ -f "$film" ]; then
    # A pan over a photograph: one picture of the film, enlarged, cropped 3 samples right and 2 down per picture.
    ffmpeg -nostdin -v error -ss 3 -i "$film" -frames:v 1 -vf scale=3840:2160 -y "$work/still.png"
    for s in 1280x720 1920x1080; do
      w=${s%x*} h=${s#*x}
      ffmpeg -nostdin -v error -framerate 30 -loop 1 -i "$work/still.png" -vf "crop=$w:$h:n*3:n*2,format=yuv420p" \
        -frames:v "$frames" -r 30 -y "$work/pan_${h}p.y4m"
      clips+=("$work/pan_${h}p.y4m")
    done
  fi
  ffmpeg -nostdin -v error -f lavfi -i "mandelbrot=size=1280x720:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
    -y "$work/mandelbrot_720p.y4m"
  clips+=("$work/mandelbrot_720p.y4m")
  if [ -f "$film" ]; then
    ffmpeg -nostdin -v error -i "$film" -frames:v "$frames" -pix_fmt yuv420p -y "$work/film_720p.y4m"
    clips+=("$work/film_720p.y4m")
  fi
fi

# cpu OUT CMD...: runs CMD once (OUT removed first) and prints its processor time (user + system, s).
cpu() {
  local out=$1
  shift
  rm -f "$out"
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; return 1; }
  read -r u s <"$work/time.txt"
  awk "BEGIN{printf \"%.3f\", $u + $s}"
}

# ypsnr STREAM: the luma PSNR (ffmpeg's average over the pictures) of the decoded stream against the clip's raw
# pictures, compared picture by picture as raw video: a stream without timing information must not be matched to
# the clip by time stamps.
ypsnr() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt yuv420p -y "$work/dec.yuv"
  ffmpeg -nostdin -v info -f rawvideo -s "$size" -pix_fmt yuv420p -i "$work/dec.yuv" \
    -f rawvideo -s "$size" -pix_fmt yuv420p -i "$work/src.yuv" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

sides=(zorvan ultrafast veryfast)
echo "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); $frames pictures per clip, best of $rounds rounds"
printf "| %-16s | %5s | %9s | %9s | %9s | %7s | %7s | %7s | %8s | %8s | %8s | %8s | %8s | %8s | %8s |\n" \
  clip kbps "z fps" "uf fps" "vf fps" "z kbps" "uf kbps" "vf kbps" "z dB" "uf dB" "vf dB" "z/uf fps" "z/vf fps" \
  "z-uf dB" "z-vf dB"
printf "|%s|\n" "------------------|-------|-----------|-----------|-----------|---------|---------|---------|----------|----------|----------|----------|----------|----------|---------"
for clip in "${clips[@]}"; do
  name=$(basename "$clip" .y4m)
  n=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$clip")
  [ "$n" -gt "$frames" ] && n=$frames
  rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$clip")
  fps_clip=$(awk "BEGIN{split(\"$rate\", a, \"/\"); print (a[2] > 0 ? a[1] / a[2] : a[1])}")
  ffmpeg -nostdin -v error -i "$clip" -frames:v "$n" -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/clip.y4m"
  ffmpeg -nostdin -v error -i "$work/clip.y4m" -f rawvideo -pix_fmt yuv420p -y "$work/src.yuv"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/clip.y4m")
  for kbps in $rates; do
    declare -A best=()
    for ((round = 0; round < rounds; ++round)); do
      for side in "${sides[@]}"; do
        out="$work/$side.264"
        if [ "$side" = zorvan ]; then
          c=$(cpu "$out" "$enc" --quiet --threads 1 --bitrate "$kbps" --rc-mode bitrate --no-frame-skip \
            --frames "$n" -i "$work/clip.y4m" -o "$out")
        else
          c=$(cpu "$out" x264 --quiet --no-progress --threads 1 --bitrate "$kbps" --profile baseline --preset "$side" \
            --tune zerolatency --frames "$n" -o "$out" "$work/clip.y4m")
        fi
        if [ -z "${best[$side]:-}" ] || awk "BEGIN{exit !($c < ${best[$side]})}"; then best[$side]=$c; fi
      done
    done
    declare -A f=() k=() d=()
    for side in "${sides[@]}"; do
      out="$work/$side.264"
      f[$side]=$(awk "BEGIN{printf \"%.1f\", $n / (${best[$side]} > 0 ? ${best[$side]} : 0.001)}")
      k[$side]=$(awk "BEGIN{printf \"%.0f\", $(stat -c %s "$out") * 8 * $fps_clip / $n / 1000}")
      d[$side]=$(printf "%.2f" "$(ypsnr "$out")")
    done
    printf "| %-16s | %5s | %9s | %9s | %9s | %7s | %7s | %7s | %8s | %8s | %8s | %8s | %8s | %8s | %8s |\n" \
      "$name" "$kbps" "${f[zorvan]}" "${f[ultrafast]}" "${f[veryfast]}" "${k[zorvan]}" "${k[ultrafast]}" \
      "${k[veryfast]}" "${d[zorvan]}" "${d[ultrafast]}" "${d[veryfast]}" \
      "$(awk "BEGIN{printf \"%.2f\", ${f[zorvan]} / ${f[ultrafast]}}")" \
      "$(awk "BEGIN{printf \"%.2f\", ${f[zorvan]} / ${f[veryfast]}}")" \
      "$(awk "BEGIN{printf \"%+.2f\", ${d[zorvan]} - ${d[ultrafast]}}")" \
      "$(awk "BEGIN{printf \"%+.2f\", ${d[zorvan]} - ${d[veryfast]}}")"
    unset best f k d
  done
done

# Where zorvan-enc spends its time: the largest self shares of one encode of the largest clip at the middle rate.
if [ "$profile" = 1 ]; then
  if command -v perf >/dev/null && perf record -q -o "$work/perf.data" true >/dev/null 2>&1; then
    big=""
    for clip in "${clips[@]}"; do
      [[ $(basename "$clip") == *1080* ]] && big=$clip
    done
    [ -n "$big" ] || big=${clips[0]}
    mid=$(echo $rates | awk '{print $(int((NF + 1) / 2))}')
    ffmpeg -nostdin -v error -i "$big" -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/clip.y4m"
    perf record -q -F 2000 -o "$work/perf.data" "$enc" --quiet --threads 1 --bitrate "$mid" --rc-mode bitrate \
      --no-frame-skip -i "$work/clip.y4m" -o "$work/p.264" >/dev/null 2>&1
    echo
    echo "profile of zorvan-enc on $(basename "$big" .y4m) at $mid kbit/s (self time, top 20):"
    perf report -q -i "$work/perf.data" --no-children --sort symbol 2>/dev/null | grep -v '^$' | head -20 |
      sed -e 's/^ */    /' -e 's/ *- *- *$//'
  else
    echo "perf is not usable here: no profile" >&2
  fi
fi
