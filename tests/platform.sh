#!/usr/bin/env bash
# Builds what the tests of one platform run on, with that platform's own
# command, in the folder where the tests of the Linux build look for it:
#   tests/platform.sh windows   the Windows release and its test programs (build-win)
#   tests/platform.sh web       the web page and its test programs (build-web)
#   tests/platform.sh debian    the Debian packages, with the cross builds'
#                               unit tests run under qemu-user (build-debian)
#   tests/platform.sh testbeds  the clean Debian 12 and 13 systems that
#                               autopkgtest and piuparts test the packages in
#                               (build-debian/chroots, kept a week)
#   tests/platform.sh release   the release, from the builds above where they
#                               are of the commit (build-release)
# The test command's ctest runs it first for the tests that need it
# (tests/CMakeLists.txt); ./guards.sh runs it in its scratch copies.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=-j"$(nproc)"

# A release built here from nothing, in a checkout that holds its commit and
# no change, is marked with that commit (FOLDER/.fresh-build): the package
# label compares it byte for byte with a clean build of the commit made in
# another place, rather than making two more.
fresh() {
    if [ ! -e "$1" ] && git rev-parse -q --verify HEAD >/dev/null 2>&1 &&
           [ -z "$(git status --porcelain)" ]; then
        git rev-parse HEAD
    fi
}
mark() {
    rm -f "$1/.fresh-build"
    if [ -n "$2" ]; then
        echo "$2" >"$1/.fresh-build"
    fi
}

case "${1:-}" in
    windows)
        commit=$(fresh build-win)
        ./windows.sh
        mark build-win "$commit"
        cmake -S . -B build-win -DTWOFIRES_TESTS=ON >/dev/null
        cmake --build build-win "$jobs" >/dev/null ;;
    web)
        commit=$(fresh build-web)
        ./web.sh
        mark build-web "$commit"
        cmake --build build-web "$jobs" >/dev/null ;;
    debian)
        exec ./debian.sh --cross-tests ;;
    testbeds)
        exec /usr/bin/python3 tests/system/debian.py testbeds build-debian bookworm trixie ;;
    release)
        exec ./release.sh ;;
    *)
        echo "usage: tests/platform.sh windows|web|debian|testbeds|release" >&2
        exit 2 ;;
esac
