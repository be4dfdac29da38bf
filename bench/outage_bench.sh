#!/usr/bin/env bash
# How soon a station plays again by itself after its server was away for a minute (a Wi-Fi
# drop, a router restart), side by side with Goodvibes (a GTK radio player from Debian) on the
# same sine-tone Icecast mount on 127.0.0.1 and the same PulseAudio null sink; with the silent
# gaps of a recording of steady play before and after.
#
#   bench/outage_bench.sh [--program [LABEL=]PATH]... [--outage S] [--steady S] [--no-goodvibes]
#
# --program defaults to build/src/app/lumra-radio; give it more than once to compare builds
# (e.g. --program before=/tmp/old/lumra-radio --program after=build/src/app/lumra-radio).
# Installs what it needs and is missing with apt-get (pulseaudio, pulseaudio-utils, xvfb,
# xdotool, x11-utils, openbox, goodvibes). Starts its own Xvfb, window manager, session bus and
# PulseAudio; stops all of them at the end. About 3 minutes per player; bench/outage_measure.py
# says how each figure is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=()
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --program) programs+=(--program "$2"); shift 2 ;;
    --no-goodvibes) args+=("$1"); shift ;;
    --outage | --steady) args+=("$1" "$2"); shift 2 ;;
    -h | --help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--program [LABEL=]PATH]... [--outage S] [--steady S] [--no-goodvibes]" >&2
       exit 2 ;;
    esac
done
[ ${#programs[@]} -gt 0 ] || programs=(--program "this program=$root/build/src/app/lumra-radio")
for ((i = 1; i < ${#programs[@]}; i += 2)); do
    path=${programs[i]#*=}
    if [ ! -x "$path" ]; then
        echo "$0: no program at $path: build it (cmake --build build --target lumra-radio)" >&2
        exit 1
    fi
done

need=()
for pair in pulseaudio:pulseaudio parec:pulseaudio-utils pactl:pulseaudio-utils Xvfb:xvfb \
            xdotool:xdotool xprop:x11-utils openbox:openbox goodvibes:goodvibes; do
    command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${need[@]}" >/dev/null || echo "$0: could not install ${need[*]}" >&2
fi

measure_pid=""
on_signal() {
    trap - INT TERM
    if [ -n "$measure_pid" ] && kill -TERM "$measure_pid" 2>/dev/null; then
        wait "$measure_pid" || true
    fi
    exit 130
}
trap on_signal INT TERM
python3 "$root/bench/outage_measure.py" "${programs[@]}" "${args[@]}" &
measure_pid=$!
status=0
wait "$measure_pid" || status=$?
exit "$status"
