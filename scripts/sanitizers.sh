#!/usr/bin/env bash
# Builds the program and its tests a second time under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and runs the tests there: ./scripts/sanitizers.sh
# Extra arguments go to ctest (e.g. -R tst_inifile). scripts/test.sh runs this after the
# normal tests.
#
# The web engine runs under ASan too, except for one check: Qt WebEngine's own library frees
# objects with a size other than the one they were made with, so new_delete_type_mismatch is
# off (every test that builds the window has the engine in it). Leaks that libraries keep on
# purpose are listed in tests/sanitizers/lsan.supp.
#
# The Debian package's test is left out: the package builds from the source tree, not from this
# build, so it would be the normal run's package once more.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMRA_ASAN_BUILD_DIR:-$root/build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DLUMRA_WITH_WEBENGINE=ON -DLUMRA_PACKAGE_TEST=OFF >/dev/null
cmake --build "$build" --parallel

# A session's runtime directory, or one of this run's own, removed at the end.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    trap 'rm -rf --one-file-system "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
supp="$root/tests/sanitizers"
asan="abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"

export ASAN_OPTIONS="$asan:new_delete_type_mismatch=0"
# tst_tray is left out here: it shows the window on an Xvfb of its own, where the web engine
# starts on desktop GL (Mesa's llvmpipe), and under AddressSanitizer that start-up does not end
# within the test's 180 s; LeakSanitizer also reports what glib and the unloaded GL driver keep
# after xcb starts. The normal run tests the tray.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -E '^tst_tray$' "$@"
