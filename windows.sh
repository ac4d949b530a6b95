#!/usr/bin/env bash
# Makes the Windows zip and installer: platforms/windows/build.sh says how and what.
exec "$(dirname "$0")/platforms/windows/build.sh" "$@"
