#!/bin/bash
# The recorder beside `ffmpeg -f x11grab` on a screen where every pixel
# changes each frame, same encoder settings and thread count, median of RUNS.
# Run it under an X server of the size to measure, for example:
#   xvfb-run -a -s "-screen 0 1920x1080x24 +extension XTEST +extension DAMAGE" \
#       bench/medialib/record_vs_ffmpeg.sh BUILD_DIR [SECONDS] [FPS] [RUNS]
# and "-screen 0 3840x2160x24" for 4K. CODES="H264" measures one compressor
# only (default: H264 MJPG). Besides fps and CPU % it prints the CPU time each
# kept frame cost, which a machine busy with other work disturbs less.
# BEFORE=OTHER_BUILD_DIR records with that build too, in turn with this one,
# so a change is measured before and after under the same load.
# SCREEN=scroll shows a detailed picture moving a few pixels each frame
# instead of noise: every pixel still changes, but the encoder can follow it.
set -u
BUILD=${1:?build folder}
SECONDS_EACH=${2:-8}
FPS=${3:-30}
RUNS=${4:-3}
CODES=${CODES:-H264 MJPG}
BEFORE=${BEFORE:-}
SCREEN=${SCREEN:-noise}
BENCH="$BUILD/bin/record_bench"
OUT=$(mktemp -d)
trap 'kill $NOISE 2>/dev/null; rm -rf "$OUT"' EXIT
SIZE=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}')
[ -n "$SIZE" ] || SIZE=$(python3 -c 'import os;print(os.environ.get("SIZE","1920x1080"))')

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
frames_in() { ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$1" | awk '$1 > 0' | wc -l; }

# ffmpeg with the same encoder settings as the recorder's: H.264 at its
# quality 7000 (CRF 23.1), Motion JPEG at quantiser 11, two encoder threads.
ffmpeg_args() {
    case $1 in
    H264) echo "-c:v libx264 -preset ultrafast -tune zerolatency -crf 23.1 -pix_fmt yuv420p -threads 2" ;;
    MJPG) echo "-c:v mjpeg -q:v 11 -pix_fmt yuvj420p -threads 2" ;;
    esac
}

run_ffmpeg() { # code -> "fps cpu%"
    local file="$OUT/ff.avi" t
    rm -f "$file"
    t=$( { /usr/bin/time -f "%e %U %S" ffmpeg -v error -y -f x11grab -framerate "$FPS" \
        -video_size "$SIZE" -draw_mouse 0 -i "$DISPLAY" -t "$SECONDS_EACH" $(ffmpeg_args "$1") \
        -fps_mode passthrough "$file" >/dev/null; } 2>&1 | tail -1)
    local n; n=$(frames_in "$file")
    echo "$t" | awk -v n="$n" -v s="$SECONDS_EACH" '{printf "%.2f %.1f\n", n / s, 100 * ($2 + $3) / $1}'
}

run_ours() { # code [record_bench] -> "fps cpu%"
    local file="$OUT/ours.avi"
    rm -rf "$file" "$file.d"
    "${2:-$BENCH}" record "$1" "$SECONDS_EACH" "$FPS" "$file" 2>/dev/null |
        awk '{sub("%", "", $6); print $4, $6}'
}

echo "screen $SIZE of $SCREEN, ${SECONDS_EACH}s a run, $FPS fps asked, median of $RUNS"
"$BENCH" noise 0 "$SCREEN" >/dev/null 2>&1 &
NOISE=$!
sleep 1
# CPU milliseconds a kept frame cost, from "fps cpu%".
per_frame() { awk '{printf "%.1f\n", ($1 > 0) ? 10 * $2 / $1 : 0}'; }

for code in $CODES; do
    : >"$OUT/o" && : >"$OUT/f" && : >"$OUT/b"
    for _ in $(seq "$RUNS"); do
        run_ours "$code" >>"$OUT/o"
        run_ffmpeg "$code" >>"$OUT/f"
        [ -z "$BEFORE" ] || run_ours "$code" "$BEFORE/bin/record_bench" >>"$OUT/b"
    done
    ofps=$(cut -d' ' -f1 "$OUT/o" | median); ocpu=$(cut -d' ' -f2 "$OUT/o" | median)
    ffps=$(cut -d' ' -f1 "$OUT/f" | median); fcpu=$(cut -d' ' -f2 "$OUT/f" | median)
    oms=$(per_frame <"$OUT/o" | median); fms=$(per_frame <"$OUT/f" | median)
    echo "$code  pavix $ofps fps ($ocpu% cpu, $oms ms a frame)   ffmpeg $ffps fps ($fcpu% cpu, $fms ms a frame)   ratio $(awk -v a="$ofps" -v b="$ffps" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')x"
    echo "      runs pavix: $(tr '\n' ';' <"$OUT/o")  ffmpeg: $(tr '\n' ';' <"$OUT/f")"
    [ -z "$BEFORE" ] ||
        echo "      before: $(cut -d' ' -f1 "$OUT/b" | median) fps ($(cut -d' ' -f2 "$OUT/b" | median)% cpu, $(per_frame <"$OUT/b" | median) ms a frame)   runs: $(tr '\n' ';' <"$OUT/b")"
done
kill $NOISE 2>/dev/null
wait $NOISE 2>/dev/null
sleep 1

# A still screen: no damage, so nothing is read or encoded.
: >"$OUT/o"
for _ in $(seq "$RUNS"); do run_ours H264 >>"$OUT/o"; done
echo "still screen H264  pavix $(cut -d' ' -f2 "$OUT/o" | median)% cpu (runs: $(tr '\n' ';' <"$OUT/o"))"
