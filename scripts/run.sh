#!/usr/bin/env bash
# Builds Lumra Radio and runs it against the demo list server on 127.0.0.1: ./scripts/run.sh
#
#   ./scripts/run.sh                 install what is missing, build into build/, start the demo
#                                    list server (demo/serve.py) and the program; closing the
#                                    window, Ctrl+C or SIGTERM stops everything it started
#   ./scripts/run.sh --server-only   only the demo list server, until Ctrl+C (for a program you
#                                    start yourself with LUMRA_LIST_SERVER set to its address)
#
# Without a display (no $DISPLAY or $WAYLAND_DISPLAY) the program runs under xvfb-run.
# LUMRA_BUILD_DIR picks another build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

server_only=0
case "${1:-}" in
    "") ;;
    --server-only) server_only=1 ;;
    -h | --help)
        sed -n '2,11s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "run.sh: unknown option '$1' (try --help)" >&2
        exit 2
        ;;
esac

"$root/scripts/install-deps.sh"

build="${LUMRA_BUILD_DIR:-$root/build}"
if [ "$server_only" -eq 0 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" --parallel
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lumra-run.XXXXXX")
demo_pid=""
demo_in=""
app_pgid=""

cleanup() {
    trap - EXIT INT TERM
    if [ -n "$app_pgid" ]; then
        # The program and everything it started (the web engine's processes, xvfb-run's X
        # server) share its process group.
        if kill -TERM -- "-$app_pgid" 2>/dev/null; then
            wait "$app_pgid" 2>/dev/null || true
        fi
    fi
    if [ -n "$demo_pid" ]; then
        # The demo server stops when its stdin closes, and stops its Icecast with it.
        [ -n "$demo_in" ] && exec {demo_in}>&-
        wait "$demo_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Starting the demo list server (Icecast 2 on 127.0.0.1) ..."
coproc DEMO { exec python3 "$root/demo/serve.py"; }
# Bash forgets the coprocess's variables when it ends: keep them. Its descriptors are not
# passed on to the other children, so only this script holds the server's stdin open.
demo_pid=$DEMO_PID
demo_out=${DEMO[0]}
demo_in=${DEMO[1]}
ready=""
read -r ready <&"$demo_out" || true
if [ -z "$ready" ]; then
    echo "run.sh: the demo list server did not start (see the messages above)" >&2
    exit 1
fi
base=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["base"])' "$ready")
python3 - "$ready" <<'EOF'
import json, sys
demo = json.loads(sys.argv[1])
print(f"Demo list server: {demo['base']}  (list {demo['list']})")
for s in demo["stations"]:
    print(f"  {s['section']:7} {s['caption']:28} {s['format']} {s['kbps']} kbit/s")
for s in demo["broken"]:
    print(f"  {s['section']:7} {s['caption']:28} deliberately broken")
EOF

if [ "$server_only" -eq 1 ]; then
    echo "Press Ctrl+C to stop it. Start the program with:"
    echo "  LUMRA_LIST_SERVER=$base $build/src/app/lumra-radio"
    wait "$demo_pid" || true
    exit 0
fi

app=(env LUMRA_LIST_SERVER="$base" LUMRA_HOME_PAGE="$base" TEMP="$work/"
    "$build/src/app/lumra-radio")
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    app=(env XDG_RUNTIME_DIR="$work/runtime" "${app[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (\$DISPLAY is not set): running the program under xvfb-run, where nobody sees it."
    app=(xvfb-run -a -s "-screen 0 1280x1024x24" "${app[@]}")
fi

echo "Starting Lumra Radio ..."
# A process group of its own, so that the clean-up reaches all of it.
setsid "${app[@]}" &
app_pgid=$!
status=0
wait "$app_pgid" || status=$?
exit "$status"
