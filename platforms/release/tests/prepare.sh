#!/usr/bin/env bash
# Builds what the release tests run on, in build-release: the release
# (./release.sh), from the other platforms' builds where they are of the
# commit. The test command's ctest runs it as release_platform, first, for
# the tests that need it (tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/../../.."
[ "${1:-}" = release ] || { echo "usage: platforms/release/tests/prepare.sh release" >&2; exit 2; }
exec ./release.sh
