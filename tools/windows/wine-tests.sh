#!/usr/bin/env bash
# Runs the cross-built tests under Wine: a throwaway prefix in a temporary folder, the Qt and
# MinGW DLLs from the sysroot, and the Linux lab server started on the tests' behalf by
# lab-launcher.py (a program under Wine cannot start a Linux one).
#
#   tools/windows/wine-tests.sh WINDOWS_BUILD SYSROOT [TEST...]
#
# WINDOWS_BUILD was configured with -DPRAVIX_WINDOWS_TESTS=ON. The lab server comes from the
# Linux build in $LINUX_BUILD (default: build). Without TEST names every built test runs. Exit
# status 0 when all of them pass.
set -euo pipefail

windows_build=$(realpath "$1")
sysroot=$(realpath "$2")
shift 2
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
labserver=$(realpath -m "${LINUX_BUILD:-$repo/build}/tools/labserver/labserver")
triplet=x86_64-w64-mingw32
if [ ! -x "$labserver" ]; then
    echo "wine-tests: no Linux lab server at $labserver; run make build first" >&2
    exit 1
fi

work=$(mktemp -d /tmp/pravix-wine-tests.XXXXXX)
launcher_pid=
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
wine wineboot --init >/dev/null 2>&1

python3 "$here/lab-launcher.py" "$labserver" "$WINEPREFIX" >"$work/launcher.port" 2>"$work/launcher.err" &
launcher_pid=$!
for _ in $(seq 100); do
    [ -s "$work/launcher.port" ] && break
    sleep 0.1
done
export PRAVIX_LAB_LAUNCHER=$(head -1 "$work/launcher.port")

runtime=$(dirname "$($triplet-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="Z:$sysroot/bin;Z:/usr/$triplet/lib;Z:$runtime"
export QT_PLUGIN_PATH="Z:$sysroot/plugins" QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=120000

tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
    for exe in "$windows_build"/tests/tst_*.exe; do
        tests+=("$(basename "$exe" .exe)")
    done
fi

passed=()
failed=()
for name in "${tests[@]}"; do
    log=$work/$name.log
    # QtTest's own output is written to a file: Wine drops what a console program writes to a pipe.
    if (cd "$windows_build/tests" && timeout 900 wine "$name.exe" -o "Z:$log,txt" >"$log.console" 2>&1); then
        passed+=("$name")
        echo "PASS  $name  $(grep -E "^Totals:" "$log" | tail -1 || true)"
    else
        failed+=("$name")
        echo "FAIL  $name  $(grep -E '^Totals:' "$log" | tail -1)"
        { grep -E -A3 '^FAIL!' "$log" || tail -5 "$log" "$log.console"; } | head -24 | sed 's/^/      /'
    fi
done
echo "wine-tests: ${#passed[@]} passed, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
