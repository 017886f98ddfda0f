#!/bin/bash
# Builds the preparation benchmark's batch from real photographs in Debian's wallpaper packages
# (downloaded, unpacked, nothing installed), then measures:
#   - the batch: ten photos of 12 and 24 megapixels, 10x15, fit, 2 workers (bench_prepare run);
#   - one 24-megapixel photo through the whole pravix-cli add process, wall time.
#   - the same batch through peer tools when they are installed (libvips' vipsthumbnail in one
#     process with two threads and shrink-on-load; ImageMagick and GraphicsMagick command lines, two
#     at a time), each to the 10x15 long side at quality 98; processor time is printed beside the
#     wall time because the machine may be shared.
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

peer() { # name command...
    local name=$1
    shift
    rm -rf "$WORK/peer/$name" && mkdir -p "$WORK/peer/$name"
    /usr/bin/time -f "$name: %e s wall, %U s user + %S s system for $(ls "$WORK/batch" | wc -l) photos, %M KiB peak of one process" "$@"
}
echo "== peers on the same batch"
cd "$WORK"
if command -v vipsthumbnail >/dev/null; then
    peer vips vipsthumbnail --vips-concurrency=2 -s 1795 -o "$WORK/peer/vips/%s.jpg[Q=98]" batch/*.jpg
fi
if command -v convert-im6.q16 >/dev/null; then
    peer imagemagick sh -c 'ls batch/*.jpg | xargs -P2 -I{} sh -c "convert-im6.q16 {} -auto-orient -filter Catrom -resize 1795x1795 -quality 98 peer/imagemagick/\$(basename {})"'
fi
if command -v gm >/dev/null; then
    peer graphicsmagick sh -c 'ls batch/*.jpg | xargs -P2 -I{} sh -c "gm convert {} -auto-orient -filter Catrom -resize 1795x1795 -quality 98 peer/graphicsmagick/\$(basename {})"'
fi
