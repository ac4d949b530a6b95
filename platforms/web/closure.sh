#!/usr/bin/env bash
# Installs the closure compiler that the web build runs on the page's
# script, from npm, exactly as platforms/web/closure/package-lock.json pins it, into
# DIR/node_modules; again only when the lockfile changes. Safe to run again.
#
# Usage: platforms/web/closure.sh DIR
# Debian's closure-compiler is older than what emscripten drives. npm's
# 20220202.0.0 is the last that takes Debian 12's emscripten's language
# option (ECMASCRIPT_NEXT_IN); Debian 13's (ECMASCRIPT_2021) it takes too.
# On amd64 it runs as a native program; elsewhere on Java.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
cd "$1"
lock=$(sha256sum "$root/platforms/web/closure/package-lock.json" | cut -d' ' -f1)
if [ "$(cat node_modules/.twofires-lock 2>/dev/null)" != "$lock" ]; then
    cp "$root/platforms/web/closure/package.json" "$root/platforms/web/closure/package-lock.json" .
    # npm ci refuses this lockfile: the compiler names native builds for
    # macOS and Windows of its version that npm never had. npm install
    # takes the lockfile's versions and checksums all the same.
    npm install --no-audit --no-fund --loglevel=error
    echo "$lock" > node_modules/.twofires-lock
fi
