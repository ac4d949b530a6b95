#!/usr/bin/env bash
# Builds twofires and runs every test: unit tests on memory bitmaps and the
# program itself in a virtual X server.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
# The window tests need Debian's python3, which sees python3-xlib.
cmake -S . -B build -DTWOFIRES_TESTS=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
