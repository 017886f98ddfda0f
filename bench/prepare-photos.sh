#!/bin/bash
# Photo preparation against libvips, side by side on the same machine in one run.
#
# Builds the batch from real photographs in Debian's wallpaper packages (downloaded, unpacked,
# nothing installed): ten photos of 12 and 24 megapixels, one turned by EXIF orientation 6. Then
# times, in turn (A B A B ...), whole `pravix-cli add` processes (10x15, fit, two workers) and
# vips_prepare (../shared/bench: libvips in one process, cubic with shrink-on-load, two worker
# threads) on the same photos, and prints the median of the per-pair ratios with their range:
#   - the batch of ten photos;
#   - one 24-megapixel photo.
# Absolute times depend on the machine and its load; only the ratio measured in one run is worth
# quoting. vips_prepare needs libvips-dev (`make setup` installs it, and bc for paired.sh).
# Usage: bench/prepare-photos.sh [BUILD_DIR] [ROUNDS]   (default: build, 7); work files go to
# $BENCH_DIR (default /tmp/pravix-bench); VIPS_PREPARE_C names the yardstick's source.
set -euo pipefail

HERE=$(dirname "$(realpath "$0")")
BUILD=$(realpath "${1:-build}")
ROUNDS=${2:-7}
WORK=${BENCH_DIR:-/tmp/pravix-bench}
BENCH=$BUILD/bench/bench_prepare
CLI=$BUILD/src/pravix-cli
YARDSTICK=${VIPS_PREPARE_C:-$HERE/../../shared/bench/vips_prepare.c}
[ -x "$BENCH" ] && [ -x "$CLI" ] || { echo "build bench_prepare and pravix-cli in $BUILD first" >&2; exit 2; }

mkdir -p "$WORK/debs" "$WORK/unpacked" "$WORK/batch"
cd "$WORK/debs"
for pkg in lomiri-wallpapers-16.04 lomiri-wallpapers-20.04; do
    ls ${pkg}_*.deb >/dev/null 2>&1 || apt-get download "$pkg"
    dpkg-deb -x ${pkg}_*.deb "$WORK/unpacked"
done

src() { find "$WORK/unpacked" -name "$1" | head -1; }
make_photo() { # source size output [--orientation6]
    [ -s "$WORK/batch/$3" ] || "$BENCH" make "$(src "$1")" "$2" ${4:-} "$WORK/batch/$3"
}
make_photo 'Painting-Colors*'   6000x4000 01-24mp-landscape.jpg
make_photo 'Kleiber*'           6000x4000 02-24mp-landscape.jpg
make_photo 'seeding*'           6000x4000 03-24mp-landscape.jpg
make_photo 'Wine_by*'           4000x6000 04-24mp-portrait.jpg
make_photo 'friends_by*'        4000x6000 05-24mp-portrait.jpg
make_photo 'sunset_by*'         4000x3000 06-12mp-landscape.jpg
make_photo 'Dragonfly*'         4000x3000 07-12mp-landscape.jpg
make_photo 'Bridge_by*'         4000x3000 08-12mp-landscape.jpg
make_photo 'picosdeeuropa*'     3000x4000 09-12mp-portrait.jpg
make_photo 'Wine_by*'           3000x4000 10-12mp-orientation6.jpg --orientation6
ONE=$WORK/batch/02-24mp-landscape.jpg

PEER=$WORK/vips_prepare
if [ ! -x "$PEER" ] || [ "$YARDSTICK" -nt "$PEER" ]; then
    [ -f "$YARDSTICK" ] && pkg-config --exists vips ||
        { echo "no $YARDSTICK or no libvips-dev (make setup): nothing to compare with" >&2; exit 2; }
    gcc -O2 -o "$PEER" "$YARDSTICK" $(pkg-config --cflags --libs vips)
fi
# The yardstick's job list: the upright canvas of 10x15 at 300 dpi for each photo.
: >"$WORK/batch.list"
for photo in "$WORK"/batch/*.jpg; do
    case $photo in
    *portrait* | *orientation6*) echo "$photo 1205 1795" ;;
    *) echo "$photo 1795 1205" ;;
    esac >>"$WORK/batch.list"
done
grep -F "$ONE" "$WORK/batch.list" >"$WORK/one.list"

# timed OUT command...: appends "wall cpu peakKiB" of one run to OUT.
timed() {
    local out=$1
    shift
    /usr/bin/time -o "$WORK/time.txt" -f "%e %U %S %M" "$@" >/dev/null 2>"$WORK/stderr.txt" ||
        { cat "$WORK/stderr.txt" >&2; echo "failed: $*" >&2; exit 1; }
    awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$WORK/time.txt" >>"$out"
}
ours() { # photos...
    rm -rf "$WORK/data" && mkdir -p "$WORK/data"
    XDG_DATA_HOME=$WORK/data timed "$WORK/a.txt" "$CLI" add --format 10x15 --paper Glossy --fit "$@"
}
theirs() { # list
    rm -rf "$WORK/vout" && mkdir -p "$WORK/vout"
    timed "$WORK/b.txt" "$PEER" cubic_sol "$WORK/vout" 2 "$1"
}
# compare NAME LIST photos...: ROUNDS pairs after one warm-up pair.
compare() {
    local name=$1 list=$2
    shift 2
    ours "$@" && theirs "$list"
    : >"$WORK/a.txt" && : >"$WORK/b.txt"
    for _ in $(seq "$ROUNDS"); do
        ours "$@"
        theirs "$list"
    done
    paste "$WORK/a.txt" "$WORK/b.txt" | awk -v name="$name" -v n="$ROUNDS" '
        function median(v, k,   i, j, t) {
            for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
        }
        { w[NR] = $1 / $4; c[NR] = $2 / $5; aw[NR] = $1; bw[NR] = $4; if ($3 > peak) peak = $3; if ($6 > vpeak) vpeak = $6 }
        END {
            for (i = 1; i <= NR; i++) { ws[i] = w[i]; cs[i] = c[i] }
            lo = hi = w[1]; clo = chi = c[1]
            for (i = 2; i <= NR; i++) { if (w[i] < lo) lo = w[i]; if (w[i] > hi) hi = w[i]; if (c[i] < clo) clo = c[i]; if (c[i] > chi) chi = c[i] }
            printf "%s, %d pairs: pravix-cli/vips_prepare wall %.2f (%.2f-%.2f), CPU %.2f (%.2f-%.2f); median wall %.2f s vs %.2f s; peak %d vs %d MiB\n",
                name, n, median(ws, NR), lo, hi, median(cs, NR), clo, chi, median(aw, NR), median(bw, NR), peak / 1024, vpeak / 1024
        }'
}
echo "== $(ls "$WORK/batch" | wc -l) photos, $(du -sh "$WORK/batch" | cut -f1); ratios below 1 mean pravix-cli is faster"
compare "batch" "$WORK/batch.list" "$WORK"/batch/*.jpg
compare "one 24-MP photo" "$WORK/one.list" "$ONE"
