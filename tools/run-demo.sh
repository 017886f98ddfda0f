#!/usr/bin/env bash
# The program against the reference lab server with its demo data, ready to order:
#   - the lab server listens on a free loopback port;
#   - the program's data, settings and documents live in a sandbox under the build folder
#     (BUILD/demo), never in the user's own folders;
#   - the sandbox holds a deployment profile naming that server (signed with the build's keys,
#     the development keys unless the build was configured with others) and the demo account.
# Stopping the program stops the lab server. Extra arguments go to the program.
set -euo pipefail

build=${1:-build}
shift || true
if ! absolute=$(cd "$build" 2>/dev/null && pwd); then
    echo "run-demo: no build folder $build; build first (make build)" >&2
    exit 1
fi
build=$absolute

app="$build/src/pravix_opt"
cli="$build/src/pravix-cli"
labserver="$build/tools/labserver/labserver"
admin="$build/tools/pravix-admin/pravix-admin"
for tool in "$app" "$cli" "$labserver" "$admin"; do
    if [ ! -x "$tool" ]; then
        echo "run-demo: $tool is missing; build first (make build)" >&2
        exit 1
    fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<EOF
run-demo: no display (DISPLAY and WAYLAND_DISPLAY are empty).
Run the demo on a virtual screen instead:
    xvfb-run -a -s "-screen 0 1024x768x24" make run
or with the offscreen platform (no window to see, for a quick start-up check):
    QT_QPA_PLATFORM=offscreen make run
EOF
    [ "${QT_QPA_PLATFORM:-}" = offscreen ] || exit 1
fi

sandbox="$build/demo"
mkdir -p "$sandbox"/{data,config,cache,Documents,system,orders}
export XDG_DATA_HOME="$sandbox/data"
export XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache"
# No lab-mode marker: the demo saves like a customer, into the sandbox's documents folder.
export PRAVIX_SYSTEM_DIR="$sandbox/system"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$sandbox/Documents" >"$XDG_CONFIG_HOME/user-dirs.dirs"
unset http_proxy HTTP_PROXY

portfile="$sandbox/labserver.port"
rm -f "$portfile"
"$labserver" --demo --port 0 --store "$sandbox/orders" >"$portfile" 2>"$sandbox/labserver.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

port=
for _ in $(seq 100); do
    port=$(head -n 1 "$portfile" 2>/dev/null | tr -dc '0-9')
    [ -n "$port" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "run-demo: the lab server did not start:" >&2
        cat "$sandbox/labserver.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "run-demo: the lab server did not report its port" >&2
    exit 1
fi
server="127.0.0.1:$port"

mkdir -p "$XDG_DATA_HOME/pravix_opt"
"$admin" profile --host "$server" -o "$XDG_DATA_HOME/pravix_opt/pravix_opt.cert"
printf '%s\n' demo-password | "$cli" settings --company "Демо-фотостудия" \
    --address "ул. Примерная, 1" --phones "+7 000 000-00-00" --manager "Демо" \
    --email demo@example.com --password-stdin >/dev/null

echo "run-demo: lab server on $server (orders arrive in $sandbox/orders); data in $sandbox"
"$app" "$@"
