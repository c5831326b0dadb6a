#!/bin/bash
# Picture quality of the recorder beside `ffmpeg -f x11grab` with the same
# encoder settings: a detailed still picture on the root window, one
# recording by each, and the PSNR of each one's first picture against a
# screenshot (RGB, and luma alone). Run it under an X server of the size to
# measure, for example:
#   xvfb-run -a -s "-screen 0 1920x1080x24 +extension XTEST +extension DAMAGE" \
#       bench/medialib/quality_vs_ffmpeg.sh BUILD_DIR [CODE]
# CODE is H264 (default) or MJPG.
set -u
BUILD=${1:?build folder}
CODE=${2:-H264}
BENCH="$BUILD/bin/record_bench"
OUT=$(mktemp -d)
trap 'kill $SHOW 2>/dev/null; rm -rf "$OUT"' EXIT
SIZE=$(xdpyinfo | awk '/dimensions:/ {print $2}')

case $CODE in
H264) FFARGS="-c:v libx264 -preset ultrafast -tune zerolatency -crf 23.1 -pix_fmt yuv420p" ;;
MJPG) FFARGS="-c:v mjpeg -q:v 11 -pix_fmt yuvj420p" ;;
*) echo "CODE is H264 or MJPG" >&2; exit 2 ;;
esac

# Small text, thin lines, gradients and a photograph-like fractal.
convert -seed 3 -size "$SIZE" plasma:fractal \
    \( -size "$SIZE" xc:none -fill black -pointsize 13 \
       -annotate +20+40 "$(seq -s ' ' 1 400 | fold -w 220 | head -n 60)" \) \
    -composite -stroke navy -draw "line 0,0 ${SIZE%x*},${SIZE#*x}" "$OUT/picture.png"
display -geometry +0+0 -backdrop "$OUT/picture.png" &
SHOW=$!
sleep 2
ffmpeg -v error -y -f x11grab -video_size "$SIZE" -draw_mouse 0 -i "$DISPLAY" -frames:v 1 \
    "$OUT/screen.png"

"$BENCH" record "$CODE" 2 30 "$OUT/ours.avi" >/dev/null 2>&1
ffmpeg -v error -y -f x11grab -framerate 30 -video_size "$SIZE" -draw_mouse 0 -i "$DISPLAY" \
    -t 2 $FFARGS -threads 2 "$OUT/ff.avi"

psnr() { # file format -> average PSNR of its first picture
    ffmpeg -v info -i "$1" -i "$OUT/screen.png" -lavfi \
        "[0:v]select=eq(n\,0),format=$2[a];[1:v]format=$2[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
psnr_y() {
    ffmpeg -v info -i "$1" -i "$OUT/screen.png" -lavfi \
        "[0:v]select=eq(n\,0),format=yuv444p[a];[1:v]format=yuv444p[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
echo "screen $SIZE, $CODE, first picture against a screenshot"
echo "pavix   RGB $(psnr "$OUT/ours.avi" rgb24) dB   Y $(psnr_y "$OUT/ours.avi") dB"
echo "ffmpeg  RGB $(psnr "$OUT/ff.avi" rgb24) dB   Y $(psnr_y "$OUT/ff.avi") dB"
