#!/usr/bin/env bash
# Installs the tools that drive the browsers in the web tests and the web
# benchmark (puppeteer-core), from npm, exactly as tests/web/package-lock.json
# pins them, into tests/web/node_modules; again only when the lockfile
# changes. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/../tests/web"
lock=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.twofires-lock 2>/dev/null)" != "$lock" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    echo "$lock" > node_modules/.twofires-lock
fi
