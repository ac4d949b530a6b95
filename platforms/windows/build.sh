#!/usr/bin/env bash
# Builds twofires for 64-bit Windows on Debian and packs it twice, from the
# same files: build-win/twofires-<version>-win64.zip and its installer
# build-win/twofires-<version>-win64-setup.exe. Both hold the program
# (statically linked, so it needs only the DLLs that come with Windows), a
# readme for Windows users and the licences. The Allegro library is built
# once from Debian's source into build-win/allegro and kept there. Safe to
# run again. Everything of the Windows build but this command is in platforms/windows/.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh windows
platforms/windows/allegro.sh build-win/allegro
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=platforms/windows/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTWOFIRES_ALLEGRO_PREFIX="$PWD/build-win/allegro/prefix" \
    -DTWOFIRES_TESTS=OFF >/dev/null
cmake --build build-win -j"$(nproc)"
(cd build-win && cpack --config CPackConfig.cmake >/dev/null)
ls build-win/twofires-*-win64.zip build-win/twofires-*-win64-setup.exe
