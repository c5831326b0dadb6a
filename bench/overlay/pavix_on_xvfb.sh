# Sourced by the overlay benchmarks that drive a real pavix on a virtual
# screen: a scratch folder with the receiver simulator and a touch pad
# calibration for device 0x80001234, as the end-to-end tests start it.
#   start_pavix BUILD_DIR [KEY=VALUE]   sets $dir (scratch folder) and
#                                       $pavix_pid; KEY=VALUE goes to [Setting]
#   stop_pavix
start_pavix() {
    local build=$1
    dir=$(mktemp -d)
    mkdir -p "$dir"/{run,profile,ini,home,rules,bin}
    chmod 700 "$dir/run"
    cp "$build/bin/pavix" "$dir/bin/pavix"
    ln -s "$build/lib" "$dir/lib"
    printf 'pcm.!default { type null }\n' >"$dir/home/.asoundrc"
    {
        printf '[Misc]\nDriverInstalled=1\n[Setting]\nTouchPadConfiged=1\nTouchPadID=80001234\n'
        if [ -n "${2:-}" ]; then printf '%s\n' "$2"; fi
        printf '[TouchPadCfg_80001234]\n'
        printf 'TouchPadX0=1000\nTouchPadY0=1000\nTouchPadX1=9000\nTouchPadY1=7000\n'
        printf 'TouchPadX2=1024\nTouchPadY2=7000\nTouchPadX3=1024\nTouchPadY3=1000\n'
    } >"$dir/ini/config.ini"
    export XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/profile PAVIX_CONFIG_DIR=$dir/ini \
        HOME=$dir/home PAVIX_SIM_LOG=$dir/sim.log PAVIX_UDEV_RULES_DIR=$dir/rules \
        PAVIX_SIM_SOCKET=$dir/run/sim.sock
    LD_PRELOAD=$build/lib/libpavix-receiver-sim.so "$dir/bin/pavix" >"$dir/pavix.log" 2>&1 &
    pavix_pid=$!
    for _ in $(seq 150); do
        [ -S "$dir/run/sim.sock" ] && grep -q ' write ' "$dir/sim.log" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2
}

stop_pavix() {
    "$dir/bin/pavix" --command 40002 >/dev/null 2>&1 || true
    sleep 1
    kill "$pavix_pid" 2>/dev/null || true
    wait "$pavix_pid" 2>/dev/null || true
    rm -rf "$dir"
}

# User plus system CPU of a process so far, in milliseconds.
cpu_ms() {
    awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / hz}' "/proc/$1/stat"
}
