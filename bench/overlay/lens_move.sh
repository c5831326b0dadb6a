#!/bin/bash
# The magnifier and the focus lamp dragged on a real overlay window: STEPS
# XTest moves 10 ms apart, and the CPU that pavix and the X server spent per
# move (the real path: Qt's backing store, its flush, the X server's copy).
#   bench/overlay/lens_move.sh BUILD_DIR [WxH] [STEPS]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
size=${2:-1920x1080}
steps=${3:-200}
probe=$build/bin/overlay_x_probe
if [ "${INSIDE:-}" != 1 ]; then
    INSIDE=1 exec xvfb-run -a -s "-screen 0 ${size}x24 +extension XTEST +extension DAMAGE" \
        "$0" "$@"
fi
. "$(dirname "$0")/pavix_on_xvfb.sh"
server=$(pgrep -n Xvfb)

start_pavix "$build"
echo "screen $size, $steps moves each: CPU per move (ms)"
for tool in "Y magnifier (full screen)" "U focus lamp (rectangle)"; do
    "$dir/bin/pavix" --overlay-letter "${tool%% *}" >/dev/null 2>&1
    sleep 2
    p0=$(cpu_ms "$pavix_pid") x0=$(cpu_ms "$server")
    "$probe" drag "$steps"
    sleep 0.3
    p1=$(cpu_ms "$pavix_pid") x1=$(cpu_ms "$server")
    awk -v n="$steps" -v p=$((${p1%.*} - ${p0%.*})) -v x=$((${x1%.*} - ${x0%.*})) -v t="${tool#* }" \
        'BEGIN {printf "%-26s pavix %.2f   X server %.2f\n", t, p / n, x / n}'
    "$dir/bin/pavix" --overlay-letter "${tool%% *}" >/dev/null 2>&1 # the same tool again: off
    sleep 1
done
stop_pavix
