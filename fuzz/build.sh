#!/bin/sh
# Builds and optionally runs the libFuzzer target of the deployment-profile reader with clang,
# outside the CMake build and CTest.
#   fuzz/build.sh            build fuzz/out/fuzz_profile
#   fuzz/build.sh run [SECS] build, then fuzz for SECS seconds (60 by default) from fuzz/corpus and fuzz/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$here/out"
mkdir -p "$out" "$here/corpus" "$here/seeds"
keys=${PRAVIX_KEY_FILE:-$root/keys/development.keys}
key() { sed -n "s/^$1=\\([0-9A-Fa-f]*\\)\$/\\1/p" "$keys"; }
phrase=${PRAVIX_PASSPHRASE_FILE:-$root/keys/development.passphrase}

clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" $(pkg-config --cflags Qt6Core botan-2) \
    -DPRAVIX_VERSION='"0.0.0.0"' -DPRAVIX_DEFAULT_SERVER='"127.0.0.1"' \
    -DPRAVIX_KEY_E="\"$(key E)\"" -DPRAVIX_KEY_N="\"$(key N)\"" -DPRAVIX_KEY_D="\"$(key D)\"" \
    -DPRAVIX_PASSPHRASE_FILE_HEX="\"$(od -An -v -tx1 "$phrase" | tr -d ' \n')\"" \
    "$here/fuzz_profile.cpp" "$root/src/app/DeploymentProfile.cpp" "$root/src/app/RSA.cpp" \
    "$root/src/app/IdeaCbc.cpp" "$root/src/common/CbcStream.cpp" "$root/src/common/AppValues.cpp" \
    "$root/src/common/Crypto.cpp" \
    "$root/src/common/AnsiText.cpp" \
    $(pkg-config --libs Qt6Core botan-2) -o "$out/fuzz_profile"

if [ "${1:-}" = run ]; then
    "$out/fuzz_profile" -max_total_time="${2:-60}" -max_len=4096 -rss_limit_mb=1024 "$here/corpus" "$here/seeds"
fi
