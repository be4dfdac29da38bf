#!/usr/bin/env bash
# Builds every target (the programs, the tests, the benchmarks) a second time with clang and
# warnings as errors (build-clang/), and runs the tests of tests/base and tests/directory
# there: gcc and clang warn about different things, and the core's rules are checked as clang
# compiled them. scripts/test.sh runs this on CI after the normal tests; ./scripts/clangbuild.sh
# runs it anywhere. Extra arguments go to ctest instead of the label choice (e.g. -R tst_inifile).
#
# Release (no debug information): the cheapest build that still compiles and links all of it,
# about 290 CPU seconds from nothing. With ccache installed, compiles go through it, with the
# paths under the source tree made relative (CCACHE_BASEDIR) so a clone elsewhere hits too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMRA_CLANG_BUILD_DIR:-$root/build-clang}"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMRA_WARNINGS_AS_ERRORS=ON -DLUMRA_PACKAGE_TEST=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    trap 'rm -rf --one-file-system "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
if [ $# -eq 0 ]; then
    set -- -L '^(base|directory)$'
fi
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
