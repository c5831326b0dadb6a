#!/bin/bash
# Two builds of pavix side by side in one run: start to tool bar mapped
# (shell_start_bench, each beside a bare Qt window), `pavix --version`, and
# `pavix --command` handed to a running copy, with the shared objects each
# has loaded.
#   bench/shell/start_compare.sh BEFORE_BUILD AFTER_BUILD [RUNS]
# The start benchmark program comes from AFTER_BUILD. Needs xvfb-run.
set -eu
if [ -z "${INSIDE:-}" ]; then
    INSIDE=1 exec xvfb-run -a -s "-screen 0 1920x1080x24 +extension XTEST +extension DAMAGE" \
        "$0" "$@"
fi
before=$(realpath "$1")
after=$(realpath "$2")
runs=${3:-20}
. "$(dirname "$0")/../overlay/pavix_on_xvfb.sh"

left_ctrl=32861 # a switch: toggled an even number of times

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# Wall time of one run, in milliseconds.
time_ms() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f\n", (b - a) * 1000}'
}

# Shared objects a run of pavix --version loads.
version_objects() {
    LD_DEBUG=files "$dir/bin/pavix" --version 2>&1 >/dev/null | grep -c 'calling init:'
}

declare -A result
for which in before after; do
    build=${!which}
    start_pavix "$build"
    result[$which,version]=$(for _ in $(seq "$runs"); do time_ms "$dir/bin/pavix" --version; done | median)
    result[$which,command]=$(for _ in $(seq $((runs / 2 * 2))); do
        time_ms "$dir/bin/pavix" --command "$left_ctrl"
    done | median)
    result[$which,version_objects]=$(version_objects)
    result[$which,started_objects]=$(grep -o '/[^ ]*\.so[^ /]*$' "/proc/$pavix_pid/maps" | sort -u | wc -l)
    stop_pavix
    out=$(PAVIX_BUILD_DIR=$build "$after/bin/shell_start_bench" --runs "$runs")
    result[$which,start]=$(awk '$1 == "pavix" {print $3}' <<<"$out")
    result[$which,bare]=$(awk '$1 == "bare_qt_window" {print $3}' <<<"$out")
done

printf '\n%-38s %10s %10s\n' "medians of $runs runs" before after
row() { printf '%-38s %10s %10s\n' "$1" "${result[before,$2]}" "${result[after,$2]}"; }
row "start to tool bar mapped (ms)" start
row "bare Qt window, same way (ms)" bare
printf '%-38s %10s %10s\n' "ratio to the bare window" \
    "$(awk -v a="${result[before,start]}" -v b="${result[before,bare]}" 'BEGIN {printf "%.2f", a / b}')" \
    "$(awk -v a="${result[after,start]}" -v b="${result[after,bare]}" 'BEGIN {printf "%.2f", a / b}')"
row "pavix --version (ms)" version
row "pavix --command to a running copy (ms)" command
row "objects loaded by --version" version_objects
row "objects mapped once started" started_objects
