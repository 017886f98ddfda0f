#!/usr/bin/env bash
# Builds every library the Windows programs link, for x86_64 MinGW-w64 (posix threads), from
# Debian 12's own source packages, into a cache folder outside the clone:
#
#   ${PRAVIX_WINDOWS_CACHE:-$HOME/.cache/pravix-windows}/sysroot-<hash>
#
# <hash> covers this script and the toolchain file, so a changed recipe builds a new sysroot and an
# unchanged one is reused. The folder is complete when it holds the file `sysroot-ready`; it is
# relocatable (pkg-config files name their own folder), so it may be packed and unpacked elsewhere.
#
#   tools/windows/build-sysroot.sh              build (or reuse) and print the sysroot's path
#   tools/windows/build-sysroot.sh --print-path print the path the current recipe builds into
#   tools/windows/build-sysroot.sh --prefix DIR build into DIR instead (stamps make reruns resume)
#   PREFIX=DIR tools/windows/build-sysroot.sh --only tiff exiv2
#                                               rebuild just these (working on a recipe)
#
# JOBS (default: min(10, cores)) bounds the compile jobs. Qt takes them; the small libraries are
# built one after another alongside it with a quarter of them, since Qt's build is the long pole.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32

# Debian 12 (bookworm, with its security and point updates) source packages, pinned by version
# and by the SHA-256 of their .dsc. apt-get checks each .dsc it downloads against the signed
# Sources index; the pinned sum checks it again wherever it came from (the sources folder is
# reused), and dpkg-source checks every tarball against the .dsc's checksums before unpacking.
versions=(
    "qt6-base=6.4.2+dfsg-10 1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970"
    "qt6-imageformats=6.4.2-1 7d93571259633da49f72d9763de84b0884048136cb84a090977b4dcd6554de9d"
    "qtkeychain=0.13.2-5 cf11c05bd89eaace84e2861b00cdcb038ff078556cd889ccde3ce3bc047b05f1"
    "sqlite3=3.40.1-2+deb12u2 ee3459ae9d00939741c7708fc1b8ce1bde12d8c3fb1dfa005bbbc8651d884e23"
    "curl=7.88.1-10+deb12u15 2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4"
    "botan=2.19.3+dfsg-1+deb12u1 e009dcbea88bf4433ca2240d44be7e2d5a0a7b6e67e0d875d165d3454e1e38a0"
    "expat=2.5.0-1+deb12u6 d2e94b02e0b74273163249eb9e9baff0addef2b40def864f9f11e2ec1543fd46"
    "exiv2=0.27.6-1 18920bc170894258833cedf8d077e0c14d77412086b91238a3bfdeb450a4609f"
    "tiff=4.5.0-6+deb12u5 b51c0da55295ac77ff4200d52862200f82bbc24456649534ec14412198801920"
    "lcms2=2.14-2+deb12u1 8328883a2b25ac3017bdacd1b1b1b60a3ae1f1e68a7e92d94b03060274cd10c5"
    "libjpeg-turbo=1:2.1.5-2 d718ead0dfbcbc8523665c02a7f7152e31039ded641d022868722623bb3b486d"
    "libde265=1.0.11-1+deb12u4 f3504814445f3b8971a9907c27676444db474bb2dc49b1e1319ae1a70f9fd143"
    "libheif=1.15.1-1+deb12u3 cab7c1255051e1e8c2d370955b7f03a97dc578d4b01d7227805ce12ca477ad22"
)
# zlib is Debian's own MinGW build (libz-mingw-w64-dev, in /usr/x86_64-w64-mingw32).

cache=${PRAVIX_WINDOWS_CACHE:-$HOME/.cache/pravix-windows}
hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
prefix=${PREFIX:-$cache/sysroot-$hash}

only=()
case "${1:-}" in
--only)
    shift
    only=("$@")
    ;;
--print-path)
    echo "$prefix"
    exit 0
    ;;
--prefix)
    prefix=$(realpath -m "$2")
    ;;
"") ;;
*)
    echo "usage: $0 [--print-path | --prefix DIR | --only LIBRARY...]" >&2
    exit 2
    ;;
esac

if [ -e "$prefix/sysroot-ready" ]; then
    echo "$prefix"
    exit 0
fi

cores=$(nproc)
JOBS=${JOBS:-$((cores < 10 ? cores : 10))}
side_jobs=$((JOBS / 4 > 0 ? JOBS / 4 : 1))
# Qt leaves one job to the small libraries where there are few cores.
qt_jobs=$((JOBS > 2 ? JOBS - side_jobs : JOBS))

work=$prefix.work
logs=$prefix.logs
stamps=$prefix/.stamps
sources=$cache/sources
mkdir -p "$prefix" "$work" "$logs" "$stamps" "$sources" "$prefix/lib/pkgconfig"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export PRAVIX_WINDOWS_SYSROOT=$prefix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=

cmake_common=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DPRAVIX_WINDOWS_SYSROOT="$prefix"
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_BUILD_TYPE=Release
    "${launcher[@]}"
)

log() { echo "[$(date -u +%H:%M:%S)] $*" >&2; }

# --- sources -----------------------------------------------------------------------------------

fetch_sources() {
    local apt=$work/apt
    mkdir -p "$apt/lists/partial"
    # The registry and suites the machine already uses, as deb-src, in a private list: the system's
    # own lists stay untouched.
    local uri sec
    uri=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ \
        2>/dev/null | head -n1 | tr -d ' ' || true)
    sec=$(grep -rhoE 'https?://[^ ]*/debian-security/?( |$)' /etc/apt/sources.list \
        /etc/apt/sources.list.d/ 2>/dev/null | head -n1 | tr -d ' ' || true)
    uri=${uri:-http://deb.debian.org/debian}
    sec=${sec:-http://deb.debian.org/debian-security}
    cat >"$apt/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $sec bookworm-security main
EOF
    local opts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$apt/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    local missing=()
    local v
    for v in "${versions[@]}"; do
        local pin=${v% *}
        local name=${pin%%=*} ver=${pin#*=}
        [ -e "$sources/${name}_${ver#*:}.dsc" ] || missing+=("$pin")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "downloading ${missing[*]}"
        apt-get -q "${opts[@]}" update >"$logs/apt-update.log" 2>&1
        (cd "$sources" && apt-get -q "${opts[@]}" source --download-only "${missing[@]}") \
            >"$logs/apt-source.log" 2>&1
    fi
}

# Unpacks a source package (checking the .dsc checksums, applying Debian's patches) into $work
# and prints the folder.
unpack() {
    local name=$1 v ver sum
    for v in "${versions[@]}"; do
        if [ "${v%%=*}" = "$name" ]; then
            ver=${v#*=} && ver=${ver% *} && sum=${v##* }
        fi
    done
    local dsc=$sources/${name}_${ver#*:}.dsc
    if ! echo "$sum  $dsc" | sha256sum --quiet -c - >&2; then
        echo "$dsc is not the pinned one" >&2
        return 1
    fi
    local dir=$work/src-$name
    rm -rf "$dir"
    dpkg-source --no-copy -x "$dsc" "$dir" >"$logs/unpack-$name.log" 2>&1
    echo "$dir"
}

# Runs one library's recipe unless its stamp is there; the log keeps the output and the time.
step() {
    local name=$1
    shift
    [ -e "$stamps/$name" ] && return 0
    log "building $name"
    local start=$SECONDS
    # A background job, not a condition, so that `set -e` holds inside the recipe.
    ("$@") >"$logs/$name.log" 2>&1 &
    if ! wait $!; then
        log "FAILED $name, see $logs/$name.log"
        tail -n 30 "$logs/$name.log" >&2
        return 1
    fi
    echo "$((SECONDS - start))" >"$stamps/$name"
    log "built $name in $((SECONDS - start)) s"
}

cmake_build() { # src build-dir jobs cmake-args...
    local src=$1 bld=$2 jobs=$3
    shift 3
    rm -rf "$bld"
    cmake -S "$src" -B "$bld" "${cmake_common[@]}" "$@"
    cmake --build "$bld" -j "$jobs"
    cmake --install "$bld"
}

# --- recipes -----------------------------------------------------------------------------------

build_sqlite3() {
    local src
    src=$(unpack sqlite3)
    # The amalgamation (one C file for every platform) is generated with host tools (tclsh,
    # lemon), then compiled for Windows.
    mkdir -p "$src/bld"
    (cd "$src/bld" && ../configure --disable-tcl --disable-readline && make -j "$side_jobs" sqlite3.c)
    (cd "$src/bld" && $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
        -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_FTS5 \
        -DSQLITE_ENABLE_JSON1 -c sqlite3.c -o sqlite3.o && $triplet-ar rcs libsqlite3.a sqlite3.o)
    install -D -m644 "$src/bld/libsqlite3.a" "$prefix/lib/libsqlite3.a"
    install -D -m644 "$src/bld/sqlite3.h" "$prefix/include/sqlite3.h"
    install -D -m644 "$src/src/sqlite3ext.h" "$prefix/include/sqlite3ext.h"
    cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: 3.40.1
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_qtbase() {
    local src
    src=$(unpack qt6-base)
    # Only the modules the program uses; DBus, Concurrent, Xml, PrintSupport and OpenGLWidgets
    # stay out. OpenGL itself stays on: 6.4.2's windows platform plugin needs it to compile. The
    # dfsg tarball lacks wintab (tablet events) and SQLite (built above). Qt's bundled image,
    # font and regex libraries are named explicitly so that nothing the side builds install
    # meanwhile changes what Qt picks.
    cmake_build "$src" "$work/build-qtbase" "$qt_jobs" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_opengl=ON -DFEATURE_opengl_desktop=ON -DFEATURE_vulkan=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_odbc=OFF \
        -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
        -DFEATURE_sql_db2=OFF -DFEATURE_sql_mimer=OFF \
        -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_brotli=OFF -DFEATURE_zstd=OFF \
        -DFEATURE_gssapi=OFF -DFEATURE_libproxy=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
        -DFEATURE_system_zlib=ON -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF \
        -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a"
}

build_libjpeg() {
    local src
    src=$(unpack libjpeg-turbo)
    cmake_build "$src" "$work/build-libjpeg" "$side_jobs" \
        -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF \
        -DREQUIRE_SIMD=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_lcms2() {
    local src
    src=$(unpack lcms2)
    (cd "$src" && ./configure --host=$triplet CC=$triplet-gcc-posix --prefix="$prefix" \
        --enable-shared --disable-static --without-jpeg --without-tiff --without-zlib \
        && make -j "$side_jobs" -C src install && make install-pkgconfigDATA && make -C include install)
}

build_tiff() {
    local src
    src=$(unpack tiff)
    # JPEG- and Deflate-compressed TIFFs are read; the rarer codecs' libraries stay out.
    cmake_build "$src" "$work/build-tiff" "$side_jobs" \
        -DBUILD_SHARED_LIBS=ON -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
        -Dcxx=OFF -Djpeg=ON -Dzlib=ON -Dold-jpeg=ON -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
        -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF
}

build_expat() {
    local src
    src=$(unpack expat)
    # Debian's security fixes test `XML_GE == 1` and `XML_DTD == 1`: its rules pass -DXML_GE=1 and
    # its autotools build defines XML_DTD as 1, where CMake's header defines it empty.
    local bld=$work/build-expat
    rm -rf "$bld"
    cmake -S "$src/expat" -B "$bld" "${cmake_common[@]}" -DCMAKE_C_FLAGS=-DXML_GE=1 \
        -DEXPAT_SHARED_LIBS=ON -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' \
        "$bld/expat_config.h"
    cmake --build "$bld" -j "$side_jobs"
    cmake --install "$bld"
}

build_exiv2() {
    local src
    src=$(unpack exiv2)
    cmake_build "$src" "$work/build-exiv2" "$side_jobs" \
        -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF \
        -DEXIV2_ENABLE_PRINTUCS2=OFF -DEXIV2_ENABLE_LENSDATA=ON -DEXIV2_ENABLE_VIDEO=OFF \
        -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_SSH=OFF \
        -DEXIV2_ENABLE_BMFF=OFF -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF \
        -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF -DEXIV2_ENABLE_WIN_UNICODE=OFF \
        -DEXIV2_TEAM_WARNINGS_AS_ERRORS=OFF -DEXIV2_ENABLE_DYNAMIC_RUNTIME=OFF
}

build_libde265() {
    local src
    src=$(unpack libde265)
    cmake_build "$src" "$work/build-libde265" "$side_jobs" \
        -DBUILD_SHARED_LIBS=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
}

build_libheif() {
    local src
    src=$(unpack libheif)
    cmake_build "$src" "$work/build-libheif" "$side_jobs" \
        -DBUILD_SHARED_LIBS=ON -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF \
        -DWITH_AOM_ENCODER=OFF -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF \
        -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_KVAZAAR=OFF \
        -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DWITH_FUZZERS=OFF -DBUILD_TESTING=OFF \
        -DENABLE_PLUGIN_LOADING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
}

build_botan() {
    local src
    src=$(unpack botan)
    # Only the modules the program uses (and what they pull in), as a static archive like the
    # Linux build links.
    (cd "$src" && /usr/bin/python3 configure.py --os=mingw --cpu=x86_64 --cc=gcc \
        --cc-bin=$triplet-g++-posix --ar-command=$triplet-ar --prefix="$prefix" \
        --disable-shared-library --without-documentation \
        --minimized-build --build-targets=static \
        --enable-modules=aes,aes_ni,aes_vperm,gcm,aead,idea,idea_sse2,blowfish,md5,sha1,sha1_sse2,sha2_32,sha2_64,hmac,hmac_drbg,auto_rng,system_rng,argon2,pbkdf2,numbertheory,hex,base64,entropy,win32_stats,rdseed \
        --link-method=copy \
        && make -j "$side_jobs" && make install)
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix/lib/pkgconfig/botan-2.pc"
}

build_curl() {
    local src
    src=$(unpack curl)
    # TLS through Schannel: the Windows trust store and no OpenSSL to ship.
    cmake_build "$src" "$work/build-curl" "$side_jobs" \
        -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
        -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF \
        -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
        -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

build_qtkeychain() {
    local src
    src=$(unpack qtkeychain)
    # The Windows credential store is its default backend there.
    cmake_build "$src" "$work/build-qtkeychain" "$qt_jobs" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF \
        -DBUILD_SHARED_LIBS=ON -DQTKEYCHAIN_STATIC=OFF
}

build_qtimageformats() {
    local src
    src=$(unpack qt6-imageformats)
    # For the TIFF plugin (the program writes TIFF through QImageWriter), on the libtiff above;
    # the small TGA, WBMP and ICNS plugins come along unasked and are not shipped.
    cmake_build "$src" "$work/build-qtimageformats" "$qt_jobs" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_tiff=ON -DFEATURE_system_tiff=ON \
        -DFEATURE_webp=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
}

# pkg-config files name their own folder, so the sysroot works wherever it is unpacked.
relocate_pkgconfig() {
    local pc
    for pc in "$prefix"/lib/pkgconfig/*.pc; do
        sed -i -e "s|$prefix|\${pcfiledir}/../..|g" "$pc"
    done
}

# --- order -------------------------------------------------------------------------------------

# The whole order sits in one function, read before it runs, and the script ends right after it:
# editing this file while a build is under way cannot change what that build does next.
main() {
    total_start=$SECONDS
    fetch_sources

    if [ ${#only[@]} -gt 0 ]; then
        for name in "${only[@]}"; do
            rm -f "$stamps/$name"
            step "$name" "build_${name//-/_}"
        done
        relocate_pkgconfig
        exit 0
    fi

    # The small libraries, in dependency order, alongside Qt.
    side_chain() {
        step libjpeg build_libjpeg
        step lcms2 build_lcms2
        step tiff build_tiff
        step expat build_expat
        step exiv2 build_exiv2
        step libde265 build_libde265
        step libheif build_libheif
        step botan build_botan
        step curl build_curl
    }

    step sqlite3 build_sqlite3
    side_chain &
    side_pid=$!
    qt_status=0
    step qtbase build_qtbase || qt_status=$?
    side_status=0
    wait $side_pid || side_status=$?
    if [ $qt_status != 0 ] || [ $side_status != 0 ]; then
        log "the sysroot is incomplete; a rerun resumes after the libraries already built"
        exit 1
    fi
    step qtkeychain build_qtkeychain
    step qtimageformats build_qtimageformats
    relocate_pkgconfig

    rm -rf "$work"
    elapsed=$((SECONDS - total_start))
    {
        echo "built $(date -u +%Y-%m-%dT%H:%MZ) with JOBS=$JOBS on $cores cores in $elapsed s"
        for s in "$stamps"/*; do echo "$(basename "$s"): $(cat "$s") s"; done
    } >"$prefix/sysroot-ready"
    cat "$prefix/sysroot-ready" >&2
    echo "$prefix"
}

main; exit
