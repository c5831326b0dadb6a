#!/bin/bash
# Ink latency beside gromit-mpx, in one run on one virtual screen: from an
# input to the first pixels of its stroke (ink_latency_probe).
#   pavix, pen:    touch pad samples through the receiver simulator, through
#                  the pointer emulation, into the overlay
#   pavix, mouse:  XTest button and motion into the overlay (red pen)
#   gromit-mpx:    the same XTest input into gromit-mpx's default red pen
#
#   bench/overlay/ink_latency.sh BUILD_DIR [WxH] [STEPS]
# (needs Xvfb and gromit-mpx: apt-get install gromit-mpx)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
size=${2:-1920x1080}
steps=${3:-300}
probe=$build/bin/ink_latency_probe
command -v gromit-mpx >/dev/null || { echo "gromit-mpx is not installed" >&2; exit 2; }

if [ "${INSIDE:-}" != 1 ]; then
    INSIDE=1 exec xvfb-run -a -s "-screen 0 ${size}x24 +extension XTEST +extension DAMAGE" \
        "$0" "$@"
fi

dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
pid=
mkdir -p "$dir"/{run,profile,ini,home,rules,bin}
chmod 700 "$dir/run"
cp "$build/bin/pavix" "$dir/bin/pavix"
ln -s "$build/lib" "$dir/lib"
printf 'pcm.!default { type null }\n' >"$dir/home/.asoundrc"
# A touch pad calibration for device 0x80001234 over the whole pad range.
{
    printf '[Misc]\nDriverInstalled=1\n[Setting]\nTouchPadConfiged=1\nTouchPadID=80001234\n'
    printf '[TouchPadCfg_80001234]\n'
    printf 'TouchPadX0=1000\nTouchPadY0=1000\nTouchPadX1=9000\nTouchPadY1=7000\n'
    printf 'TouchPadX2=1024\nTouchPadY2=7000\nTouchPadX3=1024\nTouchPadY3=1000\n'
} >"$dir/ini/config.ini"
export XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/profile PAVIX_CONFIG_DIR=$dir/ini \
    HOME=$dir/home PAVIX_SIM_LOG=$dir/sim.log PAVIX_UDEV_RULES_DIR=$dir/rules \
    PAVIX_SIM_SOCKET=$dir/run/sim.sock
LD_PRELOAD=$build/lib/libpavix-receiver-sim.so "$dir/bin/pavix" >"$dir/pavix.log" 2>&1 &
pid=$!
for _ in $(seq 150); do
    [ -S "$dir/run/sim.sock" ] && grep -q ' write ' "$dir/sim.log" 2>/dev/null && break
    sleep 0.1
done
sleep 2
echo "screen $size, $steps steps each"
"$dir/bin/pavix" --overlay-letter W >/dev/null 2>&1 # the red pen over the screen
sleep 2
echo "pavix, mouse: $("$probe" mouse "$steps")"
echo "pavix, pen:   $("$probe" pen "$steps" "$dir/run/sim.sock" 0x80001234)"
"$dir/bin/pavix" --command 40002 >/dev/null 2>&1 || true
sleep 1
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=

gromit-mpx >"$dir/gromit.log" 2>&1 &
pid=$!
sleep 2
gromit-mpx --toggle >/dev/null 2>&1
sleep 1
echo "gromit-mpx:   $("$probe" mouse "$steps")"
gromit-mpx --quit >/dev/null 2>&1 || true
