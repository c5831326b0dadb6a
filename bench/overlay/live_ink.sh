#!/bin/bash
# What live ink costs, without and with a compositor (xcompmgr), on one
# virtual screen each:
#   - a moving window's frames on the screen with no overlay, under live ink
#     drawing (a stroke across it) and pointing (live_ink_probe frames);
#   - the screen's damage reports and pavix's CPU while nothing moves;
#   - pavix's and the X server's CPU per pen segment, in screen mode and in
#     live ink (overlay_x_probe mouse: XTest moves, each waited for on the
#     screen).
#   bench/overlay/live_ink.sh BUILD_DIR [WxH] [SECONDS] [STEPS]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
size=${2:-1920x1080}
seconds=${3:-5}
steps=${4:-300}
if [ "${INSIDE:-}" != 1 ]; then
    for compositor in none xcompmgr; do
        if [ "$compositor" = xcompmgr ] && ! command -v xcompmgr >/dev/null; then
            echo "xcompmgr is not installed (scripts/packages.d/compositor.txt): skipped"
            continue
        fi
        INSIDE=1 COMPOSITOR=$compositor xvfb-run -a \
            -s "-screen 0 ${size}x24 +extension XTEST +extension DAMAGE" "$0" "$@"
    done
    exit 0
fi
. "$(dirname "$0")/pavix_on_xvfb.sh"
probe=$build/bin/live_ink_probe
xprobe=$build/bin/overlay_x_probe
server=$(pgrep -n Xvfb)
compositor_pid=
if [ "$COMPOSITOR" = xcompmgr ]; then
    xcompmgr >/dev/null 2>&1 &
    compositor_pid=$!
    sleep 1
fi

# Unsteadied ink, so that each move's ink is where the pointer went (the
# stabiliser's own cost is StabiliserBench's).
start_pavix "$build" InkSmoothing=0
command() { "$dir/bin/pavix" --overlay-command "$1" >/dev/null 2>&1; }
segment_cpu() { # LABEL: CPU per pen segment of pavix and the X server
    local p0 x0 p1 x1 out
    p0=$(cpu_ms "$pavix_pid") x0=$(cpu_ms "$server")
    out=$("$xprobe" mouse "$steps" 2>&1)
    p1=$(cpu_ms "$pavix_pid") x1=$(cpu_ms "$server")
    awk -v n="$steps" -v p="$p0" -v q="$p1" -v x="$x0" -v y="$x1" -v t="$1" -v o="$out" \
        'BEGIN {printf "  %-22s CPU per segment: pavix %.3f ms, X server %.3f ms (latency %s)\n", t, (q - p) / n, (y - x) / n, o}'
}

echo "compositor: $COMPOSITOR, screen $size"
echo "  no overlay:            $("$probe" frames "$seconds")"
command 14 # live ink, drawing
command 2  # the red pen
sleep 1
"$probe" stroke # across the moving window's upper half
echo "  live ink, drawing:     $("$probe" frames "$seconds")"
command 15 # pointing
sleep 0.5
echo "  live ink, pointing:    $("$probe" frames "$seconds")"
command 15
sleep 1
p0=$(cpu_ms "$pavix_pid")
idle=$("$probe" idle "$seconds")
p1=$(cpu_ms "$pavix_pid")
awk -v a="$p0" -v b="$p1" -v s="$seconds" -v i="$idle" \
    'BEGIN {printf "  live ink, idle:        %s, pavix CPU %.1f ms/s\n", i, (b - a) / s}'
segment_cpu "live ink"
command 14 # off
sleep 1
command 2 # screen mode, the red pen
sleep 2
segment_cpu "screen mode"
command 2 # off
stop_pavix
[ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null || true
