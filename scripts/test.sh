#!/usr/bin/env bash
# From a fresh clone: install what is missing, check the formatting, build
# with warnings as errors, check includes against links, run every test under
# Xvfb, then build everything again with clang under ASan and UBSan and run
# every test there too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_BUILD:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/check-format.sh"
PAVIX_WERROR=ON "$top/scripts/build.sh"
# Each library includes only what it links, and each source is built once.
"$top/scripts/check-deps.sh" "$build" >/dev/null
(
    cd "$build"
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp +extension XTEST +extension DAMAGE" \
        ctest --output-on-failure -j "$(nproc)" "$@"
)
"$top/scripts/sanitize.sh"
