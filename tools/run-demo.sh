#!/usr/bin/env bash
# Starts the reference lab server on loopback (when built) and the program against it.
set -euo pipefail
build=${1:-build}
server_pid=
if [ -x "$build/tools/labserver/labserver" ]; then
    "$build/tools/labserver/labserver" --demo &
    server_pid=$!
    trap 'kill $server_pid 2>/dev/null || true' EXIT
    sleep 0.5
fi
"$build/src/pravix_opt" "$@"
