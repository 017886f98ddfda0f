# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread and
# std::mutex need them). Used by tools/windows/build-sysroot.sh for every library and by
# `make windows` for the program. Pass it by absolute path: Qt's platform detection reads a
# relative one against its own source folder.
#
# PRAVIX_WINDOWS_SYSROOT (cache or environment) names the sysroot the libraries were installed
# into; find_package, find_library and pkg-config look there and never at the Linux host's files.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_pravix_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_pravix_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_pravix_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_pravix_triplet}-windres)
set(CMAKE_AR ${_pravix_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_pravix_triplet}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_pravix_triplet}-objdump CACHE FILEPATH "")

if(NOT PRAVIX_WINDOWS_SYSROOT AND DEFINED ENV{PRAVIX_WINDOWS_SYSROOT})
    set(PRAVIX_WINDOWS_SYSROOT $ENV{PRAVIX_WINDOWS_SYSROOT})
endif()
set(PRAVIX_WINDOWS_SYSROOT "${PRAVIX_WINDOWS_SYSROOT}" CACHE PATH
    "Folder the Windows libraries are installed into (prefix with bin, lib, include)")
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRAVIX_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${_pravix_triplet})
if(PRAVIX_WINDOWS_SYSROOT)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${PRAVIX_WINDOWS_SYSROOT})
    list(APPEND CMAKE_PREFIX_PATH ${PRAVIX_WINDOWS_SYSROOT})
    # pkg-config reads only the sysroot's .pc files; their paths are already absolute.
    set(ENV{PKG_CONFIG_LIBDIR} ${PRAVIX_WINDOWS_SYSROOT}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
# Programs (moc, rcc, uic, code generators) come from the host; everything linked from the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's cross build runs the host's moc, rcc and uic (Debian's Qt 6.4.2).
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
