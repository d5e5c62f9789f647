#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   install-deps.sh build   what building the plug-in and `palnor` needs (make build, make run,
#                           make install, make package)
#   install-deps.sh test    that, and what the tests, benchmarks and fuzzers need (make test, make
#                           bench, make asan, make tsan, make fuzz, CI)
# A user who only builds and installs the plug-in gets no test tool and no other maker's plug-in.
set -euo pipefail

profile="${1:-build}"

build_packages=(
    cmake ninja-build ccache pkg-config g++ patch
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core fonttools
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libsndfile1-dev libexpat1-dev
    # make package: CPack's Debian generator finds the binaries with file and their libraries'
    # packages with dpkg-shlibdeps.
    dpkg-dev file
)

test_packages=(
    # Test and benchmark frameworks, and libebur128 as the independent loudness reference.
    googletest libgtest-dev libbenchmark-dev libebur128-dev
    # The LV2 test host and its checkers.
    liblilv-dev lv2-dev sordi
    # libFuzzer and the sanitizers' runtime.
    clang libclang-rt-14-dev
    # A virtual display with a window manager, a dummy JACK server and a real LV2 host.
    xvfb xauth matchbox-window-manager x11-utils x11-apps jackd2 jalv
    # The package's checks: lintian, the LV2 tools that list installed plug-ins and presets, and
    # man to find the manual page.
    lintian lilv-utils man-db
    # Other makers' LV2 plug-ins, which the hosted tests must never take for the build; x42-dpl
    # is also the benchmark's peer limiter.
    x42-plugins calf-plugins
)

case "$profile" in
    build) packages=("${build_packages[@]}") ;;
    test)  packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    *)     echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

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
