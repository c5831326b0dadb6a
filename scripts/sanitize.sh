#!/usr/bin/env bash
# Everything built once more with clang, warnings as errors, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the whole test suite
# run there; in build-asan/ (or $PAVIX_ASAN_BUILD). Extra arguments go to
# ctest. scripts/test.sh ends with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_ASAN_BUILD:-$top/build-asan}
"$top/scripts/install-deps.sh"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPAVIX_WERROR=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$(nproc)"
# Qt, fontconfig and Mesa keep caches for the life of the process: leak
# reports from them would drown ours, so leaks are not checked here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp +extension XTEST +extension DAMAGE" \
    ctest --output-on-failure -j "$(nproc)" "$@"
