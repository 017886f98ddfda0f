#!/bin/sh
# Runs every libFuzzer target of a fuzz build for SECONDS each, starting from its seeds in
# fuzz/seeds/<name>; what it learns goes to BUILD/fuzz/corpus/<name>, crashes to BUILD/fuzz/crashes.
# Fails at the first target that crashes, leaks past its limits or cannot start.
#   fuzz/run.sh BUILD [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-60}
mkdir -p "$build/fuzz/crashes"
for seeds in "$here"/seeds/*/; do
    name=$(basename "$seeds")
    corpus="$build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    log="$build/fuzz/$name.log"
    # libFuzzer prints a line for every new input; keep that in the log and show it only when the
    # target fails, so the test run's own summary stays readable.
    if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=30 \
        -rss_limit_mb=4096 -malloc_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz/crashes/$name-" "$corpus" "$seeds" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$name: FAILED (whole output in $log)"
        exit 1
    fi
    echo "fuzz_$name: $seconds s, $(grep -m1 '^Done ' "$log")"
done
