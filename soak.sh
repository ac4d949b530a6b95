#!/usr/bin/env bash
# Runs the program in a virtual X server for a long time (default 30 minutes),
# with the main Enter key held for 1 s every 5 s, and prints the memory that
# it holds itself after 10 s and at the end. Usage: ./soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
cmake -S . -B build -DTWOFIRES_TESTS=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j"$(nproc)"
cd platforms/linux/tests
PYTHONPATH=../../../tests/system TWOFIRES=../../../build/twofires TWOFIRES_SOAK_SECONDS="${1:-1800}" \
    exec /usr/bin/python3 -m unittest -v test_reliability.Memory
