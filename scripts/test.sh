#!/usr/bin/env bash
# From a fresh clone: install what is missing, build, run every test under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_BUILD:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
# Each library includes only what it links, and each source is built once.
"$top/scripts/check-deps.sh" "$build" >/dev/null
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp +extension XTEST +extension DAMAGE" \
    ctest --output-on-failure -j "$(nproc)" "$@"
