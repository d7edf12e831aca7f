#!/usr/bin/env bash
# Installs what Korvane needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
korvane_install_packages
cmake -S . -B build -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
exec ./build/app/korvane "$@"
