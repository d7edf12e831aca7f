#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test. Fails when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
korvane_install_packages
cmake -S . -B build-tests -DKORVANE_BUILD_TESTS=ON -DKORVANE_BUILD_BENCH=ON
cmake --build build-tests -j"$(nproc)"
cd build-tests
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
