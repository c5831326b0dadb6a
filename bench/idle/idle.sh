#!/usr/bin/env bash
# How much an idle pavix costs: processor time and wake-ups of the whole
# process over a window, with the simulated receiver attached (no touch
# frame) and with it unplugged, beside an idle gromit-mpx when one is
# installed. Each figure is the median of several runs.
#
#   bench/idle/idle.sh [build-dir] [seconds] [runs] [reference-build-dir]
#
# build-dir holds bin/pavix and lib/libpavix-receiver-sim.so (default:
# ./build); seconds defaults to 60, runs to 3. A reference build (another
# version of pavix) is measured in the same run, interleaved. Without
# $DISPLAY the script runs itself again under xvfb-run.
set -euo pipefail

BUILD=$(realpath "${1:-build}")
SECONDS_PER_RUN=${2:-60}
RUNS=${3:-3}
REFERENCE=${4:+$(realpath "$4")}
SETTLE=5 # start-up work (splash, the first three seconds of fast board requests) is not idling

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension XTEST +extension DAMAGE" \
        "$0" "$BUILD" "$SECONDS_PER_RUN" "$RUNS" ${REFERENCE:+"$REFERENCE"}
fi
for b in "$BUILD" ${REFERENCE:+"$REFERENCE"}; do
    [[ -x "$b/bin/pavix" && -f "$b/lib/libpavix-receiver-sim.so" ]] || {
        echo "no pavix or simulator under $b" >&2
        exit 2
    }
done

# Processor nanoseconds and context switches (voluntary + forced) summed
# over the threads of pid that live through the whole window: Qt's pooled
# threads end when idle, and a sum over whoever is left would then shrink.
sample() {
    local pid=$1 t
    for t in /proc/"$pid"/task/*; do
        read -r run _ < "$t/schedstat" || continue
        echo "${t##*/} $run $(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status")"
    done
}

# Per-thread wake-ups over the window, for the report's breakdown.
threads() {
    local pid=$1 t
    for t in /proc/"$pid"/task/*; do
        printf '%s %s %s\n' "${t##*/}" \
            "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status")" "$(cat "$t/comm")"
    done
}

# Prints "cpu-percent wakeups-per-second" of pid over the window.
measure() {
    local pid=$1 before after t0 t1
    sleep "$SETTLE"
    threads "$pid" > "$WORK/threads.before"
    sample "$pid" > "$WORK/sample.before"
    t0=$(date +%s%N)
    sleep "$SECONDS_PER_RUN"
    sample "$pid" > "$WORK/sample.after"
    t1=$(date +%s%N)
    threads "$pid" > "$WORK/threads.after"
    awk -v t0="$t0" -v t1="$t1" 'NR == FNR { c[$1] = $2; w[$1] = $3; next }
        ($1 in c) { cpu += $2 - c[$1]; wake += $3 - w[$1] }
        END { printf "%.3f %.1f\n", 100 * cpu / (t1 - t0), wake / ((t1 - t0) / 1e9) }' \
        "$WORK/sample.before" "$WORK/sample.after"
}

sim() { # one line to the receiver simulator's socket
    python3 - "$WORK/run/pavix-receiver-sim" "$1" << 'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
print(s.makefile().readline().strip())
EOF
}

run_pavix() { # $1: build, $2: attached | unplugged
    local build=$1
    shift
    WORK=$(mktemp -d)
    mkdir -p "$WORK"/{run,profile,ini,home,bin,rules}
    chmod 700 "$WORK/run"
    cp "$build/bin/pavix" "$WORK/bin/"
    ln -s "$build/lib" "$WORK/lib"
    printf 'pcm.!default { type null }\n' > "$WORK/home/.asoundrc"
    printf '[Misc]\nDriverInstalled=1\n' > "$WORK/ini/config.ini"
    XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/profile" PAVIX_CONFIG_DIR="$WORK/ini" \
        HOME="$WORK/home" PAVIX_UDEV_RULES_DIR="$WORK/rules" \
        LD_PRELOAD="$build/lib/libpavix-receiver-sim.so" "$WORK/bin/pavix" \
        > "$WORK/out.log" 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
        [[ -S "$WORK/run/pavix-receiver-sim" && -S "$WORK/run/ZUZOVE Device Driver" ]] && break
        sleep 0.1
    done
    if [[ $1 == unplugged ]]; then
        sim unplug > /dev/null
    fi
    measure "$pid"
    # Threads by id; those that came or went inside the window are left out.
    awk -v secs="$SECONDS_PER_RUN" 'NR == FNR { b[$1] = $2; next }
        ($1 in b) { n = $2 - b[$1]; $1 = $2 = ""; printf "    %-20s %6.1f/s\n", substr($0, 3), n / secs }' \
        "$WORK/threads.before" "$WORK/threads.after" >&2
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    rm -rf "$WORK"
}

run_gromit() {
    WORK=$(mktemp -d)
    HOME="$WORK" gromit-mpx > /dev/null 2>&1 &
    local pid=$!
    measure "$pid"
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    rm -rf "$WORK"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() { # $1 name, then runs of "cpu wakeups"
    local name=$1
    shift
    local cpu wake
    cpu=$(printf '%s\n' "$@" | awk '{print $1}' | median)
    wake=$(printf '%s\n' "$@" | awk '{print $2}' | median)
    printf '%-28s %8s %% of a core %8s wake-ups/s   (runs: %s)\n' \
        "$name" "$cpu" "$wake" "$(printf '%s; ' "$@")"
}

BREAKDOWN=$(mktemp)
trap 'rm -f "$BREAKDOWN"*' EXIT
declare -a attached=() unplugged=() gromit=() refAttached=() refUnplugged=()
for i in $(seq "$RUNS"); do
    attached+=("$(run_pavix "$BUILD" attached 2> "$BREAKDOWN.attached")")
    unplugged+=("$(run_pavix "$BUILD" unplugged 2> "$BREAKDOWN.unplugged")")
    if [[ -n "$REFERENCE" ]]; then
        refAttached+=("$(run_pavix "$REFERENCE" attached 2> /dev/null)")
        refUnplugged+=("$(run_pavix "$REFERENCE" unplugged 2> /dev/null)")
    fi
    if command -v gromit-mpx > /dev/null; then
        gromit+=("$(run_gromit)")
    fi
done

echo "idle over ${SECONDS_PER_RUN} s, median of ${RUNS}:"
report "pavix, receiver attached" "${attached[@]}"
report "pavix, receiver unplugged" "${unplugged[@]}"
if [[ -n "$REFERENCE" ]]; then
    report "reference, attached" "${refAttached[@]}"
    report "reference, unplugged" "${refUnplugged[@]}"
fi
if ((${#gromit[@]})); then
    report "gromit-mpx" "${gromit[@]}"
else
    echo "gromit-mpx                   not installed"
fi
echo "wake-ups per thread, last run attached:"
cat "$BREAKDOWN.attached"
echo "wake-ups per thread, last run unplugged:"
cat "$BREAKDOWN.unplugged"
