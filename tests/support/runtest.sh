#!/usr/bin/env bash
# Starts one test the way CTest runs it: tests/support/runtest.sh TEST [ARGS...]
#
# The web engine refuses to start as root with its sandbox on, so a test run by root gets the
# sandbox turned off (QTWEBENGINE_DISABLE_SANDBOX=1, as the program turns it off for itself);
# every other user keeps the sandbox, as every listener has it.
#
#   tests/support/runtest.sh --as-program TEST [ARGS...]
#
# leaves that to the test: one that prepares the engine as the program does (the program's own
# prepareWebEngineEnvironment()) turns the sandbox off for root by itself, and checks that it
# does.
#
#   tests/support/runtest.sh --unprivileged TEST [ARGS...]
#
# runs the test once more as an unprivileged user (LUMRA_SANDBOX_USER, default nobody), with a
# HOME and XDG_RUNTIME_DIR of its own and the sandbox on: CI runs as root, and there this is the
# only run with the sandbox every listener has. The test gets LUMRA_EXPECT_SANDBOX=1, so a
# sandbox that is off fails it. Exit code 77 (a skipped test) when not root, or when the user,
# setpriv, user namespaces or a way for that user to reach the tree cannot be had; each says why.
set -euo pipefail

# No test reaches the machine's own system bus (logind would keep the machine awake for a test
# that plays): a test that needs one makes it (SessionBus stands in for both buses).
export DBUS_SYSTEM_BUS_ADDRESS="${DBUS_SYSTEM_BUS_ADDRESS:-unix:path=/nonexistent/lumra-test-system-bus}"

if [ "${1:-}" = --as-program ]; then
    shift
    exec "$@"
fi
if [ "${1:-}" != --unprivileged ]; then
    if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX+set}" ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    exec "$@"
fi
shift

skip() {
    echo "runtest.sh: skipped: $*" >&2
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "not root: the ordinary run of this test has the sandbox on already"
[ $# -ge 1 ] || {
    echo "usage: $0 --unprivileged TEST [ARGS...]" >&2
    exit 2
}
user=${LUMRA_SANDBOX_USER:-nobody}
uid=$(id -u "$user" 2>/dev/null) || skip "no user $user"
gid=$(id -g "$user")
[ "$uid" -ne 0 ] || skip "$user is root"
command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
as_user() {
    setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"
}
as_user true 2>/dev/null || skip "cannot become $user (uid $uid)"

# The engine's sandbox puts each renderer into user, PID and network namespaces of its own. Qt
# WebEngine turns Chromium's setuid sandbox helper off (--disable-setuid-sandbox), so where an
# unprivileged user cannot create user namespaces the engine starts anyway, its renderers under
# their seccomp filter but in the program's own namespaces (measured with Qt WebEngine 6.4.2).
# That is the machine's setting, not the program's fault.
as_user unshare --user --pid --net --fork true 2>/dev/null ||
    skip "$user cannot create user namespaces here: the engine's renderers would get no namespaces"

test_path=$(readlink -f "$(command -v "$1")")
shift
source_dir=$(cd "$(dirname "$0")/../.." && pwd -P)
build_dir=$(dirname "$test_path")
# What the test reads: its executable, the pages and servers of the source tree.
needed=("$test_path" "$source_dir/scripts/streamserver.py" "$source_dir/tests/web/pages")
readable() {
    for f in "${needed[@]}"; do
        as_user test -r "$f" || return 1
    done
    as_user test -x "$test_path"
}
# The first directory on the way to $1 that the user cannot pass; nothing when there is none.
blocking_directory() {
    local d="" part parts
    IFS=/ read -ra parts <<<"${1#/}"
    for part in "${parts[@]}"; do
        d="$d/$part"
        if ! as_user test -x "$d"; then
            echo "$d"
            return
        fi
    done
}

if [ -z "${LUMRA_RUNTEST_NAMESPACE:-}" ] && ! readable; then
    # A tree below a directory the user cannot pass (a clone in /root): the run gets a mount
    # namespace of its own in which that directory is covered by an empty one the user can pass,
    # with the tree moved back in at its own path. Nothing outside the run changes.
    unshare --mount --propagation private true 2>/dev/null ||
        skip "$user cannot reach $test_path, and no mount namespace can be made to show it"
    LUMRA_RUNTEST_NAMESPACE=1 exec unshare --mount --propagation private "$0" --unprivileged \
        "$test_path" "$@"
fi

work=$(mktemp -d /tmp/lumra-unprivileged.XXXXXX)
child=""
cleanup() {
    if [ -n "$child" ]; then kill -KILL "$child" 2>/dev/null || true; fi
    # Never into another file system: nothing of the tree is mounted below $work, and nothing
    # that is may be removed.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null || true; fi' TERM INT
chmod 755 "$work"
mkdir -m 700 "$work/home" "$work/runtime"
chown "$uid:$gid" "$work/home" "$work/runtime"

if [ -n "${LUMRA_RUNTEST_NAMESPACE:-}" ]; then
    # The trees are held at mount points outside $work while the blocking directory is covered,
    # then moved (not bound: nothing stays behind) to their own paths.
    hold=$(mktemp -d /run/lumra-unprivileged.XXXXXX 2>/dev/null || mktemp -d /dev/shm/lumra.XXXXXX)
    mount -t tmpfs -o mode=700 lumra-hold "$hold"
    covered=" "
    n=0
    for tree in "$source_dir" "$build_dir"; do
        blocked=$(blocking_directory "$tree")
        [ -n "$blocked" ] || continue
        n=$((n + 1))
        mkdir "$hold/$n"
        mount --bind "$tree" "$hold/$n"
        if [[ "$covered" != *" $blocked "* ]]; then
            mount -t tmpfs -o mode=755 lumra-unprivileged "$blocked"
            covered+="$blocked "
        fi
        mkdir -p "$tree"
        mount --move "$hold/$n" "$tree"
    done
    umount "$hold"
    rmdir "$hold"
    readable || skip "the tree's files are not readable by $user (a clone made with umask 077?)"
fi

# The user's own environment: what CTest and the sanitizer run set for the test, without root's
# session, with the sandbox as an ordinary user has it.
env=("PATH=$PATH" "HOME=$work/home" "XDG_RUNTIME_DIR=$work/runtime" "USER=$user"
    "LOGNAME=$user" "TMPDIR=/tmp" "LUMRA_EXPECT_SANDBOX=1")
for name in QT_QPA_PLATFORM LUMRA_AUDIO_SINK LC_ALL LANG GSETTINGS_BACKEND CI \
    QTWEBENGINE_CHROMIUM_FLAGS ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS LUMRA_GUI_HANG_LIMIT_MS; do
    if [ -n "${!name+set}" ]; then env+=("$name=${!name}"); fi
done
echo "runtest.sh: as $user (uid $uid) with the engine's sandbox on, HOME=$work/home" >&2
cd "$work"
as_user env -i "${env[@]}" "$test_path" "$@" &
child=$!
status=0
wait "$child" || status=$?
# A signal the shell took while waiting: wait again for the test's own end.
while kill -0 "$child" 2>/dev/null; do
    wait "$child" || status=$?
done
child=""
exit "$status"
