#!/usr/bin/env bash
# Builds twofires and starts it. Esc quits; hold Enter for a new run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
# A new build folder is configured without the tests, which need more than
# the program; one that ./test.sh configured keeps its tests.
if [ -f build/CMakeCache.txt ]; then
    cmake -S . -B build >/dev/null
else
    cmake -S . -B build -DTWOFIRES_TESTS=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target twofires
exec build/twofires
