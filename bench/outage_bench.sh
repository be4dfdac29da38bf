#!/usr/bin/env bash
# How soon a station plays again by itself after a loss (its server away 10 s to 5 minutes, its
# mount gone, a relay that resets or holds the connections), and when it stops claiming to play,
# side by side with Goodvibes (a GTK radio player from Debian): both at once on the same
# sine-tone Icecast mount on 127.0.0.1, each into a PulseAudio null sink of its own, both as an
# ordinary user.
#
#   bench/outage_bench.sh [--program PATH] [--rows KIND:S,...] [--user NAME] [--no-goodvibes]
#
# --program defaults to build/src/app/lumra-radio (copied aside for the run, so that a rebuild
# meanwhile does not change it); --rows picks rows (default: away:10,30,45,75,120,300, mount:30,
# cut:20, hole:20,60; see bench/outage_measure.py); --user the ordinary user (default nobody).
# Installs what it needs and is missing with apt-get (pulseaudio, pulseaudio-utils, xvfb,
# xdotool, x11-utils, openbox, goodvibes). Starts its own Xvfb, window manager, session buses and
# PulseAudio; stops all of them at the end. The default rows take about 20 minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/src/app/lumra-radio"
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --program) program="$2"; shift 2 ;;
    --no-goodvibes) args+=("$1"); shift ;;
    --rows | --user) args+=("$1" "$2"); shift 2 ;;
    -h | --help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--program PATH] [--rows KIND:S,...] [--user NAME] [--no-goodvibes]" >&2
       exit 2 ;;
    esac
done
if [ ! -x "$program" ]; then
    echo "$0: no program at $program: build it (cmake --build build --target lumra-radio)" >&2
    exit 1
fi
aside=$(mktemp -d /tmp/lumra-outage-bench-XXXXXX)
chmod 755 "$aside"
cp "$program" "$aside/lumra-radio"
trap 'rm -rf "$aside"' EXIT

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
    rm -rf "$aside"
    exit 130
}
trap on_signal INT TERM
python3 "$root/bench/outage_measure.py" --program "$aside/lumra-radio" "${args[@]}" &
measure_pid=$!
status=0
wait "$measure_pid" || status=$?
exit "$status"
