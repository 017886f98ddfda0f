# Front end for the CMake build. `make run` and `make test` work on a fresh Debian 12 as root:
# they install whatever Debian packages are missing first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# Rebuilds on the same machine (another clone, the sanitizer build after a clean) reuse compiled
# objects when ccache is there; paths are taken relative to the clone so clones share them. With
# debug information ccache would also key every object on the build folder, so that is left out
# (the objects' debug information then names the folder that first built them).
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_ARGS += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

PACKAGES := cmake ninja-build g++ pkg-config make \
	qt6-base-dev qt6-base-dev-tools libqt6network6 libqt6sql6-sqlite qt6-image-formats-plugins \
	qt6-httpserver-dev qt6-websockets-dev qt6-translations-l10n \
	libbotan-2-dev libjpeg62-turbo-dev libexiv2-dev libtiff-dev liblcms2-dev libheif-dev \
	tinyproxy xvfb xauth x11-utils libimage-exiftool-perl time \
	desktop-file-utils appstream dpkg-dev file openssl \
	qtkeychain-qt6-dev dbus dbus-bin gnome-keyring libsecret-tools \
	libvips-dev bc ccache dosfstools fusefat libglib2.0-bin gsettings-desktop-schemas libcurl4-openssl-dev \
	man-db groff-base \
	clang libclang-rt-14-dev

# The Windows cross build: MinGW-w64, the host's Qt tools, the sources' unpacking and the libraries'
# build tools, NSIS and zip for the package, Wine and Xvfb for its tests.
WINDOWS_PACKAGES := cmake ninja-build make pkg-config python3 qt6-base-dev qt6-base-dev-tools \
	g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
	dpkg-dev devscripts nasm tcl nsis zip wine64 xvfb xauth x11-utils fonts-dejavu-core qt6-translations-l10n
WINDOWS_BUILD ?= build-windows
WINDOWS_DIST  ?= $(WINDOWS_BUILD)/dist
# Cross-build the tests too (they run under Wine with `make windows-test`).
WINDOWS_TESTS ?= OFF
WINDOWS_SYSROOT_SCRIPT := tools/windows/build-sysroot.sh

.PHONY: setup configure build test test-asan fuzz run install package clean \
	setup-windows windows-sysroot windows windows-package windows-test windows-sysroot-archive

# Installs the Debian packages of $(1) that are missing.
define install_missing
	@missing=$$(for p in $(1); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		if [ "$$(id -u)" != 0 ]; then SUDO=sudo; fi; \
		$$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
		$$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

setup:
	$(call install_missing,$(PACKAGES))

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPRAVIX_SANITIZE=ON $(CMAKE_ARGS)

# The sanitizer build runs the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
		ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) -LE slow

test: setup
	$(MAKE) build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DPRAVIX_FUZZ=ON $(CMAKE_ARGS)

# Every libFuzzer target, built with clang, run for FUZZ_SECONDS each from its seeds; a crash fails.
fuzz: setup $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	QT_QPA_PLATFORM=offscreen sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: setup
	$(MAKE) build
	bash tools/run-demo.sh $(BUILD)

# PREFIX=/usr/local by default; DESTDIR works as usual.
PREFIX ?= /usr/local
install: setup
	$(MAKE) build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: setup
	$(MAKE) build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)

setup-windows:
	$(call install_missing,$(WINDOWS_PACKAGES))

# Builds the sysroot into the cache folder named by the script's hash, or reuses it; prints its path.
windows-sysroot: setup-windows
	bash $(WINDOWS_SYSROOT_SCRIPT)

# The sysroot folder is read each time, so a changed recipe reconfigures the build against its own.
windows: windows-sysroot
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
		-DPRAVIX_WINDOWS_SYSROOT=$$(bash $(WINDOWS_SYSROOT_SCRIPT) --print-path) \
		-DPRAVIX_WINDOWS_TESTS=$(WINDOWS_TESTS) $(CMAKE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The NSIS installer and the portable zip, into $(WINDOWS_DIST).
windows-package: windows
	bash tools/windows/package.sh $(WINDOWS_BUILD) $$(bash $(WINDOWS_SYSROOT_SCRIPT) --print-path) \
		$(WINDOWS_DIST)

# Under Wine (private prefixes in temporary folders, on Xvfb): the installer installs, the programs
# start and the uninstaller cleans up; an order of Unicode-named photos sent by the Windows
# pravix-cli reaches the lab as the Linux one sends it; then the cross-built tests run. The Linux
# build gives the lab server and the Linux client.
windows-test: windows-package
	$(MAKE) build
	bash tools/windows/check-package.sh $$(ls $(WINDOWS_DIST)/PravixOpt-*-setup.exe | head -n1)
	bash tools/windows/wine-send-compare.sh $(BUILD) $(WINDOWS_DIST)/stage/PravixOpt
	$(MAKE) windows WINDOWS_TESTS=ON
	bash tools/windows/wine-tests.sh $(WINDOWS_BUILD) $$(bash $(WINDOWS_SYSROOT_SCRIPT) --print-path)

# Packs the finished sysroot for machines that should not build it (CI looks in ../shared/windows).
WINDOWS_ARCHIVE_DIR ?= ../shared/windows
windows-sysroot-archive: windows-sysroot
	@sysroot=$$(bash $(WINDOWS_SYSROOT_SCRIPT) --print-path); mkdir -p $(WINDOWS_ARCHIVE_DIR) && \
	tar -C $$(dirname $$sysroot) -c $$(basename $$sysroot) | xz -T4 -6 \
		>$(WINDOWS_ARCHIVE_DIR)/$$(basename $$sysroot).tar.xz && \
	echo $(WINDOWS_ARCHIVE_DIR)/$$(basename $$sysroot).tar.xz
