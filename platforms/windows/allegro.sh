#!/usr/bin/env bash
# Builds the Allegro library for 64-bit Windows, static, from Debian's own
# source of the release that Debian ships, with the patches in
# platforms/windows/patches applied, and installs it under DIR/prefix with
# a pkg-config file, so that the Windows build of twofires finds it as the
# Linux build finds Debian's.
#
# Usage: platforms/windows/allegro.sh DIR
# Nothing is done again that is already done: the tarball is kept in DIR
# (scripts/allegro-source.sh fetches and checks it), and the library is
# rebuilt only when the tarball, the patches, the toolchain file or this
# script change.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/allegro-steps.sh"
toolchain="$root/platforms/windows/mingw-w64-x86_64.cmake"
allegro_unpack windows "$1" "$(cat "$toolchain")" || exit 0
dir=$allegro_dir

echo "Building Allegro $allegro_version for Windows (static, core library only)"
cmake -S "$dir/src" -B "$dir/build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dir/prefix" \
    -DSHARED=OFF \
    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
    -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
    >"$dir/configure.log"
cmake --build "$dir/build" -j"$(nproc)" >"$dir/build.log" 2>&1 || {
    tail -30 "$dir/build.log" >&2
    exit 1
}
cmake --install "$dir/build" >/dev/null

# The library's own build writes a pkg-config file on Unix only. This one
# names the static library with every Windows library it needs, and the
# definition that makes the headers declare a static library.
allegro_finish Windows "Allegro game programming library (static, for Windows)" \
    '-L${libdir} -lalleg -lkernel32 -luser32 -lgdi32 -lcomdlg32 -lole32 -ldinput -lddraw -ldxguid -lwinmm -ldsound' \
    '-I${includedir} -DALLEGRO_STATICLINK'
