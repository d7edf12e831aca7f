#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, run and test. Sourced by the other scripts.
set -euo pipefail

# Installs those of the given packages that are not installed yet.
korvane_install_missing() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

korvane_install_packages() {
    local packages=(
        cmake g++ make pkg-config
        qt6-base-dev libgl-dev
        libzip-dev zlib1g-dev libssl-dev
        libbenchmark-dev
        python3 python3-pyftpdlib python3-aiosmtpd
        zip unzip
        curl time openssl lftp strace
    )
    korvane_install_missing "${packages[@]}"
}
