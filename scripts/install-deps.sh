#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Standalone need, if any are missing.
set -euo pipefail

packages=(
    cmake ninja-build ccache pkg-config g++
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libpng-dev libjpeg-dev zlib1g-dev
    googletest libgtest-dev libbenchmark-dev libebur128-dev
    libsndfile1-dev liblilv-dev lv2-dev sordi clang libclang-rt-14-dev patch
    xvfb xauth matchbox-window-manager x11-utils x11-apps jackd2 jalv
    # Other makers' LV2 plug-ins, which the hosted tests must never take for the build; x42-dpl
    # is also the benchmark's peer limiter.
    x42-plugins calf-plugins
    libexpat1-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
