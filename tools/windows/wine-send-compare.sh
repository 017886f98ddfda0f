#!/usr/bin/env bash
# Sends the same order from the Linux client and from the Windows one under Wine, each to a
# Linux lab server of its own on loopback, and compares what the two labs stored byte for byte.
# The photos sit in folders and under names that only Unicode spells (Пётр/Мои фото/Café 日本.jpg),
# so the Windows client's wide file calls are exercised on the way: add, list --json, send.
# (A TIFF is left out: under Wine 8.0 the Windows client's process does not exit after adding one,
# though its work is done.)
#
#   tools/windows/wine-send-compare.sh LINUX_BUILD WINDOWS_STAGE
#
# WINDOWS_STAGE is a folder holding pravix-cli.exe with its DLLs (the stage of package.sh, or
# what wine-tests.sh stages). Exit status 0 when the stored orders are identical.
set -euo pipefail

linux_build=$(realpath "$1")
stage=$(realpath "$2")
repo=$(cd "$(dirname "$0")/../.." && pwd)
labserver=$linux_build/tools/labserver/labserver
linux_cli=$linux_build/src/pravix-cli

work=$(mktemp -d /tmp/pravix-compare.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
wine wineboot --init >/dev/null 2>&1

# The same photos under the same Unicode folder names on both sides.
linux_photos="$work/home/Пётр/Мои фото"
windows_photos="$WINEPREFIX/drive_c/users/Пётр/Мои фото"
for folder in "$linux_photos" "$windows_photos"; do
    mkdir -p "$folder"
    cp "$repo/tests/data/scene-900x600.jpg" "$folder/Café 日本.jpg"
    cp "$repo/tests/data/scene-900x600.jpg" "$folder/Ёлка №1.jpg"
done

start_lab() { # name -> port
    "$labserver" --demo --port 0 --store "$work/store-$1" >"$work/lab-$1.out" 2>"$work/lab-$1.err" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/lab-$1.out" ] && break
        sleep 0.1
    done
    head -1 "$work/lab-$1.out"
}

# run SIDE COMMAND...: the side's client with its own settings and data.
run() {
    local side=$1
    shift
    if [ "$side" = linux ]; then
        XDG_DATA_HOME=$work/linux-data XDG_CONFIG_HOME=$work/linux-config "$linux_cli" "$@"
    else
        (cd "$stage" && wine pravix-cli.exe "$@")
    fi
}

order() { # side photo-folder-as-the-side-names-it port
    local side=$1 folder=$2 port=$3
    echo demo-password | run "$side" settings --email demo@example.com --password-stdin \
        --company "ООО «Фото»" --address "Москва, ул. Ленина, 1" --phones "+7 495 000-00-00" --manager "Пётр"
    run "$side" add --format 10x15 --paper Глянец "$folder/Café 日本.jpg"
    run "$side" add --format 13x18 --paper Матовая --qty 3 "$folder/Ёлка №1.jpg"
    run "$side" list --json >"$work/list-$side.json"
    run "$side" send --place "Пункт выдачи на Садовой" --comment "Заказ из Wine и Linux" --server "127.0.0.1:$port"
}

order linux "$linux_photos" "$(start_lab linux)"
order windows 'C:\users\Пётр\Мои фото' "$(start_lab windows)"

status=0
# The listings name the same entries; the Windows one may end its lines with CR LF.
if ! diff <(tr -d '\r' <"$work/list-linux.json") <(tr -d '\r' <"$work/list-windows.json"); then
    echo "compare: list --json differs" >&2
    status=1
fi
if diff -r "$work/store-linux" "$work/store-windows"; then
    echo "compare: the lab stored the same bytes from both clients:"
    (cd "$work/store-linux" && find . -type f -printf '%s\t%p\n' | sort -k2)
else
    echo "compare: the stored orders differ" >&2
    status=1
fi
exit $status
