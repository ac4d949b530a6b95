#!/usr/bin/env bash
# Builds the Allegro library for a web page with emscripten, static, from
# Debian's own source of the release that Debian ships: its portable code
# as it is, with the patches in platforms/web/patches applied, and the web
# platform of our own in platforms/web/allegro (the system, timer, keyboard
# and graphics drivers and their headers). Installs it under DIR/prefix with
# a pkg-config file, so that the web build of twofires finds it as the Linux
# build finds Debian's, and compiles the program with the library's flags.
#
# Usage: platforms/web/allegro.sh DIR
# Nothing is done again that is already done: the library is rebuilt only
# when the tarball, the patches, the platform, the compiler or this script
# change.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/allegro-steps.sh"
platform="$root/platforms/web/allegro"
allegro_unpack web "$1" "$(emcc --version | head -1
                           find "$platform" -type f | LC_ALL=C sort | xargs cat)" || exit 0
dir=$allegro_dir

echo "Building Allegro $allegro_version for the web (static, core library only)"
mkdir -p "$dir/obj"
# The platform of our own goes beside the library's other platforms.
cp "$platform"/include/allegro/platform/*.h "$dir/src/include/allegro/platform/"
mkdir -p "$dir/src/src/web"
cp "$platform"/src/*.c "$dir/src/src/web/"
# The portable sources, as the library's own build lists them, the file
# functions of its Unix port (plain POSIX, which emscripten's C library
# has), and the web platform.
sources=$(cd "$dir/src" &&
          sed -n '/^set(ALLEGRO_SRC_FILES$/,/)/p; /^set(ALLEGRO_SRC_C_FILES$/,/)/p' cmake/FileList.cmake |
          grep -o 'src/[^ )]*\.c'; echo src/unix/ufile.c; ls src/web/*.c)
# Paths inside the library's objects are relative to its source, so that
# two builds in two places give the same bytes. One compiler run for each
# share of the sources, a share for each core: emcc takes a while to start.
# The flags that the library and the program are compiled with (the
# program takes them from allegro.pc): -Os, not -Oz, since at -Oz the
# compiler keeps the library's drawing loops a pixel at a time, and the
# clear of the 800 x 600 picture alone took 0.2 to 0.7 ms a frame, which
# made every frame that much longer than its pause; at -Os each row is one
# memset, and the WebAssembly 1.6 KB larger. -flto, so that the program is
# linked with the library as one, and what none of it calls is left out.
# With bulk memory, memset() and memcpy() are WebAssembly's own fill and
# copy.
compile="-Os -flto -mbulk-memory"
jobs=$(nproc)
(cd "$dir/src" && printf '%s\n' $sources | awk -v n="$jobs" '{ print > ("../obj/share" (NR % n)) }')
for share in "$dir"/obj/share*; do
    (cd "$dir/obj" && xargs emcc $compile -DALLEGRO_SRC -DALLEGRO_LIB_BUILD -I../src/include \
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

allegro_finish "the web" "Allegro game programming library (static, for the web)" \
    '-L${libdir} -lalleg' '-I${includedir}' "$compile"
