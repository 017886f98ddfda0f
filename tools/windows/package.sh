#!/usr/bin/env bash
# Makes the Windows installer (NSIS, per user, no administrator rights) and the portable zip from
# a cross build:
#
#   tools/windows/package.sh BUILD_DIR SYSROOT OUT_DIR
#
# Both carry the three programs, the Qt plugins they use, Qt's Russian texts and exactly the DLLs
# these import (tools/windows/collect-dlls.sh).
set -euo pipefail

build=$(realpath "$1")
sysroot=$(realpath "$2")
out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
triplet=x86_64-w64-mingw32

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=PravixOpt
stage=$out/stage/$name
rm -rf "$out/stage"
mkdir -p "$stage"

for exe in pravix_opt pravix-cli pravix-admin; do
    path=$(find "$build" -name "$exe.exe" -not -path '*/dist/*' -print -quit)
    if [ -z "$path" ]; then
        echo "package: $exe.exe is not built in $build" >&2
        exit 1
    fi
    cp "$path" "$stage/"
done

# The plugins the programs load: the window system, the SQLite driver, the image formats they
# read and write through Qt (JPEG, GIF, icons, TIFF), the native style and Schannel for
# certificates.
plugins=(
    platforms/qwindows.dll
    sqldrivers/qsqlite.dll
    imageformats/qjpeg.dll
    imageformats/qgif.dll
    imageformats/qico.dll
    imageformats/qtiff.dll
    styles/qwindowsvistastyle.dll
    tls/qschannelbackend.dll
)
for p in "${plugins[@]}"; do
    install -D -m644 "$sysroot/plugins/$p" "$stage/plugins/$p"
done
install -D -m644 /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/qtbase_ru.qm"
# Qt finds its plugins and translations beside the programs, wherever they are installed.
printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' >"$stage/qt.conf"

bash "$here/collect-dlls.sh" "$stage" "$sysroot"
find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -exec $triplet-strip --strip-unneeded {} +

# The uninstaller removes exactly what was installed: never a folder the user chose with files of
# their own in it.
{
    (cd "$stage" && find . -type f | sort) | sed 's|^\./||; s|/|\\|g; s|^|Delete "$INSTDIR\\|; s|$|"|'
    (cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed 's|^\./||; s|/|\\|g; s|^|RMDir "$INSTDIR\\|; s|$|"|'
} >"$out/stage/uninstall-files.nsh"

mkdir -p "$out"
setup=$out/$name-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" \
    -DUNINSTALL_LIST="$out/stage/uninstall-files.nsh" -DOUTFILE="$setup" -DICON="$build/src/pravix_opt.ico" \
    "$repo/packaging/windows/installer.nsi"

zipfile=$out/$name-$version-portable.zip
rm -f "$zipfile"
(cd "$out/stage" && zip -q -r -9 "$zipfile" "$name")

echo "$setup"
echo "$zipfile"
