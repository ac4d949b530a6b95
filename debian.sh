#!/usr/bin/env bash
# Makes the Debian packages: platforms/debian/build.sh says how and what.
exec "$(dirname "$0")/platforms/debian/build.sh" "$@"
