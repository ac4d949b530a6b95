#!/usr/bin/env bash
# Builds the benchmarks (release build, in build-bench/) and prints the
# figures of BENCHMARKS.md: the step and the run set-up on memory bitmaps,
# then the real binary's frames in a virtual X server for 20 s.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTWOFIRES_TESTS=OFF -DTWOFIRES_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
build-bench/bench/bench_step --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false "$@"
echo
/usr/bin/python3 bench/frame_pace.py build-bench/twofires 20
