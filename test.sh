#!/usr/bin/env bash
# Builds twofires and runs every test: unit tests on memory bitmaps, the
# program itself in virtual X servers, the Windows build under Wine, the web
# build in node and in three browser engines, the ARM builds under qemu,
# then the unit tests and a long run again in a build with AddressSanitizer
# and UndefinedBehaviorSanitizer.
# Extra arguments go to both ctest runs (for example -L unit).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
# The window tests need Debian's python3, which sees python3-xlib.
python=(-DPython3_EXECUTABLE=/usr/bin/python3)
jobs=-j"$(nproc)"

# The tools that drive the browsers, from npm, as the lockfile pins them;
# installed again only when the lockfile changes.
scripts/web-test-tools.sh

# The Windows, the web and the ARM builds first, each made by its own
# command, and then their test programs: their tests run with the others.
./windows.sh
./web.sh
./arm.sh >/dev/null
for build in build-win build-web build-arm64 build-armhf; do
    cmake -S . -B "$build" -DTWOFIRES_TESTS=ON >/dev/null
    cmake --build "$build" "$jobs" >/dev/null
done
cmake -S . -B build -DTWOFIRES_TESTS=ON -DTWOFIRES_WINDOWS_BUILD="$PWD/build-win" \
    -DTWOFIRES_WEB_BUILD="$PWD/build-web" -DTWOFIRES_ARM_BUILDS="$PWD/build-arm64;$PWD/build-armhf" \
    "${python[@]}" >/dev/null
cmake --build build "$jobs"
ctest --test-dir build --output-on-failure "$@"

cmake -S . -B build-san -DTWOFIRES_TESTS=ON -DTWOFIRES_SANITIZE=ON "${python[@]}" >/dev/null
cmake --build build-san "$jobs"
ctest --test-dir build-san --output-on-failure "$@"

echo
echo "Figures measured by the window tests:"
grep -h -o 'figure: .*' build/Testing/Temporary/LastTest.log build-san/Testing/Temporary/LastTest.log |
    sed 's/^figure: /  /' || true
