#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program
# from there: the tree is complete, nothing is written into it, and the
# user's files land in the XDG folders.
# usage: InstallTreeTest.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension XTEST +extension DAMAGE" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/pavix bin/pavix-listen lib/pavix/libtessaro.so lib/pavix/libvelora.so lib/pavix/libpavix_shell.so lib/pavix/libpavix_media.so \
         "share/pavix/HB4 Manual.pdf" share/pavix/UsbDriver/70-pavix-receiver.rules \
         share/applications/pavix.desktop share/metainfo/org.pavix.Pavix.metainfo.xml \
         share/icons/hicolor/scalable/apps/pavix.svg \
         share/man/man1/pavix.1.gz share/man/man1/pavix-listen.1.gz; do
    [[ -s "$prefix/$f" ]] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/pavix.png
    [[ -s "$png" ]] || fail "missing icon $size"
    file "$png" | grep -F "$size x $size" >/dev/null || fail "icon $size has the wrong size: $(file "$png")"
done
# Developer tools and system files stay out of a default install.
for f in bin/pavix-tablet lib/pavix/libpavix-receiver-sim.so lib/udev etc; do
    [[ ! -e "$prefix/$f" ]] || fail "$f installed by default"
done
# The private libraries come from the prefix, not from the build tree.
ldd "$prefix/lib/pavix/libpavix_media.so" | grep -F "$prefix/lib/pavix/libvelora.so" >/dev/null || fail "libvelora not found through the rpath"
for lib in libpavix_shell.so libpavix_media.so; do
    ! ldd "$prefix/lib/pavix/$lib" | grep -F "not found" >/dev/null || fail "unresolved library of $lib"
done
# The program answers --version and requests without the GUI's libraries,
# and the GUI loads the media library only when it needs it.
! ldd "$prefix/bin/pavix" | grep -E "libQt6Widgets|libvelora" >/dev/null || fail "pavix links the GUI's libraries"
! ldd "$prefix/lib/pavix/libpavix_shell.so" | grep -E "libvelora|libavcodec" >/dev/null || fail "the GUI links the media library"
ldd "$prefix/bin/pavix-listen" | grep -F "$prefix/bin/../lib/pavix/libtessaro.so" >/dev/null || fail "libtessaro not found through the rpath"
! ldd "$prefix/bin/pavix" | grep -F "not found" >/dev/null || fail "unresolved library"

chmod -R a-w "$prefix"
# Root ignores the modes: compare a listing of the tree instead.
snapshot() { (cd "$prefix" && find . -printf '%p %s %T@\n' | sort); }
before=$(snapshot)

home=$work/home
mkdir -p "$home" "$work/run" "$work/rules"
chmod 700 "$work/run"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$work/run PAVIX_UDEV_RULES_DIR=$work/rules
unset PAVIX_CONFIG_DIR
cd "$work"

out=$("$prefix/bin/pavix" --version)
[[ "$out" == "pavix $version" ]] || fail "--version printed '$out'"
out=$("$prefix/bin/pavix" --help)
for word in --command 32779 --overlay-letter --overlay-command --version; do
    grep -q -- "$word" <<<"$out" || fail "--help does not mention $word"
done
set +e
err=$("$prefix/bin/pavix" --no-such-option 2>&1 >/dev/null)
rc=$?
set -e
[[ $rc -eq 2 ]] || fail "unknown option: exit $rc, not 2"
[[ "$(head -n1 <<<"$err")" == *"no-such-option"* ]] || fail "unknown option: first line '$(head -n1 <<<"$err")'"
grep -q "^Usage: pavix" <<<"$err" || fail "unknown option: no usage"
[[ ! -e "$XDG_CONFIG_HOME" && ! -e "$work/run/ZUZOVE Device Driver" ]] || fail "a bad option started something"

# A real start with the simulated receiver from the build tree.
LD_PRELOAD=$(readlink -f "$build/lib/libpavix-receiver-sim.so") "$prefix/bin/pavix" \
    >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
    [[ -s "$XDG_CONFIG_HOME/pavix/config.ini" && -e "$work/rules/70-pavix-receiver.rules" ]] && break
    kill -0 "$pid" 2>/dev/null || fail "pavix ended: $(cat "$work/out.log")"
    sleep 0.2
done
[[ -s "$XDG_CONFIG_HOME/pavix/config.ini" ]] || fail "no config.ini in \$XDG_CONFIG_HOME/pavix"
# The driver step found its rule in the installed data folder.
cmp -s "$work/rules/70-pavix-receiver.rules" "$prefix/share/pavix/UsbDriver/70-pavix-receiver.rules" ||
    fail "the access rule did not come from share/pavix"
kill -TERM "$pid"
wait "$pid" || fail "pavix exited with $? on SIGTERM"
pid=

[[ "$(snapshot)" == "$before" ]] || fail "the prefix changed: $(diff <(echo "$before") <(snapshot))"
echo "install tree OK"
