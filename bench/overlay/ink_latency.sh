#!/bin/bash
# Ink latency beside gromit-mpx, in one run on one virtual screen: from an
# input to the first pixels of its stroke (overlay_x_probe).
#   pavix, mouse:  XTest button and motion into the overlay (red pen)
#   pavix, pen:    touch pad samples through the receiver simulator, through
#                  the pointer emulation, into the overlay
#   gromit-mpx:    the same XTest input into gromit-mpx's default red pen
#
#   bench/overlay/ink_latency.sh BUILD_DIR [WxH] [STEPS]
# (needs Xvfb and gromit-mpx: apt-get install gromit-mpx)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
size=${2:-1920x1080}
steps=${3:-300}
probe=$build/bin/overlay_x_probe
command -v gromit-mpx >/dev/null || { echo "gromit-mpx is not installed" >&2; exit 2; }
if [ "${INSIDE:-}" != 1 ]; then
    INSIDE=1 exec xvfb-run -a -s "-screen 0 ${size}x24 +extension XTEST +extension DAMAGE" \
        "$0" "$@"
fi
. "$(dirname "$0")/pavix_on_xvfb.sh"

# The probe waits for pixels under the input; the stroke stabiliser draws a
# little behind a moving pen (overlay_stabiliser_bench measures that lag),
# so it is off here and this is the path from input to screen alone.
start_pavix "$build" InkSmoothing=0
echo "screen $size, $steps steps each"
"$dir/bin/pavix" --overlay-letter W >/dev/null 2>&1 # the red pen over the screen
sleep 2
echo "pavix, mouse: $("$probe" mouse "$steps" 2>&1)"
echo "pavix, pen:   $("$probe" pen "$steps" "$dir/run/sim.sock" 0x80001234 2>&1)"
stop_pavix

gromit-mpx >/dev/null 2>&1 &
gromit=$!
sleep 2
gromit-mpx --toggle >/dev/null 2>&1
sleep 1
echo "gromit-mpx:   $("$probe" mouse "$steps" 2>&1)"
gromit-mpx --quit >/dev/null 2>&1 || kill "$gromit" 2>/dev/null || true
