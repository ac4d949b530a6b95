#!/usr/bin/env bash
# Builds what the web tests run on, in build-web: the web page (./web.sh)
# and the web build's test programs.
# The test command's ctest runs it as web_platform, first, for the tests
# that need it (tests/CMakeLists.txt); ./guards.sh runs it in its scratch
# copies.
# A build made from nothing in a checkout of its commit with no change is
# marked with that commit (scripts/built-from.sh): the package label
# compares it byte for byte with a clean build of the commit made in
# another place, rather than making two more, and ./release.sh takes it.
#
# Usage: platforms/web/tests/prepare.sh web
set -euo pipefail
cd "$(dirname "$0")/../../.."
[ "${1:-}" = web ] || { echo "usage: platforms/web/tests/prepare.sh web" >&2; exit 2; }
. scripts/built-from.sh
build_fresh build-web ./web.sh
cmake --build build-web -j"$(nproc)" >/dev/null
