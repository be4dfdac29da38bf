#!/usr/bin/env bash
# What a page that allocates without end costs: peak memory of the program's whole process tree
# (the web engine's renderer included) while its web panel shows such a page, for each program
# given (by default this tree's build), e.g. a build from before the page's memory was bounded.
#
#   bench/hostilepage_bench.sh [--seconds S] [--cap MIB] [--program PATH]...
#
# Each run lasts S seconds (default 30) or until the tree's RSS passes MIB (default 4096), when
# the program is stopped so that the machine keeps its memory; the figure then reads ">= cap".
# Offscreen; as root with the sandbox off, as the engine needs. LUMRA_BUILD_DIR picks the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=30
cap=4096
programs=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --cap) cap=$2; shift 2 ;;
    --program) programs+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--seconds S] [--cap MIB] [--program PATH]..." >&2; exit 2 ;;
    esac
done
if [ ${#programs[@]} -eq 0 ]; then
    programs=("${LUMRA_BUILD_DIR:-$root/build}/src/app/lumra-radio")
fi
for p in "${programs[@]}"; do
    [ -x "$p" ] || { echo "$0: no program at $p (build it first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" TEMP="$work" QT_QPA_PLATFORM=offscreen
export LUMRA_AUDIO_SINK="fakesink sync=true"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
python3 "$root/bench/hostilepage_measure.py" "$seconds" "$cap" "$root/tests/web/pages" \
    "${programs[@]}"
