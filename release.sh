#!/usr/bin/env bash
# Makes the release's folder: platforms/release/build.sh says how and what.
exec "$(dirname "$0")/platforms/release/build.sh" "$@"
