#!/usr/bin/env bash
# Installs what Bootlatch needs, builds Korvane and Bootlatch, installs both into one folder and
# starts Bootlatch from there, so that it proposes Korvane.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
korvane_install_packages
cmake -S . -B build -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
cmake --install build --prefix build/install
exec ./build/install/bin/bootlatch "$@"
