#!/usr/bin/env bash
# Builds everything and runs every test: ./scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh"

build="${LUMRA_BUILD_DIR:-$root/build}"
# CI builds with warnings as errors; a developer's build only shows them.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMRA_WARNINGS_AS_ERRORS="$werror"
cmake --build "$build" --parallel

# A session's runtime directory, or one of this run's own, removed at the end (the tests' D-Bus,
# dconf and PulseAudio leave their sockets in it).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    trap 'rm -rf --one-file-system "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
# The package test (packaging_deb, after all the others) builds and lints the Debian package;
# on CI's throw-away machine it also installs it into the system, starts it and purges it.
# Never on a developer's machine unless asked for with LUMRA_PACKAGE_INSTALL_TEST=1.
if [ "${CI:-}" = true ]; then
    export LUMRA_PACKAGE_INSTALL_TEST=1
fi
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
echo "test.sh: build and tests took ${SECONDS} s"

# CI also builds everything with clang, warnings as errors, and runs its cheap tests there
# (scripts/clangbuild.sh: about 290 CPU seconds from nothing, far less with ccache). A failure
# there fails the run at the end, like the sanitizer run below.
extra=0
if [ "${CI:-}" = true ]; then
    phase=$SECONDS
    "$root/scripts/clangbuild.sh" || extra=1
    echo "test.sh: clang build and tests took $((SECONDS - phase)) s"
fi

# After the normal run: the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
# in a second build tree, then a short fixed run of every fuzz target. LUMRA_SKIP_SANITIZERS=1
# leaves both out (a quick local run); the figures say where the time goes.
# Both run to their end, so one report shows everything; the script fails if either failed.
if [ "${LUMRA_SKIP_SANITIZERS:-0}" != 1 ]; then
    phase=$SECONDS
    "$root/scripts/sanitizers.sh" || extra=1
    echo "test.sh: sanitizer build and tests took $((SECONDS - phase)) s"
    phase=$SECONDS
    "$root/scripts/fuzz.sh" --smoke || extra=1
    echo "test.sh: fuzz smoke runs took $((SECONDS - phase)) s"
fi
echo "test.sh: ${SECONDS} s in all"
exit $extra
