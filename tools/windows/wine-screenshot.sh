#!/usr/bin/env bash
# Starts the Windows window program under Wine on a virtual X screen, with an order of photos
# whose names only Unicode spells, and saves a picture of the screen as PNG.
#
#   tools/windows/wine-screenshot.sh WINDOWS_STAGE OUT.png
#
# WINDOWS_STAGE holds pravix_opt.exe and pravix-cli.exe with their DLLs and plugins (the stage of
# package.sh). Fonts come from the host through Wine's fontconfig (fonts-dejavu-core). The window
# loads the catalog from the built-in server 127.0.0.1:8088, where the Linux lab server of
# $LINUX_BUILD (default: build) answers with its demo data while the picture is taken.
set -euo pipefail

if [ "${1:-}" = --on-screen ]; then
    # The part that runs on the virtual screen: stage, work folder.
    stage=$2
    work=$3
    repo=$(cd "$(dirname "$0")/../.." && pwd)
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
    photos="$WINEPREFIX/drive_c/users/Пётр/Мои фото"
    wine wineboot --init >/dev/null 2>&1
    mkdir -p "$photos"
    cp "$repo/tests/data/scene-900x600.jpg" "$photos/Café 日本.jpg"
    cp "$repo/tests/data/scene-900x600.jpg" "$photos/Ёлка №1.jpg"
    cp "$repo/tests/data/scene-360x240.tif" "$photos/Снимок «зима».tif"
    echo demo-password | (cd "$stage" && wine pravix-cli.exe settings --email demo@example.com \
        --password-stdin --company "ООО «Фото»" --manager "Пётр" >/dev/null 2>&1)
    (cd "$stage" && wine pravix-cli.exe add --format 10x15 --paper Глянец \
        'C:\users\Пётр\Мои фото\Café 日本.jpg' 'C:\users\Пётр\Мои фото\Ёлка №1.jpg' \
        'C:\users\Пётр\Мои фото\Снимок «зима».tif' >/dev/null 2>&1)
    (cd "$stage" && wine pravix_opt.exe >/dev/null 2>&1 &)
    # The window is up once X lists a top-level window of the program.
    for _ in $(seq 120); do
        xwininfo -root -tree 2>/dev/null | grep -qi 'pravix_opt\|Правикс\|Pravix' && break
        sleep 1
    done
    sleep 8
    xwd -root -silent >"$work/screen.xwd"
    exit 0
fi

stage=$(realpath "$1")
out=$(realpath -m "$2")
repo=$(cd "$(dirname "$0")/../.." && pwd)
labserver=$(realpath -m "${LINUX_BUILD:-$repo/build}/tools/labserver/labserver")

work=$(mktemp -d /tmp/pravix-screenshot.XXXXXX)
lab_pid=
cleanup() {
    [ -n "$lab_pid" ] && kill "$lab_pid" 2>/dev/null || true
    WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$labserver" --demo --port 8088 >"$work/lab.out" 2>"$work/lab.err" &
lab_pid=$!
xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --on-screen "$stage" "$work"

# XWD (TrueColor, 24 or 32 bits a pixel) to PNG, without any image tool of the host.
python3 - "$work/screen.xwd" "$out" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header_size, width, height = fields[0], fields[4], fields[5]
bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
byte_order = fields[7]
pixels = data[header_size + ncolors * 12:]
step = bits_per_pixel // 8
assert step in (3, 4), bits_per_pixel
rows = bytearray()
for y in range(height):
    line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
    rows.append(0)
    for x in range(width):
        p = line[step * x:step * x + step]
        # Least significant byte first: blue, green, red.
        rows += bytes((p[2], p[1], p[0])) if byte_order == 0 else bytes((p[step - 3], p[step - 2], p[step - 1]))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
EOF
echo "$out"
