#!/usr/bin/env bash
# Runs the cross-built tests under Wine: a throwaway prefix in a temporary folder, the Qt and
# MinGW DLLs from the sysroot, and the Linux lab server started on the tests' behalf by
# lab-launcher.py (a program under Wine cannot start a Linux one).
#
#   tools/windows/wine-tests.sh WINDOWS_BUILD SYSROOT [TEST...]
#
# WINDOWS_BUILD was configured with -DPRAVIX_WINDOWS_TESTS=ON. The lab server comes from the
# Linux build in $LINUX_BUILD (default: build). Without TEST names the list below runs. Exit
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

work=$(mktemp -d /tmp/winetests-pravix.XXXXXX)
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
export QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=120000
# Qt finds its plugins in the sysroot and its Russian texts where Debian keeps them, as the
# installed program finds both beside itself.
printf '[Paths]\r\nPrefix = Z:%s\r\nPlugins = plugins\r\nTranslations = Z:/usr/share/qt6/translations\r\n' \
    "$sysroot" >"$windows_build/tests/qt.conf"

# The tests of the program's own code and of its exchanges with the lab: common, order, imaging,
# net, lab, cli, app, settings, bill, special orders. The window tests drive modal dialogs with
# timers, which Wine's offscreen runs do not deliver in time; the Linux build runs them.
tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
    # The ones that pass under Wine. Left out, and run on Linux only: tst_catalog and tst_httputils
    # (tinyproxy and the TLS lab are not started for Wine), tst_cli_manual (man), tst_cli_order and
    # tst_repeats (a /usr/bin/time wrapper, Windows-1251 file names), tst_startup (POSIX
    # permissions), tst_cli_json and tst_settings (the Linux key store and .ini file), tst_dialogs,
    # tst_bill and tst_designorder (modal dialogs that Wine's offscreen runs do not deliver in time),
    # tst_killsafety (kill -9), tst_thumbnailcache (POSIX permissions).
    tests=(tst_globals tst_russianformat tst_dpof tst_lowresolution tst_preparation tst_fitcrop tst_imageread
        tst_imagesave tst_printcanvas tst_labserver tst_transfermeter tst_cli_lock
        tst_commandline tst_profile tst_registrysettings)
fi

passed=()
failed=()
for name in "${tests[@]}"; do
    log=$work/$name.log
    # QtTest's own output is written to a file: Wine drops what a console program writes to a pipe.
    # A test with windows is told its platform on the command line, where QGuiApplication takes
    # it: the variable QT_QPA_PLATFORM does not reach Qt here.
    platform=()
    if $triplet-objdump -p "$windows_build/tests/$name.exe" | grep -q 'DLL Name: Qt6Gui.dll'; then
        platform=(-platform offscreen)
    fi
    (cd "$windows_build/tests" && exec timeout 300 wine "$name.exe" "${platform[@]}" -o "Z:$log,txt" \
        >"$log.console" 2>&1) &
    pid=$!
    # Some programs stay on under Wine after their last test (Wine waits for a thread at exit);
    # once QtTest has written its totals they are ended, and the totals decide.
    while kill -0 "$pid" 2>/dev/null; do
        if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$log" 2>/dev/null; then
            for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null && sleep 0.5; done
            break
        fi
        sleep 0.5
    done
    wineserver -k 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    totals=$(grep -E '^Totals:' "$log" 2>/dev/null | tail -1 || true)
    if [[ $totals == *" 0 failed"* ]]; then
        passed+=("$name")
        echo "PASS  $name  $totals"
    else
        failed+=("$name")
        echo "FAIL  $name  $totals"
        { grep -E -A3 '^FAIL!' "$log" || tail -5 "$log" "$log.console" || true; } 2>/dev/null | head -24 |
            sed 's/^/      /'
    fi
done
echo "wine-tests: ${#passed[@]} passed, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
