#!/usr/bin/env bash
# Builds what the Windows tests run on, in build-win: the Windows release
# (./windows.sh) and the Windows build's test programs.
# The test command's ctest runs it as windows_platform, first, for the tests
# that need it (tests/CMakeLists.txt); ./guards.sh runs it in its scratch
# copies.
# A build made from nothing in a checkout of its commit with no change is
# marked with that commit (scripts/built-from.sh): the package label
# compares it byte for byte with a clean build of the commit made in
# another place, rather than making two more, and ./release.sh takes it.
#
# Usage: platforms/windows/tests/prepare.sh windows
set -euo pipefail
cd "$(dirname "$0")/../../.."
[ "${1:-}" = windows ] || { echo "usage: platforms/windows/tests/prepare.sh windows" >&2; exit 2; }
. scripts/built-from.sh
build_fresh build-win ./windows.sh
cmake -S . -B build-win -DTWOFIRES_TESTS=ON >/dev/null
cmake --build build-win -j"$(nproc)" >/dev/null
