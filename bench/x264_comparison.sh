# x264_comparison.sh: sourced by the scripts that compare zorvan-enc with x264 at fixed QPs on 720p clips
# (encode_intra_vs_x264.sh, encode_p_vs_x264.sh). It reads the options [-b BUILD_DIR] [-f FRAMES] [-q "QP..."]
# and the clips from the script's arguments, checks for zorvan-enc, ffmpeg and x264, makes the work folder
# (removed on exit) and, without clips, 720p clips from ffmpeg's testsrc2 and mandelbrot sources
# (default_clips is then 1: the script may add its own). It defines best_cpu, ypsnr and prepare_clip.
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
default_clips=0
if [ ${#clips[@]} -eq 0 ]; then
  default_clips=1
  for src in testsrc2 mandelbrot; do
    ffmpeg -nostdin -v error -f lavfi -i "$src=size=1280x720:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
      "$work/${src}_720p.y4m"
    clips+=("$work/${src}_720p.y4m")
  done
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
# against the raw source, both read as raw frames so that pictures pair up in order.
ypsnr() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt yuv420p -y "$work/dec.yuv"
  ffmpeg -nostdin -v info -f rawvideo -s "$3" -pix_fmt yuv420p -i "$work/dec.yuv" \
    -f rawvideo -s "$3" -pix_fmt yuv420p -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

# prepare_clip CLIP: sets name (the clip's file name without .y4m), n (the frame count), clip ($work/clip.y4m: the
# clip played in a loop up to the frame count, so that every run lasts long enough to time), size (WxH) and writes
# its raw pictures to $work/src.yuv.
prepare_clip() {
  name=$(basename "$1" .y4m)
  n=$frames
  ffmpeg -nostdin -v error -stream_loop -1 -i "$1" -frames:v "$n" -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/clip.y4m"
  clip="$work/clip.y4m"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$clip")
  ffmpeg -nostdin -v error -i "$clip" -f rawvideo -pix_fmt yuv420p -y "$work/src.yuv"
}
