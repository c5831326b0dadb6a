#!/usr/bin/env bash
# A second build of everything with clang, warnings as errors: catches what
# g++ lets through. Into build-clang/ (or $PAVIX_CLANG_BUILD).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_CLANG_BUILD:-$top/build-clang}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" \
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} -DPAVIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
