#!/usr/bin/env bash
# Copies into DIR every DLL that the programs and plugins under DIR import, recursively, from the
# sysroot and the MinGW runtime, and nothing else. Fails when an import is neither found there nor
# a DLL that Windows itself provides.
#
#   tools/windows/collect-dlls.sh DIR SYSROOT
set -euo pipefail

dir=$1
sysroot=$2
triplet=x86_64-w64-mingw32
objdump=$triplet-objdump

# Where shipped DLLs come from: the sysroot, Debian's MinGW zlib and winpthreads, the compiler's
# runtime (libstdc++, libgcc).
search=("$sysroot/bin" /usr/$triplet/lib "$(dirname "$($triplet-g++-posix -print-file-name=libstdc++-6.dll)")")

# DLLs of Windows itself (lower case). Anything else must be shipped.
system_dlls=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll credui.dll
 d2d1.dll d3d11.dll d3d12.dll d3d9.dll dcomp.dll dnsapi.dll dwmapi.dll dwrite.dll dxgi.dll
 gdi32.dll gdiplus.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll mpr.dll ncrypt.dll
 netapi32.dll normaliz.dll ntdll.dll ole32.dll oleacc.dll oleaut32.dll opengl32.dll powrprof.dll
 propsys.dll psapi.dll rpcrt4.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll shcore.dll
 user32.dll userenv.dll uxtheme.dll version.dll winhttp.dll wininet.dll winmm.dll winspool.drv
 wintrust.dll wldap32.dll ws2_32.dll wtsapi32.dll dbghelp.dll uiautomationcore.dll urlmon.dll
 wevtapi.dll mswsock.dll "
system_dlls=" $(echo $system_dlls) "

imports() {
    "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'
}

find_shipped() { # lower-case name -> path, or nothing
    local d f
    for d in "${search[@]}"; do
        for f in "$d"/*.dll; do
            [ -e "$f" ] || continue
            if [ "$(basename "$f" | tr 'A-Z' 'a-z')" = "$1" ]; then
                echo "$f"
                return 0
            fi
        done
    done
}

declare -A seen=()
queue=()
while IFS= read -r -d '' f; do
    seen[$(basename "$f" | tr 'A-Z' 'a-z')]=1
    queue+=("$f")
done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

missing=0
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(imports "$file"); do
        [ -n "${seen[$dll]:-}" ] && continue
        seen[$dll]=1
        case $dll in api-ms-win-* | ext-ms-*) continue ;; esac
        found=$(find_shipped "$dll")
        if [ -n "$found" ]; then
            cp "$found" "$dir/"
            queue+=("$dir/$(basename "$found")")
        elif [[ $system_dlls == *" $dll "* ]]; then
            continue
        else
            echo "collect-dlls: $(basename "$file") imports $dll, which is neither shipped nor part of Windows" >&2
            missing=1
        fi
    done
done
exit $missing
