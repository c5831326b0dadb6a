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

# Plays the samples through the simulator's socket, one every 5 ms.
play() {
    python3 - "$WORK/run/pavix-receiver-sim" "$SAMPLES" << 'EOF'
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
answers = s.makefile()
start = time.monotonic()
for i in range(int(sys.argv[2])):
    time.sleep(max(0.0, start + i * 0.005 - time.monotonic()))
    s.sendall(("pad 0x1234 %d %d 1\n" % (1000 + i, 2000 + i)).encode())
    answers.readline()
EOF
}

# Prints the live listener's count; $2 = 1 stops a second listener first.
run() {
    local build=$1 frozen=$2
    WORK=$(mktemp -d)
    mkdir -p "$WORK"/{run,profile,ini,home,bin,rules}
    chmod 700 "$WORK/run"
    cp "$build/bin/pavix" "$WORK/bin/"
    ln -s "$build/lib" "$WORK/lib"
    printf 'pcm.!default { type null }\n' > "$WORK/home/.asoundrc"
    printf '[Misc]\nDriverInstalled=1\n' > "$WORK/ini/config.ini"
    export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/profile" \
        PAVIX_CONFIG_DIR="$WORK/ini" HOME="$WORK/home" PAVIX_UDEV_RULES_DIR="$WORK/rules"
    LD_PRELOAD="$build/lib/libpavix-receiver-sim.so" "$WORK/bin/pavix" > "$WORK/pavix.log" 2>&1 &
    local pid=$! listeners=()
    for _ in $(seq 100); do
        [[ -S "$WORK/run/pavix-receiver-sim" && -S "$WORK/run/ZUZOVE Device Driver" ]] && break
        sleep 0.1
    done
    for n in live frozen; do
        [[ $n == frozen && $frozen == 0 ]] && continue
        "$build/bin/pavix-listen" > "$WORK/$n.out" 2> "$WORK/$n.err" &
        listeners+=($!)
        for _ in $(seq 100); do
            grep -q registered "$WORK/$n.err" && break
            sleep 0.05
        done
    done
    [[ $frozen == 1 ]] && kill -STOP "${listeners[1]}"
    "$WORK/bin/pavix" --command 32779 > /dev/null 2>&1
    sleep 1
    play
    sleep 1
    grep -c '^track' "$WORK/live.out" || true
    [[ $frozen == 1 ]] && kill -CONT "${listeners[1]}"
    kill "${listeners[@]}" "$pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$WORK"
}

for b in "$BUILD" ${REFERENCE:+"$REFERENCE"}; do
    printf '%s: live listener got %s of %s samples alone, %s beside a stopped one\n' \
        "$b" "$(run "$b" 0)" "$SAMPLES" "$(run "$b" 1)"
done
