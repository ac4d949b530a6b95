#!/usr/bin/env bash
# Builds the Allegro library for 64-bit Windows, static, from Debian's own
# source of the release that Debian ships (4.4.3.1), with the patches in
# windows/patches applied, and installs it under DIR/prefix with a
# pkg-config file, so that the Windows build of twofires finds it as the
# Linux build finds Debian's.
#
# Usage: windows/allegro.sh DIR [--without PATCH]...
# --without leaves out the patch whose file name starts with PATCH (01, 02,
# ...): a library built that way shows which test needs that patch.
# Nothing is done again that is already done: the tarball is kept in DIR, and
# the library is rebuilt only when the tarball, the patches, the toolchain
# file or this script change. The machine's apt configuration is left alone:
# the source is fetched through a source list of this script's own, pointing
# at the machine's own Debian archive.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
patches=()
for p in "$root"/windows/patches/*.patch; do
    patches+=("$p")
done
while [ $# -gt 0 ]; do
    if [ "$1" != --without ] || [ $# -lt 2 ]; then
        echo "usage: $0 DIR [--without PATCH]..." >&2
        exit 2
    fi
    kept=()
    for p in "${patches[@]}"; do
        case "$(basename "$p")" in
            "$2"*) ;;
            *) kept+=("$p") ;;
        esac
    done
    if [ ${#kept[@]} -eq ${#patches[@]} ]; then
        echo "allegro.sh: no patch $2 in windows/patches" >&2
        exit 2
    fi
    patches=("${kept[@]}")
    shift 2
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

version=4.4.3.1
tarball=allegro4.4_$version.orig.tar.gz
# The upstream tarball of Debian's source package allegro4.4 (2:4.4.3.1-3).
sha256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4

fetch() {
    local apt="$dir/apt"
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial" "$apt/get"
    # The machine's own Debian archive and release, as its apt sources name them.
    local archive
    archive=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL) $(TARGET_OF)' |
              awk '$3 == "Debian" && $4 == "deb" && $2 !~ /-/ { print $1, $2; exit }')
    if [ -z "$archive" ]; then
        echo "allegro.sh: no Debian archive in the machine's apt sources" >&2
        exit 1
    fi
    echo "deb-src ${archive% *} ${archive#* } main" > "$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "Debug::NoLocking=1"
                -o "APT::Sandbox::User=$(id -un)" -q)
    echo "Fetching the source of allegro4.4 from ${archive% *}"
    apt-get "${opts[@]}" update >/dev/null
    # Only the upstream tarball is needed. Debian's packaging tarball may be
    # missing from the archive, and then apt-get reports a failure though the
    # upstream tarball came: its checksums below decide.
    (cd "$apt/get" && apt-get "${opts[@]}" source --download-only allegro4.4 \
        >/dev/null 2>&1 || true)
    local dsc
    dsc=$(find "$apt/get" -name "allegro4.4_$version-*.dsc" | head -1)
    if [ ! -f "$apt/get/$tarball" ] || [ -z "$dsc" ]; then
        echo "allegro.sh: could not fetch $tarball and its .dsc" >&2
        exit 1
    fi
    # The tarball must have the checksum that its .dsc gives and the one
    # recorded here.
    local listed
    listed=$(awk -v f="$tarball" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                  on && $3 == f { print $1 }' "$dsc")
    check "$apt/get/$tarball" "$listed" "its .dsc"
    mv "$apt/get/$tarball" "$dir/$tarball"
    rm -rf "$apt"
}

check() {
    local got
    got=$(sha256sum "$1" | cut -d' ' -f1)
    if [ "$got" != "$sha256" ] || [ "$got" != "$2" ]; then
        echo "allegro.sh: $1: SHA-256 $got, expected $sha256 (and $3 gives ${2:-none})" >&2
        exit 1
    fi
}

if [ -f "$dir/$tarball" ]; then
    check "$dir/$tarball" "$sha256" "the record"
else
    fetch
fi

# What the library build depends on; a change to any of it builds it again.
toolchain="$root/windows/mingw-w64-x86_64.cmake"
stamp=$( (echo "$sha256"; cat "${patches[@]}" "$toolchain" "$0") | sha256sum | cut -d' ' -f1)
if [ -f "$dir/prefix/lib/pkgconfig/allegro.pc" ] && [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

echo "Building Allegro $version for Windows (static, core library only)"
rm -rf "$dir/src" "$dir/build" "$dir/prefix" "$dir/stamp"
mkdir -p "$dir/src"
tar -xzf "$dir/$tarball" -C "$dir/src" --strip-components=1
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
mkdir -p "$dir/prefix/lib/pkgconfig"
cat > "$dir/prefix/lib/pkgconfig/allegro.pc" <<EOF
prefix=$dir/prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: allegro
Description: Allegro game programming library (static, for Windows)
Version: $version
Libs: -L\${libdir} -lalleg -lkernel32 -luser32 -lgdi32 -lcomdlg32 -lole32 -ldinput -lddraw -ldxguid -lwinmm -ldsound
Cflags: -I\${includedir} -DALLEGRO_STATICLINK
EOF
echo "$stamp" > "$dir/stamp"
echo "Allegro for Windows: $dir/prefix ($(grep -c 'warning:' "$dir/build.log") warnings in its build)"
