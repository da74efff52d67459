#!/usr/bin/env bash
# Encodes each clip with zorvan-enc twice at the same fixed QP, with CAVLC and with CABAC, checks that ffmpeg
# (strict error checks) decodes both streams to exactly --dump-recon, and prints the two sizes and how much smaller
# the CABAC stream is. The pictures are the same either way (the entropy coder changes only the bits), so the
# size ratio is the whole comparison.
#
#   bench/cabac_vs_cavlc.sh [-b BUILD_DIR] [-f FRAMES] [-q "QP..."] [-p INTRA_PERIOD] [-l LAYERS [-s]] [CLIP.y4m...]
#
# With -l (zorvan-enc's --layers, e.g. 320x180,640x360,1280x720; -s adds --simulcast) each spatial layer gets a row
# of its own from the per-layer sizes zorvan-enc reports; every layer is then taken out with zorvan-extract and
# checked against its reconstruction.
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
layers=""
simulcast=""
while getopts "b:f:q:p:l:s" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    q) qps=$OPTARG ;;
    p) period=$OPTARG ;;
    l) layers=$OPTARG ;;
    s) simulcast=--simulcast ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-f FRAMES] [-q \"QP...\"] [-p INTRA_PERIOD] [-l LAYERS [-s]] [CLIP.y4m...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
enc="$build/tools/zorvan-enc"
[ -x "$enc" ] || { echo "no zorvan-enc in $build/tools: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
extract="$build/tools/zorvan-extract"
if [ -n "$layers" ] && [ ! -x "$extract" ]; then
  echo "no zorvan-extract in $build/tools: build first" >&2
  exit 1
fi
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

# code_layers CLIP QP ENTROPY: encodes the layers, checks each layer's plain stream in ffmpeg against its
# reconstruction, prints each layer's slice bytes, one line per layer.
code_layers() {
  local clip=$1 qp=$2 entropy=$3 n d
  "$enc" -i "$clip" -o "$work/$entropy.264" --frames "$frames" --qp "$qp" --intra-period "$period" \
    --entropy "$entropy" --layers "$layers" $simulcast --dump-recon "$work/$entropy-%d.yuv" 2>"$work/enc.txt"
  n=$(tr ',' '\n' <<<"$layers" | wc -l)
  for ((d = 0; d < n; d++)); do
    if ! "$extract" -i "$work/$entropy.264" --layer "$d" -o "$work/layer.264" 2>"$work/err.txt"; then
      cat "$work/err.txt" >&2
      exit 1
    fi
    ffmpeg -nostdin -v error -err_detect explode -xerror -i "$work/layer.264" -f rawvideo -pix_fmt yuv420p \
      -y "$work/dec.yuv" 2>"$work/err.txt"
    if [ -s "$work/err.txt" ] || ! cmp -s "$work/dec.yuv" "$work/$entropy-$d.yuv"; then
      echo "$(basename "$clip") QP $qp $entropy layer $d: ffmpeg does not decode the layer to its reconstruction" >&2
      cat "$work/err.txt" >&2
      exit 1
    fi
  done
  sed -n 's/^zorvan-enc: layer \([0-9]*\) \([0-9x]*\): \([0-9]*\) bytes of slices.*/\1 \2 \3/p' "$work/enc.txt"
}

if [ -n "$layers" ]; then
  printf "| clip | QP | layer | CAVLC bytes | CABAC bytes | CABAC smaller by |\n|---|---|---|---|---|---|\n"
  for clip in "${clips[@]}"; do
    for qp in $qps; do
      mapfile -t v < <(code_layers "$clip" "$qp" cavlc)
      mapfile -t c < <(code_layers "$clip" "$qp" cabac)
      # A failed layer check ends its subshell early: fewer rows than layers.
      n=$(tr ',' '\n' <<<"$layers" | wc -l)
      [ "${#v[@]}" -eq "$n" ] && [ "${#c[@]}" -eq "$n" ] || exit 1
      for i in "${!v[@]}"; do
        read -r d size vb <<<"${v[$i]}"
        read -r _ _ cb <<<"${c[$i]}"
        printf "| %s | %s | %s %s | %s | %s | %s %% |\n" "$(basename "$clip" .y4m)" "$qp" "$d" "$size" "$vb" "$cb" \
          "$(awk "BEGIN{printf \"%.1f\", 100 * ($vb - $cb) / $vb}")"
      done
    done
  done
  exit 0
fi

printf "| clip | QP | CAVLC bytes | CABAC bytes | CABAC smaller by |\n|---|---|---|---|---|\n"
for clip in "${clips[@]}"; do
  for qp in $qps; do
    v=$(code "$clip" "$qp" cavlc)
    c=$(code "$clip" "$qp" cabac)
    printf "| %s | %s | %s | %s | %s %% |\n" "$(basename "$clip" .y4m)" "$qp" "$v" "$c" \
      "$(awk "BEGIN{printf \"%.1f\", 100 * ($v - $c) / $v}")"
  done
done
