#!/usr/bin/env bash
# What a frozen broadcast client costs the live ones, through the whole
# program: pavix with the simulated receiver, two pavix-listen of which one
# is stopped (SIGSTOP), the pad calibration open, and 600 pen samples played
# at 200 a second. Prints how many samples the live listener printed within
# a second of the last one, with and without the stopped listener.
#
#   bench/devicelib/frozen_client.sh [build-dir] [reference-build-dir]
#
# build-dir holds bin/pavix, bin/pavix-listen and lib/libpavix-receiver-sim.so
# (default: ./build). A reference build (another version) is measured too.
# Without $DISPLAY the script runs itself again under xvfb-run.
set -euo pipefail

BUILD=$(realpath "${1:-build}")
REFERENCE=${2:+$(realpath "$2")}
SAMPLES=600

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension XTEST +extension DAMAGE" \
        "$0" "$BUILD" ${REFERENCE:+"$REFERENCE"}
fi
for b in "$BUILD" ${REFERENCE:+"$REFERENCE"}; do
    [[ -x "$b/bin/pavix" && -x "$b/bin/pavix-listen" && -f "$b/lib/libpavix-receiver-sim.so" ]] || {
        echo "no pavix, pavix-listen or simulator under $b" >&2
        exit 2
    }
done

# The same scratch pavix as the overlay benchmarks start.
# shellcheck source=../overlay/pavix_on_xvfb.sh
. "$(dirname "$0")/../overlay/pavix_on_xvfb.sh"

# Plays the samples through the simulator's socket, one every 5 ms.
play() {
    python3 - "$dir/run/sim.sock" "$SAMPLES" << 'EOF'
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
answers = s.makefile()
start = time.monotonic()
for i in range(int(sys.argv[2])):
    time.sleep(max(0.0, start + i * 0.005 - time.monotonic()))
    s.sendall(("pad 0x80001234 %d %d 1\n" % (1000 + i, 2000 + i)).encode())
    answers.readline()
EOF
}

# Prints the live listener's count; $2 = 1 stops a second listener first.
run() {
    local build=$1 frozen=$2 listeners=()
    start_pavix "$build"
    for n in live frozen; do
        [[ $n == frozen && $frozen == 0 ]] && continue
        "$build/bin/pavix-listen" > "$dir/$n.out" 2> "$dir/$n.err" &
        listeners+=($!)
        for _ in $(seq 100); do
            grep -q registered "$dir/$n.err" && break
            sleep 0.05
        done
    done
    [[ $frozen == 1 ]] && kill -STOP "${listeners[1]}"
    "$dir/bin/pavix" --command 32779 > /dev/null 2>&1
    sleep 1
    play
    sleep 1
    grep -c '^track' "$dir/live.out" || true
    [[ $frozen == 1 ]] && kill -CONT "${listeners[1]}"
    kill "${listeners[@]}" 2> /dev/null || true
    wait "${listeners[@]}" 2> /dev/null || true
    stop_pavix
}

for b in "$BUILD" ${REFERENCE:+"$REFERENCE"}; do
    printf '%s: live listener got %s of %s samples alone, %s beside a stopped one\n' \
        "$b" "$(run "$b" 0)" "$SAMPLES" "$(run "$b" 1)"
done
