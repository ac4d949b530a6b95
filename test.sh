#!/usr/bin/env bash
# Builds twofires and runs every test: unit tests on memory bitmaps and the
# program itself in a virtual X server.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
cmake -S . -B build -DTWOFIRES_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
