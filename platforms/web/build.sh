#!/usr/bin/env bash
# Builds twofires for the web on Debian: build-web/twofires.html, one file
# that holds the page, the program and its WebAssembly, and opens in any
# browser from disk or from any static host. The Allegro library is built
# once from Debian's source into build-web/allegro and kept there. Safe to
# run again. Everything of the web build but this command is in platforms/web/.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh web
platforms/web/allegro.sh build-web/allegro
platforms/web/closure.sh build-web/closure
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
    -DTWOFIRES_ALLEGRO_PREFIX="$PWD/build-web/allegro/prefix" -DTWOFIRES_TESTS=ON >/dev/null
# The page alone: the test command builds the web build's test programs.
cmake --build build-web -j"$(nproc)" --target twofires
ls build-web/twofires.html
