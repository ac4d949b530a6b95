#!/usr/bin/env bash
# Makes the web page and its hosted copy: platforms/web/build.sh says how and what.
exec "$(dirname "$0")/platforms/web/build.sh" "$@"
