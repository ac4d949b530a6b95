#!/usr/bin/env bash
# Builds what the Debian tests run on, in build-debian:
#   debian     the packages (./debian.sh), with the cross builds' unit tests
#              run under qemu-user
#   testbeds   the clean systems of each Debian release that autopkgtest and
#              piuparts test the packages in (build-debian/chroots, kept a
#              week)
# The test command's ctest runs each as NAME_platform, first, for the tests
# that need it (tests/CMakeLists.txt); ./guards.sh runs it in its scratch
# copies.
set -euo pipefail
cd "$(dirname "$0")/../../.."
case "${1:-}" in
    debian) exec ./debian.sh --cross-tests ;;
    testbeds) PYTHONPATH=tests/system exec /usr/bin/python3 platforms/debian/tests/debian_checks.py testbeds build-debian ;;
    *) echo "usage: platforms/debian/tests/prepare.sh debian|testbeds" >&2; exit 2 ;;
esac
