#!/usr/bin/env bash
# What the player costs and how it sounds, side by side with the floors (the program's own stack
# alone: bench/floorplayer, a bare web view without and with a playbin, and gst-launch-1.0
# playbin) and Goodvibes (a GTK radio player from Debian) on the same sine-tone Icecast mount on
# 127.0.0.1: buffering pauses in steady play, silent gaps in a recording of what plays, warm
# start latency, CPU while playing and idle, the processes and the memory footprint shown and
# minimised. The players run as an ordinary user, as a listener runs them (this program's web
# engine with its sandbox on), and this program once more as root (without it).
#
#   bench/player_bench.sh [--quick] [--program PATH] [--build DIR] [--floor PATH]
#                         [--compare LABEL=DIR]... [--duration S] [--gap-seconds S]
#                         [--runs N] [--rounds N] [--user NAME] [--no-root]
#                         [--program-env NAME=VALUE]... [--cold-homes] [--no-goodvibes]
#
# --program defaults to build/src/app/lumra-radio (--build DIR: DIR's), --floor to
# build/bench/floorplayer; both must be where USER can read them. --compare LABEL=DIR adds
# another build dir's program (an older commit, a branch) in a column of its own, measured in
# the same rounds; every figure is also given as a ratio to floor B. --quick:
# 60 s of steady play instead of 300 s and gap runs of 15 s instead of 40 s. --user: the
# ordinary user (default nobody). --rounds N: each player N times, the table gives medians.
# --program-env: more environment for this program, e.g. engine flags to weigh
# (QTWEBENGINE_CHROMIUM_FLAGS=--enable-low-end-device-mode). --runs 0 leaves out the warm
# starts and gap runs. Each windowed player first starts once, unmeasured, so that its home
# holds what a listener's does; --cold-homes leaves that out. Installs what it needs and is
# missing with apt-get (pulseaudio, pulseaudio-utils, xvfb, xdotool, x11-utils, openbox,
# util-linux, goodvibes; Goodvibes' column says "n/a" when it cannot be had). Starts its own
# Xvfb, window manager, session buses (root's and the user's) and PulseAudio with a null sink;
# stops all of them and removes its temporary directories at the end. A full run takes about
# 40 minutes, --quick about 15; bench/player_measure.py says how each figure is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/src/app/lumra-radio
floor=$root/build/bench/floorplayer
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --program) program=$2; shift 2 ;;
    --build) program=$2/src/app/lumra-radio; shift 2 ;;
    --floor) floor=$2; shift 2 ;;
    --compare)
        [ $# -ge 2 ] && [[ "$2" == *=* ]] || { echo "$0: --compare wants LABEL=DIR" >&2; exit 2; }
        args+=(--compare "${2%%=*}=${2#*=}/src/app/lumra-radio"); shift 2 ;;
    --quick | --no-goodvibes) args+=("$1"); shift ;;
    --no-root | --cold-homes) args+=("$1"); shift ;;
    --duration | --gap-seconds | --runs | --rounds | --user | --program-env)
        [ $# -ge 2 ] || { echo "$0: $1 wants a value" >&2; exit 2; }
        args+=("$1" "$2"); shift 2 ;;
    -h | --help) sed -n '2,31s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--quick] [--program PATH] [--build DIR] [--floor PATH]" \
            "[--compare LABEL=DIR]... [--duration S] [--gap-seconds S] [--runs N]" \
            "[--rounds N] [--user NAME] [--no-root] [--program-env NAME=VALUE]..." \
            "[--cold-homes] [--no-goodvibes]" >&2; exit 2 ;;
    esac
done
if [ ! -x "$program" ]; then
    echo "$0: no program at $program: build it (cmake --build build --target lumra-radio)" \
         "or give --program PATH" >&2
    exit 1
fi
if [ ! -x "$floor" ]; then
    echo "$0: no floor at $floor: build it (cmake --build build --target floorplayer)" \
         "or give --floor PATH" >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs root (page frames in /proc/PID/pagemap, /proc/kpagecount)" >&2
    exit 1
fi

# The bench's own extras; the project's dependencies come from scripts/install-deps.sh.
need=()
for pair in pulseaudio:pulseaudio parec:pulseaudio-utils pactl:pulseaudio-utils Xvfb:xvfb \
            xdotool:xdotool xprop:x11-utils openbox:openbox setpriv:util-linux; do
    command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${need[@]}" >/dev/null
fi
if ! command -v goodvibes >/dev/null || ! command -v goodvibes-client >/dev/null; then
    { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends goodvibes ||
      { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
          apt-get install -y -qq --no-install-recommends goodvibes; }; } >/dev/null 2>&1 ||
        echo "$0: goodvibes could not be installed: its column says n/a" >&2
fi

# The measuring script starts and stops every process itself; this trap passes a signal on to
# it and waits until it has cleaned up.
measure_pid=""
on_signal() {
    trap - INT TERM
    if [ -n "$measure_pid" ] && kill -TERM "$measure_pid" 2>/dev/null; then
        wait "$measure_pid" || true
    fi
    exit 130
}
trap on_signal INT TERM
python3 "$root/bench/player_measure.py" --program "$program" --floor "$floor" "${args[@]}" &
measure_pid=$!
status=0
wait "$measure_pid" || status=$?
exit "$status"
