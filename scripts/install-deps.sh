#!/usr/bin/env bash
# Installs every Debian package Pavix needs; does nothing when all are there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t wanted < <(cat "$here/packages.txt" "$here"/packages.d/*.txt 2>/dev/null |
    sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# The desktop end-to-end tests run their compositors as an ordinary user,
# which a bare machine or container may lack.
make_test_user() {
    getent passwd | awk -F: '$3 >= 1000 && $3 < 60000 { found = 1 } END { exit !found }' && return
    [[ $(id -u) -eq 0 ]] || return 0
    echo "Adding the user pavix-e2e for the desktop tests"
    useradd --create-home --shell /usr/sbin/nologin pavix-e2e
}
if [[ ${#missing[@]} -eq 0 ]]; then
    make_test_user
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
make_test_user
