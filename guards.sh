#!/usr/bin/env bash
# Proves the guards of the program, its libraries' patches and its
# platforms: each taken out of a scratch copy (tests/guards/NAME.patch), the
# copy built, and the guard's test run 5 times there. Prints how many runs
# failed and with what; a guard is proven when all 5 failed.
# Usage: ./guards.sh [NAME]...   (every guard when none is named)
#        ./guards.sh --list      (the table of the guards, from their headers)
# Status: 0 when every guard named is proven, 1 when one is not, 2 when
# one cannot be taken out any more (its patch does not apply, or a build
# that it should not break fails).
set -euo pipefail
cd "$(dirname "$0")"
if [ "$*" = --list ]; then
    exec python3 tests/guards/prove.py --list
fi
scripts/deps.sh test
platforms/web/tests/install-tools.sh
exec /usr/bin/python3 tests/guards/prove.py "$@"
