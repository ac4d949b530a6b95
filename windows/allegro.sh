#!/usr/bin/env bash
# Builds the Allegro library for 64-bit Windows, static, from Debian's own
# source of the release that Debian ships, with the patches in
# windows/patches applied, and installs it under DIR/prefix with a
# pkg-config file, so that the Windows build of twofires finds it as the
# Linux build finds Debian's.
#
# Usage: windows/allegro.sh DIR
# Nothing is done again that is already done: the tarball is kept in DIR
# (scripts/allegro-source.sh fetches and checks it), and the library is
# rebuilt only when the tarball, the patches, the toolchain file or this
# script change.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
. "$root/scripts/allegro-build.sh"
patches=("$root"/windows/patches/*.patch)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

version=$allegro_version
tarball=$("$root/scripts/allegro-source.sh" "$dir")
sha256=$(sha256sum "$tarball" | cut -d' ' -f1)

# What the library build depends on; a change to any of it builds it again.
toolchain="$root/windows/mingw-w64-x86_64.cmake"
stamp=$( (echo "$sha256"; cat "${patches[@]}" "$toolchain" "$0" "$root/scripts/allegro-build.sh") | sha256sum | cut -d' ' -f1)
if [ -f "$dir/prefix/lib/pkgconfig/allegro.pc" ] && [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

echo "Building Allegro $version for Windows (static, core library only)"
rm -rf "$dir/src" "$dir/build" "$dir/prefix" "$dir/stamp"
mkdir -p "$dir/src"
tar -xzf "$tarball" -C "$dir/src" --strip-components=1
for p in "${patches[@]}"; do
    patch -d "$dir/src" -p1 --quiet --forward < "$p"
done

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
install -m 644 "$dir/src/docs/src/license._tx" "$dir/prefix/allegro-license.txt"

# The library's own build writes a pkg-config file on Unix only. This one
# names the static library with every Windows library it needs, and the
# definition that makes the headers declare a static library.
allegro_pc "$dir/prefix" "Allegro game programming library (static, for Windows)" \
    '-L${libdir} -lalleg -lkernel32 -luser32 -lgdi32 -lcomdlg32 -lole32 -ldinput -lddraw -ldxguid -lwinmm -ldsound' \
    '-I${includedir} -DALLEGRO_STATICLINK' "$version"
echo "$stamp" > "$dir/stamp"
echo "Allegro for Windows: $dir/prefix ($(allegro_warnings "$dir/build.log") in its build)"
