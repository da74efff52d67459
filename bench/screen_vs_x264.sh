#!/usr/bin/env bash
# Screen content: codes the synthetic desktop clips of the tests (a scrolling document, windows dragged over a
# desktop, a terminal printing text, a cursor over a still desktop) with zorvan-enc --usage screen at fixed QPs, then
# with x264 (--preset veryfast --profile baseline --tune zerolatency --threads 1) at the bit rate zorvan reached
# (within 5 %), and
# prints per clip and QP both bit rates and both Y-PSNRs as ffmpeg measures them, with zorvan's camera usage at the
# same QP for comparison.
#
#   bench/screen_vs_x264.sh [-b BUILD_DIR] [-f FRAMES] [-s WxH] [-q "QP..."]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=100
size=640x480
qps="26 32"
while getopts "b:f:s:q:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    s) size=$OPTARG ;;
    q) qps=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-s WxH] [-q \"QP...\"]" >&2; exit 2 ;;
  esac
done
enc="$build/tools/zorvan-enc"
clipper="$build/bench/desktop_clips"
[ -x "$enc" ] && [ -x "$clipper" ] || { echo "no zorvan-enc or bench/desktop_clips in $build: build first" >&2; exit 1; }
for tool in ffmpeg x264; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=${size%x*}
h=${size#*x}

kbps() { # bytes of a stream -> kbit/s at 25 pictures per second
  echo "$(stat -c %s "$1") $frames" | awk '{printf "%.1f", $1 * 8 * 25 / $2 / 1000}'
}
ypsnr() { # stream, source -> average Y-PSNR over the clip
  ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

printf "%-20s %3s %10s %8s %10s %8s %8s %12s\n" clip qp zorvan_kbps zorvan_y x264_kbps x264_y delta_y camera_kbps
for clip in scrolling_document moving_windows terminal moving_cursor; do
  src="$work/$clip.y4m"
  "$clipper" "$clip" "$w" "$h" "$frames" > "$src"
  for qp in $qps; do
    "$enc" -q --usage screen --qp "$qp" -i "$src" -o "$work/z.264"
    "$enc" -q --usage camera --qp "$qp" -i "$src" -o "$work/c.264"
    zk=$(kbps "$work/z.264")
    # x264's one-pass rate control misses its target on these clips: the target is corrected until the stream
    # lands within 5 % of zorvan's rate (at most eight tries).
    target=$zk
    for try in 1 2 3 4 5 6 7 8; do
      x264 --quiet --preset veryfast --profile baseline --tune zerolatency --threads 1 --fps 25 \
        --bitrate "$(awk -v t="$target" 'BEGIN { printf "%d", t < 1 ? 1 : t }')" -o "$work/x.264" "$src" 2>/dev/null
      xk=$(kbps "$work/x.264")
      awk -v a="$xk" -v b="$zk" 'BEGIN { exit !(a > 0.95 * b && a < 1.05 * b) }' && break
      target=$(awk -v t="$target" -v a="$xk" -v b="$zk" 'BEGIN { printf "%.1f", t * b / a }')
    done
    zy=$(ypsnr "$work/z.264" "$src")
    xy=$(ypsnr "$work/x.264" "$src")
    dy=$(awk -v a="$zy" -v b="$xy" 'BEGIN { printf "%+.2f", a - b }')
    printf "%-20s %3s %10s %8s %10s %8s %8s %12s\n" "$clip" "$qp" "$zk" "$zy" "$xk" "$xy" "$dy" "$(kbps "$work/c.264")"
  done
done
