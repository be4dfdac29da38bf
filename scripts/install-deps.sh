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
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
