#!/bin/sh
# Runs the queue benchmark RUNS times, quiet or beside BUSY busy loops, and
# prints each run's two ratio lines, the medians, and how many runs failed or
# did not finish within LIMIT seconds. With REPS above 1 each run measures
# every benchmark REPS times in random interleaved order and takes medians,
# so queue and socket see the same moments of a machine whose load changes.
#   queue_runs.sh BENCH_EXE [RUNS=3] [BUSY=0] [LIMIT=120] [MIN_TIME=0.2s] [REPS=1]
set -u
exe=$1
runs=${2:-3}
busy=${3:-0}
limit=${4:-120}
mintime=${5:-0.2s}
reps=${6:-1}
out=$(mktemp)
pids=""
i=0
while [ "$i" -lt "$busy" ]; do
    (while :; do :; done) &
    pids="$pids $!"
    i=$((i + 1))
done
stop_load() { [ -n "$pids" ] && kill $pids 2>/dev/null; pids=""; }
trap 'stop_load; rm -f "$out" "$out.run"' EXIT
trap 'exit 130' INT TERM

failed=0
hung=0
n=0
while [ "$n" -lt "$runs" ]; do
    n=$((n + 1))
    timeout "$limit" "$exe" --benchmark_min_time="$mintime" --benchmark_color=false \
        --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving="$([ "$reps" -gt 1 ] && echo true || echo false)" \
        >"$out.run" 2>&1
    rc=$?
    if [ "$rc" -eq 124 ]; then
        hung=$((hung + 1))
    elif [ "$rc" -ne 0 ]; then
        failed=$((failed + 1))
        grep QueueBench: "$out.run"
    fi
    sed "s/\x1b\[[0-9;]*m//g" "$out.run" | grep -E "^(Throughput|RoundTrip):" | tee -a "$out"
done
rm -f "$out.run"
stop_load

median() {
    grep "^$1:" "$out" | sed 's/.*= //' | sort -n |
        awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
echo "runs $runs, busy loops $busy: failed $failed, did not finish $hung"
echo "median queue/socket: throughput time $(median Throughput), round trip $(median RoundTrip)"
