#!/bin/bash
# Sound and picture together: records flash_click's flashing screen and its
# clicks (the computer's sound) and prints the offset between each flash and
# its click, at the start and at the end of the recording.
#   bench/medialib/av_sync.sh BUILD_DIR [SECONDS] [MAX_MS] [FPS] [avi|mp4]
# Everything runs on its own: an X server on a display number it picks
# itself, a PulseAudio with a null sink in a private runtime folder. With
# MAX_MS the exit status is 1 when the first or last offset exceeds it; 77
# when this machine cannot run the X or the sound server.
set -u
BUILD=${1:?build folder}
SECS=${2:-600}
MAX_MS=${3:-}
FPS=${4:-100}
FORMAT=${5:-avi}
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb pulseaudio parec ffmpeg ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
for program in flash_click record_bench; do
    [ -x "$BUILD/bin/$program" ] || { echo "skipped: $BUILD/bin/$program is not built"; exit 77; }
done
RUN=$(mktemp -d)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$RUN"
}
trap cleanup EXIT

# The X server: -displayfd names a display number nobody uses.
Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp +extension DAMAGE 3>"$RUN/display" \
    2>"$RUN/xvfb.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$RUN/display" ] && break; sleep 0.05; done
[ -s "$RUN/display" ] || { echo "skipped: Xvfb does not start"; exit 77; }
export DISPLAY=":$(head -1 "$RUN/display")"

# The sound server, reachable only through its socket in the private folder.
cat >"$RUN/server.pa" <<PA
load-module module-native-protocol-unix socket=$RUN/native auth-anonymous=1
load-module module-null-sink sink_name=speakers
set-default-sink speakers
PA
HOME=$RUN XDG_RUNTIME_DIR=$RUN XDG_CONFIG_HOME=$RUN pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --log-level=error -F "$RUN/server.pa" &
PIDS+=($!)
export PULSE_SERVER="unix:$RUN/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "skipped: pulseaudio does not start"; exit 77; }
# An idle null sink renders seconds in one block; a low-latency reader keeps
# it in small steps, as a real output runs.
parec --latency-msec=20 --device=speakers.monitor >/dev/null &
PIDS+=($!)

"$BUILD/bin/flash_click" "$((SECS + 10))" >"$RUN/flash.log" 2>&1 &
PIDS+=($!)
sleep 2
if ! "$BUILD/bin/record_bench" record MJPG "$SECS" "$FPS" "$RUN/sync.$FORMAT" computer-sound \
    >"$RUN/record.log" 2>&1; then
    cat "$RUN/record.log" "$RUN/flash.log"
    exit 1
fi
echo "$SECS s at $FPS fps: $(head -1 "$RUN/record.log")"
python3 "$HERE/av_offsets.py" "$RUN/sync.$FORMAT" $MAX_MS
