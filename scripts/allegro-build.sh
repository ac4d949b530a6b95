# What the Windows and the web builds of the Allegro library share, sourced
# by windows/allegro.sh, web/allegro.sh and scripts/allegro-source.sh: the
# library's release, the reading of the builds' options and the writing of
# the pkg-config file through which twofires finds the library that they
# built.

# The release of the library that Debian ships (source package allegro4.4),
# and the SHA-256 of its upstream tarball in Debian's archive (2:4.4.3.1-3).
allegro_version=4.4.3.1
allegro_sha256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4

# allegro_options PATCHES_DIR GUARDS_DIR [--without PATCH|GUARD]...
# Sets `patches` to the patches of PATCHES_DIR, less each one whose file
# name starts with PATCH (01, 02, ...), and `guards` to each GUARD named: a
# mark `web guard GUARD` in a file under GUARDS_DIR (the platform's own
# code), which the build then leaves out. With no GUARDS_DIR, only patches
# can be named.
allegro_options() {
    local patch_dir=$1 guard_dir=$2
    shift 2
    patches=("$patch_dir"/*.patch)
    guards=()
    while [ $# -gt 0 ]; do
        if [ "$1" != --without ] || [ $# -lt 2 ]; then
            if [ -n "$guard_dir" ]; then
                echo "usage: $0 DIR [--without PATCH|GUARD]..." >&2
            else
                echo "usage: $0 DIR [--without PATCH]..." >&2
            fi
            exit 2
        fi
        case "$2" in
            [0-9]*)
                local kept=() p
                for p in "${patches[@]}"; do
                    case "$(basename "$p")" in
                        "$2"*) ;;
                        *) kept+=("$p") ;;
                    esac
                done
                if [ ${#kept[@]} -eq ${#patches[@]} ]; then
                    echo "allegro.sh: no patch $2 in ${patch_dir#"$root"/}" >&2
                    exit 2
                fi
                patches=("${kept[@]}") ;;
            *)
                if [ -z "$guard_dir" ]; then
                    echo "allegro.sh: no patch $2 in ${patch_dir#"$root"/}" >&2
                    exit 2
                fi
                if ! grep -rqw "web guard $2" "$guard_dir"; then
                    echo "allegro.sh: no guard $2 in ${guard_dir#"$root"/}" >&2
                    exit 2
                fi
                guards+=("$2") ;;
        esac
        shift 2
    done
}

# allegro_pc PREFIX DESCRIPTION LIBS CFLAGS VERSION
# Writes PREFIX/lib/pkgconfig/allegro.pc.
allegro_pc() {
    mkdir -p "$1/lib/pkgconfig"
    cat > "$1/lib/pkgconfig/allegro.pc" <<PC
prefix=$1
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: allegro
Description: $2
Version: $5
Libs: $3
Cflags: $4
PC
}
