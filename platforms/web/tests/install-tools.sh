#!/usr/bin/env bash
# Installs the tools that the web and release tests and the web benchmark
# drive the browsers and check the pages with (puppeteer-core, Lighthouse,
# the Nu Html Checker), from npm, exactly as the lockfile beside this
# script pins them, into node_modules beside it; again only when the
# lockfile changes. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")"
lock=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.twofires-lock 2>/dev/null)" != "$lock" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    echo "$lock" > node_modules/.twofires-lock
fi
