#!/usr/bin/env bash
# A pen sample's pointer move against a real kernel's uinput: boots Debian's
# kernel in a VM (KVM where /dev/kvm is usable) and times the injector there,
# beside the same bytes written to /dev/null in the same run.
#
#   bench/platform/uinput_vm_bench.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target uinput_kernel_probe >/dev/null
exec "$top/tests/platform/uinput-vm/uinput-vm.sh" "$build/bin/uinput_kernel_probe" \
    "$build/uinput-vm" --bench
