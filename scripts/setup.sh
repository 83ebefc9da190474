#!/usr/bin/env bash
# Installs the Debian packages Vorelle needs to build, test and run. Idempotent: when every
# package is present it only checks and returns.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libgl-dev qt6-image-formats-plugins
    libmpfr-dev libgmp-dev zlib1g-dev libpng-dev libopenexr-dev
    parallel locales slurm-wlm munge procps iproute2
    xvfb xauth xdotool x11-apps imagemagick
    clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
