#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a throwaway prefix on Xvfb: it installs without
# administrator rights into %LOCALAPPDATA%\Programs, every program starts with the DLLs it
# carries, and the uninstaller leaves neither files nor its registry entry behind.
#
#   tools/windows/check-package.sh SETUP.exe
set -euo pipefail

setup=$(realpath "$1")
if [ -z "${PRAVIX_CHECK_IN_X:-}" ]; then
    export PRAVIX_CHECK_IN_X=1
    exec xvfb-run -a bash "$0" "$@"
fi

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pravix-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=err+module WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}

wine wineboot -i >/dev/null 2>&1
wineserver -w
log=$WINEPREFIX/wine.log
wine "$setup" /S >"$log" 2>&1 || fail "the installer failed"
wineserver -w
dir=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/PravixOpt)
[ -f "$dir/pravix_opt.exe" ] || fail "nothing installed under %LOCALAPPDATA%\\Programs\\PravixOpt"
grep -q 'Uninstall\\\\PravixOpt' "$WINEPREFIX/user.reg" || fail "no uninstall entry under HKCU"
ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/*.lnk \
    >/dev/null 2>&1 || fail "no Start-menu entry"

# A DLL that is missing shows as Wine's import_dll error, whatever the program does next.
loader_errors() {
    if grep 'err:module:import_dll' "$log"; then
        fail "$1 does not load"
    fi
}
wine "$dir/pravix-cli.exe" --help >"$WINEPREFIX/help.txt" 2>"$log" || fail "pravix-cli --help failed"
loader_errors pravix-cli
grep -q . "$WINEPREFIX/help.txt" || fail "pravix-cli --help printed nothing"
wine "$dir/pravix-admin.exe" >/dev/null 2>"$log" || true
loader_errors pravix-admin
# The window program runs until it is stopped: it must still be running after a while.
status=0
timeout 30 wine "$dir/pravix_opt.exe" >/dev/null 2>"$log" || status=$?
loader_errors pravix_opt
[ $status = 124 ] || fail "pravix_opt ended by itself (status $status)"
wineserver -k 2>/dev/null || true
wineserver -w

wine "$dir/uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller failed"
wineserver -w
# The uninstaller runs from a copy of itself, which ends after the one started returns.
for _ in $(seq 30); do
    [ -e "$dir" ] || break
    sleep 1
done
[ ! -e "$dir" ] || fail "the uninstaller left $(find "$dir" | head -n 5)"
! grep -q 'Uninstall\\\\PravixOpt' "$WINEPREFIX/user.reg" || fail "the uninstall entry stayed"
echo "check-package: $(basename "$setup") installs, starts and uninstalls under Wine"
