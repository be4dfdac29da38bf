#!/usr/bin/env bash
# What a screen reader reads of the real window over AT-SPI, with an assistive technology
# running (the accessibility bus of a private session, its IsEnabled flag set, as a screen
# reader sets it): the web page's heading, text and link; the list's heading and web-link rows
# without their marks, their kind in the description; no markup in any name or description.
#
#   tests/window/atspi/check.sh PROGRAM
#
# Exit code 77 (skipped) when at-spi2-core or python3-pyatspi is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
skip() {
    echo "atspi check: skipped: $*" >&2
    exit 77
}
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing"
command -v dbus-run-session >/dev/null || skip "dbus-run-session (package dbus) is missing"
command -v Xvfb >/dev/null || skip "Xvfb (package xvfb) is missing"

if [ "${1:-}" != --inside ]; then
    exec dbus-run-session -- "$0" --inside "$program"
fi
program=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A display of its own: Xvfb takes the first free number itself and says which (xvfb-run -a
# guesses one first, and two tests starting together can both take it).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
mkdir -p "$work/www" "$work/home/temp" "$work/rt"
chmod 700 "$work/rt"
cp "$here/index.html" "$work/www/"
# The list in Windows-1250: a web link, a heading, a station.
printf '[INFO]\r\nVerzija=v1.1\r\n[LINKS]\r\nPocetna=http://127.0.0.1:1/\r\n[BiH]\r\n\xa4 Gradovi=\r\nRadio 1=http://127.0.0.1:9/a.mp3\r\n' >"$work/www/lista.txt"
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 0 --directory "$work/www" >"$work/http.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    port=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2 || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the page server did not start" >&2; exit 1; }
base="http://127.0.0.1:$port/"
/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids+=($!)
for _ in $(seq 50); do
    busctl --user status org.a11y.Bus >/dev/null 2>&1 && break
    sleep 0.1
done
busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true
HOME="$work/home" XDG_RUNTIME_DIR="$work/rt" XDG_STATE_HOME="$work/home/state" \
    XDG_CACHE_HOME="$work/home/cache" TEMP="$work/home/temp/" LUMRA_LIST_SERVER="$base" \
    LUMRA_HOME_PAGE="$base" no_proxy=127.0.0.1 QT_QPA_PLATFORM=xcb "$program" &
pids+=($!)
/usr/bin/python3 "$here/tree.py" "Lumra Radio" 40 >"$work/tree.txt"
cat "$work/tree.txt"
fail=0
expect() {
    if ! grep -qP "$1" "$work/tree.txt"; then
        echo "FAIL: no line matching $1" >&2
        fail=1
    fi
}
expect '\tdocument web\t'
expect '\theading\tDobro dosli\t'
expect '\tlabel\tPrvi pasus stranice\.\t'
expect '\tlink\tVeza na stanicu\t'
expect '\ttable cell\tGradovi\tnaslov$'
expect '\ttable cell\tPocetna\tweb stranica$'
expect '\ttable cell\tRadio 1\t'
if grep -P '\t[^\t]*<[a-z/]' "$work/tree.txt"; then
    echo "FAIL: markup in a name or description" >&2
    fail=1
fi
if grep -P '\t(\x{00A4}|\x{2022})' "$work/tree.txt"; then
    echo "FAIL: a row read with its mark" >&2
    fail=1
fi
exit $fail
