#!/usr/bin/env bash
# Builds the Debian package lumra-radio into dist/ and checks it with lintian:
#
#   ./scripts/package.sh            then: sudo apt install ./dist/lumra-radio_*.deb
#   ./scripts/package.sh --tools    only install the package tools (dpkg-dev, debhelper, lintian)
#
# The package is built from a fresh copy of the source tree (the files git knows, with their
# changes, and new files it does not ignore), never from a build directory of yours: nothing of
# build/ can leak into it. It builds with Ninja on every core, without the tests
# (DEB_BUILD_OPTIONS=nocheck, the build profile nocheck): ./scripts/test.sh runs those.
# DEB_BUILD_OPTIONS= (set, empty) or any value without nocheck builds the tests and runs them
# inside the package build as well; that needs what scripts/install-deps.sh installs.
#
# Environment:
#   LUMRA_DIST_DIR          where the .deb, .buildinfo and .changes go (default: dist/)
#   LUMRA_PACKAGE_WORK_DIR  scratch directory of the build, emptied first (default: build-deb/)
#   LUMRA_PACKAGE_JOBS      parallel jobs (default: the number of cores)
# Exit codes: 0 built and lintian clean, 3 the tools could not be installed, any other: the
# build or lintian failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another apt-get may be running (the test command's set-up, a desktop updater): wait for it.
# sudo leaves the caller's environment behind: env hands apt-get its own.
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

install_tools() {
    local missing=() p
    for p in dpkg-dev debhelper lintian; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "package.sh: installing ${missing[*]}"
    "${apt_get[@]}" update -qq && "${apt_get[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}"
}

if ! install_tools; then
    echo "package.sh: could not install dpkg-dev, debhelper and lintian" >&2
    exit 3
fi
[ "${1:-}" = --tools ] && exit 0

dist="${LUMRA_DIST_DIR:-$root/dist}"
work="${LUMRA_PACKAGE_WORK_DIR:-$root/build-deb}"
jobs="${LUMRA_PACKAGE_JOBS:-$(nproc)}"
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
src="$work/lumra-radio-$version"

rm -rf "$work"
mkdir -p "$src" "$dist"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files as they are now (a deleted one is left out) and untracked, not ignored ones.
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$src"
else
    tar -C "$root" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . |
        tar -xf - -C "$src"
fi

profiles=()
case " ${DEB_BUILD_OPTIONS=nocheck} " in
*" nocheck "*) profiles=(-Pnocheck) ;;
esac
export DEB_BUILD_OPTIONS

cd "$src"
if ! dpkg-checkbuilddeps "${profiles[@]}" >/dev/null 2>&1; then
    echo "package.sh: installing the build dependencies"
    "${apt_get[@]}" build-dep -y -qq --no-install-recommends "${profiles[@]}" "$src"
fi
dpkg-buildpackage -b -uc -us -j"$jobs" "${profiles[@]}"

changes="$work/lumra-radio_${version}_${arch}.changes"
deb="lumra-radio_${version}_${arch}.deb"
rm -f "$dist"/lumra-radio_* "$dist"/lumra-radio-dbgsym_*
# The debug symbols too: the .changes names them.
cp "$work"/*.deb "$work/lumra-radio_${version}_${arch}.buildinfo" "$changes" "$dist/"
echo "package.sh: built $dist/$deb ($(du -k "$dist/$deb" | cut -f1) KiB)"
echo "package.sh: Depends: $(dpkg-deb -f "$dist/$deb" Depends)"

# Errors and warnings fail; informational tags are shown.
echo "package.sh: lintian $(lintian --version | awk '{print $2}')"
# lintian leaves databases of its own (mldbm-elf-*) in TMPDIR: it gets a folder of the build's.
mkdir -p "$work/lintian-tmp"
TMPDIR="$work/lintian-tmp" lintian --display-info --fail-on error,warning "$changes"
rm -rf "$work/lintian-tmp"
echo "package.sh: lintian found no error or warning"
