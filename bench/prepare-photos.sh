#!/bin/bash
# Builds the preparation benchmark's batch from real photographs in Debian's wallpaper packages
# (downloaded, unpacked, nothing installed), then measures:
#   - the batch: ten photos of 12 and 24 megapixels, 10x15, fit, 2 workers (bench_prepare run);
#   - one 24-megapixel photo through the whole pravix-cli add process, wall time.
# Usage: bench/prepare-photos.sh [BUILD_DIR]   (default: build); work files go to $BENCH_DIR
# (default /tmp/pravix-bench).
set -euo pipefail

BUILD=$(realpath "${1:-build}")
WORK=${BENCH_DIR:-/tmp/pravix-bench}
BENCH=$BUILD/bench/bench_prepare
CLI=$BUILD/src/pravix-cli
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

echo "== batch: $(ls "$WORK/batch" | wc -l) photos, $(du -sh "$WORK/batch" | cut -f1)"
"$BENCH" run "$WORK/batch" --workers 2 --format 10x15

echo "== one 24-MP photo, whole pravix-cli add process"
for run in 1 2 3; do
    data=$(mktemp -d)
    XDG_DATA_HOME=$data /usr/bin/time -f "run $run: %e s wall, %U s user, %S s system, %M KiB peak" \
        "$CLI" add --format 10x15 --paper Glossy --fit "$WORK/batch/02-24mp-landscape.jpg" >/dev/null
    rm -rf "$data"
done
