#!/usr/bin/env bash
# Installs, builds and starts pavix. Without a receiver on the USB bus the
# receiver simulator stands in, and its virtual tablet window opens beside it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_BUILD:-$top/build}
"$top/scripts/install-deps.sh"
# Only what runs: the program, its libraries and data, the simulator and the
# virtual tablet; the tests and benchmarks wait for scripts/test.sh.
"$top/scripts/build.sh" pavix pavix-listen pavix-receiver-sim pavix-tablet

if [[ -z "${DISPLAY:-}" ]]; then
    echo "run.sh: no X display (set DISPLAY, or start Xvfb)" >&2
    exit 1
fi
if command -v lsusb >/dev/null && lsusb -d 0138:0138 >/dev/null 2>&1; then
    exec "$build/bin/pavix" "$@"
fi
echo "No receiver found: starting with the receiver simulator."
export LD_PRELOAD="$build/lib/libpavix-receiver-sim.so${LD_PRELOAD:+:$LD_PRELOAD}"
"$build/bin/pavix" "$@" &
pavix_pid=$!
sleep 1
env -u LD_PRELOAD "$build/bin/pavix-tablet" &
tablet_pid=$!
# The virtual tablet goes when pavix does.
trap 'kill "$tablet_pid" 2>/dev/null || true' EXIT
wait "$pavix_pid"
