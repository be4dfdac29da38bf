#!/usr/bin/env bash
# Installs the Debian 12 packages Lumra Radio needs to build, test and run, when missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev libqt6opengl6-dev
    libcurl4-openssl-dev zlib1g-dev ca-certificates openssl
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav
    libsoup2.4-1
    libtotem-plparser-dev
    icecast2 espeak-ng
    python3
    pulseaudio pulseaudio-utils
    xvfb xauth x11-utils xdotool imagemagick
    fonts-wine fonts-dejavu-core
    desktop-file-utils appstream
    clang libclang-rt-14-dev clang-format
    dbus systemd
    git
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: these packages are missing, and sudo is not installed to install" \
            "them; as root, run:" >&2
        echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
# sudo leaves the caller's environment behind: env hands apt-get its own. Another apt-get may be
# running (a desktop's updater, another install): wait for it rather than fail.
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
