#!/usr/bin/env bash
# Boots Debian's kernel under qemu with a busybox initramfs around the uinput
# probe, and reports what the probe said. The kernel comes from the package
# registry (downloaded, never installed) and is kept in the cache folder.
#
#   uinput-vm.sh PROBE CACHE_DIR [--bench]
#
# Exit status: 0 the probe passed, 1 it failed or gave no answer, 77 the VM
# cannot be made here (the reason is printed).
# PAVIX_VM_ACCEL=tcg forces software emulation.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
probe=${1:?probe program}
cache=${2:?cache folder}
mode=${3:-}

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}

for tool in qemu-system-x86_64 busybox cpio apt-get apt-cache dpkg-deb timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/packages.d/uinput-vm.txt)"
done
[[ -x $probe ]] || fail "no probe at $probe"
mkdir -p "$cache"

# Copies a program and every shared library ldd finds for it into the root,
# each library at its own path so the loader's default search finds it; one
# of the build tree (libtessaro.so) also under /lib, where the program's
# RUNPATH $ORIGIN/../lib points from the root.
add_program() {
    local from=$1 to=$2 root=$3 lib
    install -D -m 755 "$from" "$root/$to"
    while read -r lib; do
        [[ -e $root$lib ]] || install -D -m 755 "$(readlink -f "$lib")" "$root$lib"
        case $lib in
        /lib/* | /usr/* | /lib64/*) ;;
        *) install -D -m 755 "$(readlink -f "$lib")" "$root/lib/${lib##*/}" ;;
        esac
    done < <(ldd "$from" 2>/dev/null | grep -o '/[^ ]*' || true)
    if ldd "$from" 2>/dev/null | grep -F 'not found' >/dev/null; then
        echo "a library of $from is missing:" >&2
        ldd "$from" >&2
        return 1
    fi
}

# Unpacks the kernel and its input modules once; the .deb is not kept.
fetch_kernel() {
    local dir=$cache/kernel
    [[ -s $dir/vmlinuz ]] && return 0
    local package
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
    [[ -n $package ]] || skip "linux-image-amd64 is not in the package lists (apt-get update)"
    local tmp
    tmp=$(mktemp -d "$cache/kernel.XXXXXX")
    if ! (cd "$tmp" && apt-get download "$package") >"$tmp/download.log" 2>&1; then
        cat "$tmp/download.log"
        rm -rf "$tmp"
        skip "cannot download $package from the package registry"
    fi
    mkdir -p "$tmp/x" "$tmp/out/modules"
    dpkg-deb --fsys-tarfile "$tmp"/*.deb | tar -x -C "$tmp/x" --wildcards \
        './boot/vmlinuz-*' './boot/config-*' '*/drivers/input/evdev.ko*' \
        '*/drivers/input/misc/uinput.ko*'
    cp "$tmp"/x/boot/vmlinuz-* "$tmp/out/vmlinuz"
    cp "$tmp"/x/boot/config-* "$tmp/out/config"
    local option name file
    for option in INPUT_EVDEV:evdev INPUT_UINPUT:uinput; do
        name=${option#*:}
        case $(grep "^CONFIG_${option%%:*}=" "$tmp/out/config" || true) in
        *=y) ;;
        *=m)
            file=$(find "$tmp/x" -name "$name.ko*" | head -n 1)
            # busybox's insmod reads plain modules only.
            case $file in
            *.ko) cp "$file" "$tmp/out/modules/$name.ko" ;;
            *.ko.xz) xz -dc "$file" >"$tmp/out/modules/$name.ko" ;;
            *.ko.zst) zstd -qdc "$file" >"$tmp/out/modules/$name.ko" ;;
            *.ko.gz) gzip -dc "$file" >"$tmp/out/modules/$name.ko" ;;
            *) fail "$package has no $name module" ;;
            esac
            ;;
        *) fail "$package is built without CONFIG_${option%%:*}" ;;
        esac
    done
    echo "$package" >"$tmp/out/package"
    rm -rf "$dir"
    mv "$tmp/out" "$dir"
    rm -rf "$tmp"
}

# udevadm, unpacked from its package (installing udev would start a daemon),
# so the probe can ask udev's input_id how it classes the devices. Optional.
fetch_udevadm() {
    local dir=$cache/udev
    [[ -e $dir/done ]] && return 0
    local tmp
    tmp=$(mktemp -d "$cache/udev.XXXXXX")
    if (cd "$tmp" && apt-get download udev) >"$tmp/download.log" 2>&1; then
        dpkg-deb -x "$tmp"/udev_*.deb "$tmp/root"
        rm -rf "$dir"
        mkdir -p "$dir"
        cp "$tmp"/root/bin/udevadm "$dir/" 2>/dev/null || cp "$tmp"/root/usr/bin/udevadm "$dir/"
        touch "$dir/done"
    fi
    rm -rf "$tmp"
}

fetch_kernel
fetch_udevadm || true

root=$(mktemp -d "$cache/root.XXXXXX")
trap 'rm -rf "$root"' EXIT
add_program "$(command -v busybox)" /bin/busybox "$root"
ln -s busybox "$root/bin/sh"
add_program "$probe" /probe "$root"
install -m 755 "$here/init" "$root/init"
mkdir -p "$root/modules"
cp "$cache"/kernel/modules/*.ko "$root/modules/" 2>/dev/null || true
if [[ -x $cache/udev/udevadm ]]; then
    add_program "$cache/udev/udevadm" /bin/udevadm "$root" 2>/dev/null || rm -f "$root/bin/udevadm"
fi
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$root.cpio"
trap 'rm -rf "$root" "$root.cpio"' EXIT

append="console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init"
[[ $mode == --bench ]] && append+=" pavix.bench"
log=$cache/console${mode:+-bench}.log

# One virtual CPU unless the machine has cores to spare: under software
# emulation a second vCPU whose host thread is descheduled stalls the first
# one on every spinlock, and on a small busy machine the boot never ends.
cores=$(nproc)
idle=$(awk -v cores="$cores" '{ idle = cores - $1; print (idle > 0 ? int(idle) : 0) }' /proc/loadavg)
vcpus=1
((cores >= 4 && idle >= 3)) && vcpus=2
# The boot takes about 10 s of one host core here; a small or busy machine
# gets a longer budget, within the test's time-out (PAVIX_VM_BUDGET overrides).
budget=${PAVIX_VM_BUDGET:-$((cores >= 8 && idle >= 4 ? 120 : 420))}

boot() {
    local limit=$1
    shift
    timeout -k 5 "$limit" qemu-system-x86_64 "$@" -m 1024 -smp "$vcpus" -nographic -no-reboot \
        -nic none -kernel "$cache/kernel/vmlinuz" -initrd "$root.cpio" -append "$append" \
        </dev/null >"$log" 2>&1 || true
}

# KVM where it can run a stock kernel: a host whose KVM is only PVM (as in
# some nested sandboxes) runs PVM-built guests alone, and Debian's kernel
# stalls there in its decompressor.
kvm_usable() {
    [[ ${PAVIX_VM_ACCEL:-} != tcg && -r /dev/kvm && -w /dev/kvm ]] || return 1
    [[ -d /sys/module/kvm_pvm && ! -d /sys/module/kvm_intel && ! -d /sys/module/kvm_amd ]] &&
        return 1
    return 0
}
accel=software
if kvm_usable; then
    accel=kvm
    boot 60 -enable-kvm -cpu host
    grep -q 'UINPUT-PROBE: START' "$log" || accel=software
fi
started=$SECONDS
[[ $accel == software ]] && boot "$budget" -accel tcg -cpu max
took=$((SECONDS - started))

echo "kernel $(cat "$cache/kernel/package"), $accel virtualisation, $vcpus vCPU, ${took} s of a ${budget} s budget on $cores cores"
# The probe's part of the console, without the firmware's terminal resets.
tr -d '\r' <"$log" | sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\x1bc//g' |
    sed -n '/UINPUT-PROBE: START/,/UINPUT-PROBE: EXIT/p'
if tr -d '\r' <"$log" | grep '^UINPUT-PROBE: PASS$' >/dev/null; then
    exit 0
fi
if ! grep -q 'UINPUT-PROBE: START' "$log"; then
    tail -n 40 "$log"
    # A kernel that dies is a fault of what we boot; one that is still on its
    # way when the budget runs out only says this machine is too slow for it.
    if grep -Eq 'Kernel panic|not syncing|Oops|BUG:' "$log"; then
        fail "the VM's kernel stopped before the probe (console in $log)"
    fi
    skip "the VM did not reach the probe within ${budget} s of $accel emulation on this $cores-core machine (console in $log)"
fi
fail "the probe failed (console in $log)"
