# The steps that the Windows and the web builds of the Allegro library
# share, sourced by platforms/windows/allegro.sh and
# platforms/web/allegro.sh: the library's release, its source fetched and
# unpacked with a platform's patches, and the library installed with the
# pkg-config file through which twofires finds it. scripts/allegro-source.sh
# takes the release from here too.

# The release of the library that Debian ships (source package allegro4.4),
# and the SHA-256 of its upstream tarball in Debian's archive (2:4.4.3.1-3).
allegro_version=4.4.3.1
allegro_sha256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4

allegro_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# allegro_unpack PLATFORM DIR WHAT: the library's source for PLATFORM's
# build in DIR, fetched and checked once (scripts/allegro-source.sh keeps
# it in DIR), and unpacked into DIR/src with the patches of
# platforms/PLATFORM/patches applied. WHAT is the rest of what the build
# depends on (its compiler's version, its platform's files), as text: the
# source, the patches, WHAT, the platform's allegro.sh and these steps are
# the build's stamp, and when DIR holds a build of the same stamp, nothing
# is done and the status is 1. Sets allegro_dir (DIR, absolute) and
# allegro_stamp.
allegro_unpack() {
    local platform=$1 what=$3 tarball sha256 patches
    mkdir -p "$2"
    allegro_dir=$(cd "$2" && pwd)
    patches=("$allegro_root/platforms/$platform/patches"/*.patch)
    tarball=$("$allegro_root/scripts/allegro-source.sh" "$allegro_dir")
    sha256=$(sha256sum "$tarball" | cut -d' ' -f1)
    allegro_stamp=$( (echo "$sha256"; echo "$what"; cat "${patches[@]}" "$0" "${BASH_SOURCE[0]}") |
                     sha256sum | cut -d' ' -f1)
    if [ -f "$allegro_dir/prefix/lib/pkgconfig/allegro.pc" ] &&
           [ "$(cat "$allegro_dir/stamp" 2>/dev/null)" = "$allegro_stamp" ]; then
        return 1
    fi
    rm -rf "$allegro_dir/src" "$allegro_dir/build" "$allegro_dir/obj" "$allegro_dir/prefix" \
        "$allegro_dir/stamp" "$allegro_dir/build.log"
    mkdir -p "$allegro_dir/src"
    tar -xzf "$tarball" -C "$allegro_dir/src" --strip-components=1
    local p
    for p in "${patches[@]}"; do
        patch -d "$allegro_dir/src" -p1 --quiet --forward < "$p"
    done
}

# allegro_finish NAME DESCRIPTION LIBS CFLAGS [COMPILE]: the library that
# was built in allegro_dir, installed under allegro_dir/prefix (the caller
# has put the library and its headers there) with its licence and a
# pkg-config file, allegro.pc, that names it (DESCRIPTION, LIBS, CFLAGS)
# and, as its variable compile_flags, the flags that it was compiled with
# (COMPILE), for the program to be compiled with them too. Then the stamp,
# and a line that says where it is and how many warnings its build had.
allegro_finish() {
    local n warnings
    install -m 644 "$allegro_dir/src/docs/src/license._tx" "$allegro_dir/prefix/allegro-license.txt"
    mkdir -p "$allegro_dir/prefix/lib/pkgconfig"
    cat > "$allegro_dir/prefix/lib/pkgconfig/allegro.pc" <<PC
prefix=$allegro_dir/prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
compile_flags=${5:-}

Name: allegro
Description: $2
Version: $allegro_version
Libs: $3
Cflags: $4
PC
    echo "$allegro_stamp" > "$allegro_dir/stamp"
    n=$(grep -c 'warning:' "$allegro_dir/build.log" || true)
    case "$n" in
        0) warnings="no warnings" ;;
        1) warnings="1 warning" ;;
        *) warnings="$n warnings" ;;
    esac
    echo "Allegro for $1: $allegro_dir/prefix ($warnings in its build)"
}
