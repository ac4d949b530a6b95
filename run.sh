#!/usr/bin/env bash
# Builds twofires and starts it. Esc quits; hold Enter for a new run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -DTWOFIRES_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target twofires
exec build/twofires
