#!/usr/bin/env bash
# What the web panel costs: peak memory (PSS of the program and the engine's helper processes)
# and the time from start until the window is shown, with the panel and without it.
#
#   bench/webpanel_bench.sh [--runs N] [--xvfb]
#
# Builds two trees when they are missing: $LUMRA_BENCH_WEB (default build-bench-web, the
# panel on) and $LUMRA_BENCH_NOWEB (default build-bench-noweb, -DLUMRA_WITH_WEBENGINE=OFF).
# Each run starts the program against a list server on 127.0.0.1 (the web panel tests' pages),
# reads the time it logs "window shown" and when the page's border was set, samples
# /proc/*/smaps_rollup of the whole process tree every 20 ms until 1.5 s after the page (or 4 s
# without a panel), then closes it. Prints each run and the medians. Offscreen by default;
# --xvfb runs it under Xvfb instead (GL on: Mesa's software GL and LLVM come in, more memory).
# PSS splits a library's pages among every process mapping it, so other programs using Qt
# WebEngine at the same time make the figures smaller: measure on a quiet machine. LUMRA_BENCH_NO_BUILD=1 takes the
# binaries as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
xvfb=0
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    *) echo "usage: $0 [--runs N] [--xvfb]" >&2; exit 2 ;;
    esac
done

web_tree=${LUMRA_BENCH_WEB:-$root/build-bench-web}
noweb_tree=${LUMRA_BENCH_NOWEB:-$root/build-bench-noweb}
build() { # tree, webengine ON/OFF
    [ "${LUMRA_BENCH_NO_BUILD:-0}" = 1 ] && [ -x "$1/src/app/lumra-radio" ] && return
    local log
    log=$(mktemp)
    if ! { [ -f "$1/build.ninja" ] || cmake -S "$root" -B "$1" -G Ninja \
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMRA_WITH_WEBENGINE="$2"; } >"$log" 2>&1 ||
       ! cmake --build "$1" --target lumra-radio >>"$log" 2>&1; then
        cat "$log" >&2
        echo "$0: building $1 failed" >&2
        exit 1
    fi
    rm -f "$log"
}
build "$web_tree" ON
build "$noweb_tree" OFF

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" TEMP="$work"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

measure=(python3 "$root/bench/webpanel_measure.py" "$runs" "$root/tests/web/pages"
         "$web_tree/src/app/lumra-radio" "$noweb_tree/src/app/lumra-radio")
if [ "$xvfb" -eq 1 ]; then
    unset QT_QPA_PLATFORM
    xvfb-run -a -s "-screen 0 1280x1024x24" "${measure[@]}"
else
    export QT_QPA_PLATFORM=offscreen
    "${measure[@]}"
fi
