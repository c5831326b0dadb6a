#!/usr/bin/env bash
# Configures and builds into build/ (or $PAVIX_BUILD). With target names it
# builds only those (and what they need); without, everything. PAVIX_WERROR=ON
# makes warnings errors (the test script does).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_BUILD:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} \
    ${PAVIX_WERROR:+-DPAVIX_WERROR=$PAVIX_WERROR} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
