#!/bin/bash
# pravix-cli watch against pravix-cli add on the same photos, in turn, in one run.
#
# Makes COUNT photos (3000x2000, grain so they compress as photographs do), then times, in turn
# (A B A B ...): `pravix-cli add` of the folder, and `pravix-cli watch` of an empty folder into
# which all photos are moved at once, from the move until the watch has printed a line for each.
# The watch runs with --settle 0.5 unless told, the rest a file must keep before it is taken when
# the system does not tell that it is complete (on Linux a file moved in needs none). Prints the
# median of the per-pair ratios add/watch (1 means the same speed; below 1 the watch is slower)
# with their range, and the same for their processor times.
# Usage: bench/watch-vs-add.sh [BUILD_DIR] [COUNT] [ROUNDS]   (default: build, 200, 3); work files
# go to $BENCH_DIR (default /tmp/pravix-watch-bench). SETTLE=0 times the watch without the rest,
# which tells its throughput from the fixed delay.
set -euo pipefail

HERE=$(dirname "$(realpath "$0")")
BUILD=$(realpath "${1:-build}")
COUNT=${2:-200}
ROUNDS=${3:-3}
WORK=${BENCH_DIR:-/tmp/pravix-watch-bench}
SETTLE=${SETTLE:-0.5}
CLI=$BUILD/src/pravix-cli
MAKE=$BUILD/bench/bench_prepare
[ -x "$CLI" ] && [ -x "$MAKE" ] || { echo "build pravix-cli and bench_prepare in $BUILD first" >&2; exit 2; }

mkdir -p "$WORK/photos" "$WORK/drop"
[ -s "$WORK/source.jpg" ] ||
    "$MAKE" make "$HERE/../packaging/icons/ru.kadrum.PravixOpt-256.png" 3000x2000 "$WORK/source.jpg"
for i in $(seq -w 1 "$COUNT"); do
    [ -s "$WORK/photos/p$i.jpg" ] || cp "$WORK/source.jpg" "$WORK/photos/p$i.jpg"
done

now() { date +%s.%N; }

add_once() {
    rm -rf "$WORK/data" && mkdir -p "$WORK/data"
    local start
    start=$(now)
    XDG_DATA_HOME=$WORK/data /usr/bin/time -f "%U + %S" -a -o "$WORK/add.cpu" \
        "$CLI" add --format 10x15 --paper Glossy --fit "$WORK/photos" >/dev/null 2>&1
    echo "$(now) - $start" | bc >>"$WORK/add.txt"
}

watch_once() {
    rm -rf "$WORK/data" && mkdir -p "$WORK/data"
    XDG_DATA_HOME=$WORK/data /usr/bin/time -f "%U + %S" -a -o "$WORK/watch.cpu" \
        "$CLI" watch --format 10x15 --paper Glossy --fit --settle "$SETTLE" "$WORK/drop" \
        >"$WORK/watch.out" 2>"$WORK/watch.err" &
    local pid=$! start
    until grep -qs . "$WORK/watch.err"; do kill -0 "$pid" || exit 1; sleep 0.1; done
    start=$(now)
    mv "$WORK"/photos/*.jpg "$WORK/drop/"
    until [ "$(wc -l <"$WORK/watch.out")" -ge "$COUNT" ]; do kill -0 "$pid" || exit 1; sleep 0.05; done
    echo "$(now) - $start" | bc >>"$WORK/watch.txt"
    pkill -TERM -P "$pid" && wait "$pid"
    mv "$WORK"/drop/*.jpg "$WORK/photos/"
}

: >"$WORK/add.txt" && : >"$WORK/watch.txt" && : >"$WORK/add.cpu" && : >"$WORK/watch.cpu"
for _ in $(seq "$ROUNDS"); do
    add_once
    watch_once
done
paste "$WORK/add.txt" "$WORK/watch.txt" | awk -v n="$ROUNDS" -v count="$COUNT" '
    { r[NR] = $1 / $2; a[NR] = $1; w[NR] = $2 }
    END {
        for (i = 2; i <= NR; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        med = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "%d photos, %d pairs: add/watch %.2f (%.2f-%.2f); add %s s, watch %s s in the first pair\n",
            count, n, med, r[1], r[NR], a[1], w[1]
    }'

# Processor time (user + system) of each, as a check that does not depend on the load beside it.
paste <(bc <"$WORK/add.cpu") <(bc <"$WORK/watch.cpu") | awk '
    { r[NR] = $1 / $2 }
    END {
        for (i = 2; i <= NR; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        med = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "processor time add/watch %.2f (%.2f-%.2f)\n", med, r[1], r[NR]
    }'
