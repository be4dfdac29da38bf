#!/usr/bin/env bash
# The Debian package end to end: scripts/package.sh builds it from the source tree and lintian
# finds no error or warning; the package holds the programs and the desktop files where a desktop
# looks for them, and carries the project's version. With LUMRA_PACKAGE_INSTALL_TEST=1 it is
# then installed into this very system with apt-get, as a user would install it: the programs
# run from /usr/bin, the installed launcher and metadata validate, lumra-radio started by the
# launcher's command reads a list server on 127.0.0.1 and shows its window and the server's
# page (offscreen, with only what Depends brought, no Recommends); then the package is
# purged and no file of it may remain. Without the variable those steps are left out (they
# change the system: CI sets it on its throw-away machine).
#
#   checkdeb.sh SOURCE_DIR WORK_DIR VERSION CMAKE
#
# Exit code 77 (the test's skip code): the package tools are missing and cannot be installed.
set -euo pipefail
source_dir=$1
work=$2
version=$3
cmake=$4
id=org.lumraradio.LumraRadio

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIPPED: $*"
    exit 77
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || skip_sudo=1
    sudo=(sudo -n)
fi

if ! { command -v dpkg-buildpackage && command -v dh && command -v lintian; } >/dev/null; then
    [ -z "${skip_sudo:-}" ] ||
        skip "dpkg-dev, debhelper and lintian are not installed, and installing them needs a password"
    "$source_dir/scripts/package.sh" --tools ||
        skip "dpkg-dev, debhelper and lintian are not installed and could not be installed"
fi

# --- build and lint -------------------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
LUMRA_DIST_DIR="$work/dist" LUMRA_PACKAGE_WORK_DIR="$work/build" \
    "$source_dir/scripts/package.sh" >"$work/package.log" 2>&1 || {
    tail -n 150 "$work/package.log"
    fail "scripts/package.sh failed (whole log: $work/package.log)"
}
# What lintian said, and the figures of the package.
sed -n '/^package.sh: built/,$p' "$work/package.log"

arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb="$work/dist/lumra-radio_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb: the package's version differs from the project's $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

# The package's tree passes the checks of a cmake --install tree (every file where a desktop looks
# for it, the icons' sizes, the launcher's lines, AppStream's view of the whole), has the Debian
# files, and holds nothing of the build (libraries, headers) outside /usr/bin and /usr/share.
dpkg-deb -x "$deb" "$work/tree"
"$cmake" -DPREFIX="$work/tree/usr" -DMAN_SUFFIX=.gz -DAPPSTREAMCLI="$(command -v appstreamcli)" \
    -P "$source_dir/tests/packaging/checkinstall.cmake" || fail "the package's tree is incomplete"
for f in copyright changelog.gz; do
    [ -f "$work/tree/usr/share/doc/lumra-radio/$f" ] || fail "the package lacks /usr/share/doc/lumra-radio/$f"
done
stray=$(cd "$work/tree" && find . ! -type d ! -path './usr/bin/*' ! -path './usr/share/*')
[ -z "$stray" ] || fail "files outside /usr/bin and /usr/share: $stray"

if [ "${LUMRA_PACKAGE_INSTALL_TEST:-0}" != 1 ]; then
    echo "install, start and purge left out: LUMRA_PACKAGE_INSTALL_TEST=1 installs the package"
    echo "into this system and purges it afterwards (CI does)"
    exit 0
fi
[ -z "${skip_sudo:-}" ] || skip "installing the package needs root or sudo without a password"

# --- install --------------------------------------------------------------------------------
export DEBIAN_FRONTEND=noninteractive
apt_get=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 -y -q)
installed_by_us=0
server_pid=
program_pid=
cleanup() {
    [ -z "$program_pid" ] || kill -KILL "$program_pid" 2>/dev/null || true
    [ -z "$server_pid" ] || kill -TERM "$server_pid" 2>/dev/null || true
    if [ "$installed_by_us" = 1 ]; then
        "${apt_get[@]}" purge lumra-radio >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' lumra-radio 2>/dev/null | grep -q "ok installed"; then
    echo "note: lumra-radio $(dpkg-query -W -f='${Version}' lumra-radio) was installed; replacing it"
fi
# Without Recommends: what Depends names must be enough for the program to start.
installed_by_us=1
"${apt_get[@]}" install --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    fail "apt-get install $deb failed"
}
dpkg-query -W -f='${Status}' lumra-radio | grep -qx "install ok installed" ||
    fail "lumra-radio is not installed after apt-get install"
dpkg-query -L lumra-radio >"$work/files.txt"

# --- the installed programs -----------------------------------------------------------------
help=$(/usr/bin/lumra-radio-list --help) || fail "/usr/bin/lumra-radio-list --help failed"
grep -q "lumra-radio-list" <<<"$help" || fail "lumra-radio-list --help names no usage: $help"
desktop-file-validate /usr/share/applications/$id.desktop ||
    fail "desktop-file-validate rejects the installed launcher"
appstreamcli validate --no-net --strict /usr/share/metainfo/$id.metainfo.xml ||
    fail "appstreamcli rejects the installed metadata"

# lumra-radio against a list server on 127.0.0.1: it downloads the list (the copy it keeps is
# the served file byte for byte), shows the notice of that list and then its window, and the
# web panel loads the server's address (the server answers it with its 404 page) and runs its
# script in it.
run="$work/run"
mkdir -p "$run/served" "$run/temp" "$run/home" "$run/runtime"
chmod 700 "$run/runtime"
printf '[INFO]\r\nVerzija=v%s\r\nPoruka=PACKAGE-TEST-NOTICE\r\nInfo=Paket radi.\r\n[BiH]\r\nRadio Paket=http://127.0.0.1:9/paket.mp3\r\n' \
    "$version" >"$run/served/lista.txt"
python3 "$source_dir/tests/support/listserver.py" --root "$run/served" --ignore-stdin \
    --log "$run/requests.log" >"$run/port" </dev/null 2>"$run/server.log" &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$run/port" ] && break
    sleep 0.1
done
port=$(head -n 1 "$run/port")
[ -n "$port" ] || fail "the list server did not start: $(cat "$run/server.log")"
base="http://127.0.0.1:$port/"

# Started as the menu starts it: the launcher's Exec line (without its field codes, with none to
# fill in), the command looked up on the system's PATH.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/$id.desktop | head -n 1)
read -r -a launcher <<<"${exec_line//%[a-zA-Z]/}"
[ "$(PATH=/usr/bin:/bin command -v "${launcher[0]}")" = /usr/bin/lumra-radio ] ||
    fail "the launcher's Exec line ($exec_line) does not start /usr/bin/lumra-radio"
env -i PATH=/usr/bin:/bin HOME="$run/home" XDG_CONFIG_HOME="$run/home/config" \
    XDG_CACHE_HOME="$run/home/cache" XDG_RUNTIME_DIR="$run/runtime" LC_ALL=C.UTF-8 \
    TEMP="$run/temp" LUMRA_LIST_SERVER="$base" LUMRA_HOME_PAGE="$base" \
    LUMRA_CONNECT_TIMEOUT=5 LUMRA_STALL_TIMEOUT=5 LUMRA_MESSAGE_BOX_ECHO=1 \
    LUMRA_AUDIO_SINK="fakesink sync=true" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES='lumra.*.debug=true' no_proxy=127.0.0.1 \
    "${launcher[@]}" >"$run/program.log" 2>&1 </dev/null &
program_pid=$!
# Whether the program runs (an ended child that was not waited for yet is no longer running).
running() {
    local stat
    stat=$(cat "/proc/$program_pid/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}
# Waits (at most 120 s: a loaded machine) for a line of the program's log.
wait_for() {
    local i
    for i in $(seq 1200); do
        grep -qF -- "$1" "$run/program.log" && return 0
        running || {
            cat "$run/program.log"
            fail "lumra-radio ended before \"$1\""
        }
        sleep 0.1
    done
    cat "$run/program.log"
    fail "lumra-radio did not log \"$1\""
}
wait_for "lumra.app: window shown"
wait_for 'lumra.page: page border: "done"'
kill -TERM "$program_pid"
for _ in $(seq 300); do
    running || break
    sleep 0.1
done
running && fail "lumra-radio did not end within 30 s of SIGTERM"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" = 0 ] || [ "$status" = 143 ] || {
    cat "$run/program.log"
    fail "lumra-radio ended with status $status on SIGTERM"
}
cmp -s "$run/served/lista.txt" "$run/temp/lista.dat" ||
    fail "the list copy in TEMP is not the served list"
notice=$(grep -n "PACKAGE-TEST-NOTICE" "$run/program.log" | head -n 1 | cut -d: -f1)
shown=$(grep -n "lumra.app: window shown" "$run/program.log" | head -n 1 | cut -d: -f1)
[ -n "$notice" ] && [ "$notice" -lt "$shown" ] || {
    cat "$run/program.log"
    fail "the notice of the served list did not come before the window"
}
grep -q "^GET /$(printf '\t')" "$run/requests.log" || fail "the web panel did not ask the server for its page"

# --- purge ----------------------------------------------------------------------------------
"${apt_get[@]}" purge lumra-radio >"$work/purge.log" 2>&1 || {
    cat "$work/purge.log"
    fail "apt-get purge lumra-radio failed"
}
installed_by_us=0
if dpkg-query -W -f='${Status}' lumra-radio 2>/dev/null | grep -qv "not-installed"; then
    fail "lumra-radio is still known to dpkg: $(dpkg-query -W -f='${Status}' lumra-radio)"
fi
# A path of the package may remain only as a directory another package owns too.
left=()
while IFS= read -r path; do
    [ "$path" != /. ] || continue # the root, listed by every package
    [ -e "$path" ] || [ -L "$path" ] || continue
    [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
echo "installed, started and purged: nothing of the package remains"
