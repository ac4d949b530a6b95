#!/usr/bin/env bash
# Builds the benchmarks (release build, in build-bench/) and prints the
# figures of BENCHMARKS.md: the step and the run set-up on memory bitmaps,
# then the real binary's frames in a virtual X server for 20 s, then the web
# page's cost of a frame and its CPU in the three browser engines, beside
# the native build's CPU in the same run; and where the page's main thread
# spends its time in Chromium's profiler.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTWOFIRES_TESTS=OFF -DTWOFIRES_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
build-bench/bench/bench_step --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false "$@"
echo
/usr/bin/python3 bench/frame_pace.py build-bench/twofires 20
echo

# The web page and the page of the frame's cost, and the browsers' drivers.
./web.sh >/dev/null
cmake -S . -B build-web -DTWOFIRES_BENCH=ON >/dev/null
cmake --build build-web -j"$(nproc)" --target web_frame twofires_profiled
platforms/web/tests/install-tools.sh
node bench/web_bench.js build-web/twofires.html build-web/bench/web_frame.html build-bench/twofires 20
echo
node bench/web_profile.js build-web/bench/twofires_profiled.html bench/one_pixel.html 10
