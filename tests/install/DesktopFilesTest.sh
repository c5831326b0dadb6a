#!/usr/bin/env bash
# The menu and autostart entries, and the AppStream data, pass their validators.
# usage: DesktopFilesTest.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
desktop-file-validate "$src/resources/desktop/pavix.desktop"
desktop-file-validate "$src/resources/desktop/pavix-autostart.desktop"
grep -qx "X-GNOME-Autostart-enabled=true" "$src/resources/desktop/pavix-autostart.desktop"
# After a removal the autostart file stays until purge: the desktop must skip it.
grep -qx "TryExec=pavix" "$src/resources/desktop/pavix-autostart.desktop"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$build/packaging/org.pavix.Pavix.metainfo.xml" ||
        appstreamcli validate --no-net "$build/packaging/org.pavix.Pavix.metainfo.xml"
fi
