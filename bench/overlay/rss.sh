#!/bin/bash
# Resident memory of a real pavix on a virtual screen: after start (tool bar
# up), with the overlay shown, and after the overlay is turned off again.
# Each build folder given is measured RUNS times in turn, so builds share the
# machine's conditions; the median of each column is printed per build.
#
#   bench/overlay/rss.sh [-s WxH] [-n RUNS] BUILD_DIR [BUILD_DIR ...]
#
# BUILD_DIR may be relative; it is made absolute before use.
#
# Needs xvfb-run. pavix runs from a scratch folder with the receiver
# simulator, as the end-to-end tests start it.
set -euo pipefail

size=3840x2160
runs=3
inside=
if [ "${1:-}" = "--inside" ]; then
    inside=$2
fi
[ -n "$inside" ] || while getopts "s:n:" opt; do
    case $opt in
    s) size=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-s WxH] [-n RUNS] BUILD_DIR..." >&2; exit 2; }
# The scratch folder links to the build's lib/, so the path must be absolute.
[ -n "$inside" ] || {
    dirs=()
    for b in "$@"; do dirs+=("$(cd "$b" && pwd)"); done
    set -- "${dirs[@]}"
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# One measurement; prints "start shown off" in kB. Runs inside the X server.
measure_one() {
    local build=$1 dir pid
    dir=$(mktemp -d)
    mkdir -p "$dir"/{run,profile,ini,home,rules,bin}
    chmod 700 "$dir/run"
    cp "$build/bin/pavix" "$dir/bin/pavix"
    ln -s "$build/lib" "$dir/lib"
    printf 'pcm.!default { type null }\n' >"$dir/home/.asoundrc"
    printf '[Misc]\nDriverInstalled=1\n' >"$dir/ini/config.ini"
    export XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/profile PAVIX_CONFIG_DIR=$dir/ini \
        HOME=$dir/home PAVIX_SIM_LOG=$dir/sim.log PAVIX_UDEV_RULES_DIR=$dir/rules
    LD_PRELOAD=$build/lib/libpavix-receiver-sim.so "$dir/bin/pavix" >/dev/null 2>&1 &
    pid=$!
    # Up once the simulator's receiver has been written to.
    for _ in $(seq 150); do
        grep -q ' write ' "$dir/sim.log" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2
    local start shown off
    start=$(rss_kb "$pid")
    "$dir/bin/pavix" --command 32786 >/dev/null 2>&1 # show the overlay
    sleep 3
    shown=$(rss_kb "$pid")
    # Command 32786 turned it on with the colour pencil; choosing that tool
    # again turns it off. (A tablet key would need a calibrated pad, which the
    # scratch profile has not, so it would be ignored.)
    "$dir/bin/pavix" --overlay-letter R >/dev/null 2>&1
    sleep 3
    off=$(rss_kb "$pid")
    "$dir/bin/pavix" --command 40002 >/dev/null 2>&1 || true # exit
    sleep 1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$dir"
    echo "$start $shown $off"
}

if [ -n "$inside" ]; then
    measure_one "$inside"
    exit 0
fi

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

declare -A results
for ((i = 0; i < runs; ++i)); do
    for build in "$@"; do
        line=$(xvfb-run -a -s "-screen 0 ${size}x24 +extension XTEST +extension DAMAGE" \
            "$0" --inside "$build")
        results[$build]+="$line"$'\n'
    done
done

echo "resident memory at $size, median of $runs (MB): start / overlay shown / overlay off"
for build in "$@"; do
    cols=()
    for c in 1 2 3; do
        kb=$(printf '%s' "${results[$build]}" | awk -v c=$c 'NF {print $c}' | median)
        cols+=("$(awk -v k="$kb" 'BEGIN {printf "%.1f", k / 1024}')")
    done
    echo "$build: ${cols[0]} / ${cols[1]} / ${cols[2]}"
done
