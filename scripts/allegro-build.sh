# What the Windows and the web builds of the Allegro library share, sourced
# by windows/allegro.sh, web/allegro.sh and scripts/allegro-source.sh: the
# library's release, and the writing of the pkg-config file through which
# twofires finds the library that they built.

# The release of the library that Debian ships (source package allegro4.4),
# and the SHA-256 of its upstream tarball in Debian's archive (2:4.4.3.1-3).
allegro_version=4.4.3.1
allegro_sha256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4

# allegro_warnings LOG: "no warnings", "1 warning" or "N warnings", as the
# compiler's log of a build has them.
allegro_warnings() {
    local n
    n=$(grep -c 'warning:' "$1" || true)
    case "$n" in
        0) echo "no warnings" ;;
        1) echo "1 warning" ;;
        *) echo "$n warnings" ;;
    esac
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
