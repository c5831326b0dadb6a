#!/usr/bin/env bash
# Builds the Debian package into build/ (or $PAVIX_BUILD) and checks it with
# lintian; prints the package's path. Needs the packages in packages.d/package.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAVIX_BUILD:-$top/build}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
# Only what the package holds: the programs, their libraries and their data.
cmake --build "$build" -j "$(nproc)" --target pavix pavix-listen pavix_install_data
rm -f "$build"/pavix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pavix_*.deb)
echo "Built $deb"
dpkg-deb --info "$deb" | sed -n '/Depends:/p'
# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no errors"
