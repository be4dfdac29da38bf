#!/usr/bin/env bash
# How long the GUI thread stands still, against the aim of 100 ms: the program's own GUI thread
# (answers to a D-Bus question every 100 ms) while the window shows a list's news and notice
# texts of every size tried (tst_listfaults textsAtABoundedCost: the notice's box, the running
# window with the pointer over the news, the start), and the media engine's event loop (a 5 ms
# timer's lateness) in each stream fault of tst_streamfaults. The tests themselves only catch a
# hang (a bound of seconds); the figures are here.
#
#   bench/guistall_bench.sh [--runs N] [--build DIR] [--only listfaults|streamfaults]
#
# Runs each test N times (default 3) from the build tree (default build/, built as it is) with
# the hang bound out of the way, reads the figures they log, and prints per row the median and
# the worst of the runs, marked where the worst is over the aim. Run it on a quiet machine: a
# loaded one shows its own load here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
build="$root/build"
only=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--only listfaults|streamfaults]" >&2; exit 2 ;;
    esac
done
for t in tst_listfaults tst_streamfaults; do
    [ -x "$build/tests/faults/$t" ] || {
        echo "$0: $build/tests/faults/$t is missing: cmake --build $build first" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen LUMRA_AUDIO_SINK="fakesink sync=true" LC_ALL=C.UTF-8
export GSETTINGS_BACKEND=memory
# Never a hang bound in the way of a figure.
export LUMRA_GUI_HANG_LIMIT_MS=600000

python3 "$root/bench/guistall_measure.py" "$runs" "$root/tests/support/runtest.sh" \
    "$build/tests/faults" "$only"
