#!/usr/bin/env bash
# Encodes each clip with zorvan-enc twice at the same fixed QP, with CAVLC and with CABAC, checks that ffmpeg
# (strict error checks) decodes both streams to exactly --dump-recon, and prints the two sizes and how much smaller
# the CABAC stream is. The pictures are the same either way (the entropy coder changes only the bits), so the
# size ratio is the whole comparison.
#
#   bench/cabac_vs_cavlc.sh [-b BUILD_DIR] [-f FRAMES] [-q "QP..."] [-p INTRA_PERIOD] [CLIP.y4m...]
#
# Without clips it makes 720p clips from ffmpeg's testsrc2 and mandelbrot sources and takes the shared clips
# (../shared/media: carphone QCIF and the 720p film excerpt) when they are there. INTRA_PERIOD is passed to
# --intra-period (default 1: every picture an IDR picture; 0: one IDR picture, then P pictures).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
frames=30
qps="22 27 32 37"
period=1
while getopts "b:f:q:p:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    q) qps=$OPTARG ;;
    p) period=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-q \"QP...\"] [-p INTRA_PERIOD] [CLIP.y4m...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
enc="$build/tools/zorvan-enc"
[ -x "$enc" ] || { echo "no zorvan-enc in $build/tools: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clips=("$@")
if [ ${#clips[@]} -eq 0 ]; then
  for src in testsrc2 mandelbrot; do
    ffmpeg -nostdin -v error -f lavfi -i "$src=size=1280x720:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
      "$work/${src}_720p.y4m"
    clips+=("$work/${src}_720p.y4m")
  done
  for film in "$here/../shared/media/carphone_qcif_120f.y4m" "$here/../shared/media/bbb_720p_10f.y4m"; do
    [ -f "$film" ] && clips+=("$film")
  done
fi

# code CLIP QP ENTROPY: encodes, checks ffmpeg's decoding against the reconstruction, prints the stream's bytes.
code() {
  local clip=$1 qp=$2 entropy=$3
  "$enc" --quiet -i "$clip" -o "$work/$entropy.264" --frames "$frames" --qp "$qp" --intra-period "$period" \
    --entropy "$entropy" --dump-recon "$work/$entropy.yuv"
  ffmpeg -nostdin -v error -err_detect explode -xerror -i "$work/$entropy.264" -f rawvideo -pix_fmt yuv420p \
    -y "$work/dec.yuv" 2>"$work/err.txt"
  if [ -s "$work/err.txt" ] || ! cmp -s "$work/dec.yuv" "$work/$entropy.yuv"; then
    echo "$(basename "$clip") QP $qp $entropy: ffmpeg does not decode the stream to the reconstruction" >&2
    cat "$work/err.txt" >&2
    exit 1
  fi
  stat -c %s "$work/$entropy.264"
}

printf "| clip | QP | CAVLC bytes | CABAC bytes | CABAC smaller by |\n|---|---|---|---|---|\n"
for clip in "${clips[@]}"; do
  for qp in $qps; do
    v=$(code "$clip" "$qp" cavlc)
    c=$(code "$clip" "$qp" cabac)
    printf "| %s | %s | %s | %s | %s %% |\n" "$(basename "$clip" .y4m)" "$qp" "$v" "$c" \
      "$(awk "BEGIN{printf \"%.1f\", 100 * ($v - $c) / $v}")"
  done
done
