#!/usr/bin/env bash
# Builds the Allegro library for a web page with emscripten, static, from
# Debian's own source of the release that Debian ships: its
# portable code as it is, with the patches in web/patches applied, and the
# web platform of our own in web/allegro (the system, timer, keyboard and
# graphics drivers and their headers). Installs it under DIR/prefix with a
# pkg-config file, so that the web build of twofires finds it as the Linux
# build finds Debian's.
#
# Usage: web/allegro.sh DIR
# Nothing is done again that is already done: the library is rebuilt only
# when the tarball, the patches, the platform, the compiler or this script
# change.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
. "$root/scripts/allegro-build.sh"
patches=("$root"/web/patches/*.patch)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

version=$allegro_version
tarball=$("$root/scripts/allegro-source.sh" "$dir")
sha256=$(sha256sum "$tarball" | cut -d' ' -f1)

# emscripten's JavaScript tools need Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# What the library build depends on; a change to any of it builds it again.
stamp=$( (echo "$sha256"; emcc --version | head -1;
          cat "${patches[@]}" "$0" "$root/scripts/allegro-build.sh"; find "$root/web/allegro" -type f | LC_ALL=C sort | xargs cat) |
         sha256sum | cut -d' ' -f1)
if [ -f "$dir/prefix/lib/pkgconfig/allegro.pc" ] && [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

echo "Building Allegro $version for the web (static, core library only)"
rm -rf "$dir/src" "$dir/obj" "$dir/prefix" "$dir/stamp" "$dir/build.log"
mkdir -p "$dir/src" "$dir/obj"
tar -xzf "$tarball" -C "$dir/src" --strip-components=1
for p in "${patches[@]}"; do
    patch -d "$dir/src" -p1 --quiet --forward < "$p"
done
# The platform of our own goes beside the library's other platforms.
cp "$root"/web/allegro/include/allegro/platform/*.h "$dir/src/include/allegro/platform/"
mkdir -p "$dir/src/src/web"
cp "$root"/web/allegro/src/*.c "$dir/src/src/web/"

# The portable sources, as the library's own build lists them, the file
# functions of its Unix port (plain POSIX, which emscripten's C library
# has), and the web platform.
sources=$(cd "$dir/src" &&
          sed -n '/^set(ALLEGRO_SRC_FILES$/,/)/p; /^set(ALLEGRO_SRC_C_FILES$/,/)/p' cmake/FileList.cmake |
          grep -o 'src/[^ )]*\.c'; echo src/unix/ufile.c; ls src/web/*.c)
# Paths inside the library's objects are relative to its source, so that
# two builds in two places give the same bytes. One compiler run for each
# share of the sources, a share for each core: emcc takes a while to start.
# -Os, not -Oz: at -Oz the compiler keeps the library's drawing loops a
# pixel at a time, and the clear of the 800 x 600 picture alone took 0.2 to
# 0.7 ms a frame, which made every frame that much longer than its pause;
# at -Os each row is one memset, and the WebAssembly 1.6 KB larger. With
# bulk memory, memset() and memcpy() are WebAssembly's own fill and copy.
jobs=$(nproc)
(cd "$dir/src" && printf '%s\n' $sources | awk -v n="$jobs" '{ print > ("../obj/share" (NR % n)) }')
for share in "$dir"/obj/share*; do
    (cd "$dir/obj" && xargs emcc -Os -flto -mbulk-memory -DALLEGRO_SRC -DALLEGRO_LIB_BUILD -I../src/include \
         -ffile-prefix-map="$dir/src"=. -Wno-deprecated-declarations -c \
         < <(sed 's|^|../src/|' "$share") >>"$dir/build.log" 2>&1) &
done
failed=0
for job in $(jobs -p); do
    wait "$job" || failed=1
done
rm -f "$dir"/obj/share*
if [ "$failed" -ne 0 ]; then
    tail -30 "$dir/build.log" >&2
    exit 1
fi
mkdir -p "$dir/prefix/lib" "$dir/prefix/include"
(cd "$dir/obj" && ls ./*.o | LC_ALL=C sort | xargs emar rcsD "$dir/prefix/lib/liballeg.a")
cp -r "$dir/src/include/." "$dir/prefix/include/"
install -m 644 "$dir/src/docs/src/license._tx" "$dir/prefix/allegro-license.txt"

allegro_pc "$dir/prefix" "Allegro game programming library (static, for the web)" \
    '-L${libdir} -lalleg' '-I${includedir}' "$version"
echo "$stamp" > "$dir/stamp"
echo "Allegro for the web: $dir/prefix ($(allegro_warnings "$dir/build.log") in its build)"
