#!/usr/bin/env bash
# Makes sure that what a task needs is there, and installs what is missing.
# Usage: scripts/deps.sh SET ...
# Sets: build (the program), unit (its unit tests), window (the program in
# an X server), windows, web and debian (each platform's build), debian-source
# (the Debian source package alone), wine, browsers, checker and debian-qa
# (what runs or checks a platform's build), release (what ./release.sh
# needs besides the platforms' builds), host (the web server of the release
# tests), bench, table (what reads
# platforms.json), and test (every set that platforms.json names: what every
# test needs). platforms.json gives the sets of each label and platform, and
# ./test.sh installs those of the labels that it runs. Safe to run again.
#
# Each need is checked by what the build or the tests use (a command on the
# PATH, pkg-config finding a library, a Python module), not by package names,
# so that a system where everything is present goes on without apt-get or
# dpkg. What is missing is installed with apt-get (through sudo when not
# root); without apt-get, one line names what to install and the script
# exits with status 1, before anything is built.
set -euo pipefail

have() { command -v "$1" >/dev/null 2>&1; }
py_module() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $1" 2>/dev/null; }

# Each need: a name to show, the shell test that tells it is there, and the
# Debian packages that provide it. A need that two sets share is kept once.
whats=() tests=() pkgs=()
need() {
    local what
    for what in "${whats[@]}"; do
        [ "$what" = "$1" ] && return
    done
    whats+=("$1"); tests+=("$2"); pkgs+=("$3")
}

needs_build() {
    need "a C++ compiler" \
         'have c++ || have g++' "g++"
    need "cmake" \
         'have cmake' "cmake"
    need "make" \
         'have make' "make"
    need "pkg-config" \
         'have pkg-config' "pkg-config"
    need "gzip" \
         'have gzip' "gzip"
    need "the Allegro 4 library (pkg-config allegro)" \
         'have pkg-config && pkg-config --exists allegro' "liballegro4-dev"
}
needs_windows() {
    need "the mingw-w64 compilers for 64-bit Windows" \
         'have x86_64-w64-mingw32-g++-posix && have x86_64-w64-mingw32-gcc-posix && have x86_64-w64-mingw32-windres' "g++-mingw-w64-x86-64"
    need "GoogleTest's source (/usr/src/googletest)" \
         '[ -f /usr/src/googletest/googletest/CMakeLists.txt ]' "googletest"
    need "patch" \
         'have patch' "patch"
    need "icotool" \
         'have icotool' "icoutils"
    need "makensis (NSIS)" \
         'have makensis' "nsis"
    need "strip-nondeterminism" \
         'have strip-nondeterminism' "strip-nondeterminism"
    need "apt-get (to fetch the library's source)" \
         'have apt-get || compgen -G "build-win/allegro/allegro4.4_*.orig.tar.gz" >/dev/null' "apt"
}
# The packages' times come from the last commit.
needs_git() {
    need "git" \
         'have git' "git"
}
# The source package, made from the commit.
needs_debian_source() {
    need "dpkg-source" \
         'have dpkg-source && have dpkg-parsechangelog' "dpkg-dev"
    # A snapshot's changelog entry, written at its commit's time.
    need "dch" \
         'have dch' "devscripts"
    need "faketime" \
         'have faketime' "faketime"
}
# Debian's package builder and its clean chroots, and qemu-user, through
# which a cross build runs what it builds.
needs_debian() {
    needs_debian_source
    need "sbuild" \
         'have sbuild' "sbuild"
    need "mmdebstrap" \
         'have mmdebstrap' "mmdebstrap"
    need "newuidmap and newgidmap (unshare mode)" \
         'have newuidmap && have newgidmap' "uidmap"
    # sbuild's unshare mode brings up the build's own loopback with ip;
    # sbuild does not depend on iproute2.
    need "ip (unshare mode)" \
         'have ip' "iproute2"
    need "qemu's user-mode emulation, with its binfmt_misc entries" \
         'have qemu-aarch64-static && have update-binfmts && have arch-test' "qemu-user-static binfmt-support arch-test"
    need "Python 3 (the chroots' tarballs trimmed)" \
         'have python3' "python3"
    need "apt's downloader (apt-helper)" \
         '[ -x /usr/lib/apt/apt-helper ]' "apt"
}
needs_wine() {
    need "Wine for 64-bit programs (wine, wine64)" \
         'have wine && { have wine64 || [ -x /usr/lib/wine/wine64 ]; }' "wine wine64"
    need "Python's reader of Windows programs (pefile)" \
         'py_module pefile' "python3 python3-pefile"
    need "setarch, which starts Wine with its addresses fixed" 'have setarch' util-linux
}
needs_web() {
    need "emscripten (emcc, emcmake)" \
         'have emcc && have emcmake' "emscripten"
    need "node" \
         'have node' "nodejs"
    need "Debian's node modules for emscripten (acorn)" \
         '[ -f /usr/share/nodejs/acorn/package.json ]' "node-acorn"
    need "patch" \
         'have patch' "patch"
    need "base64" \
         'have base64' "coreutils"
    # web.sh configures the web build with its test programs.
    need "GoogleTest's source (/usr/src/googletest)" \
         '[ -f /usr/src/googletest/googletest/CMakeLists.txt ]' "googletest"
    need "zopfli (the page's WebAssembly, gzipped)" \
         'have zopfli' "zopfli"
    # The closure compiler for the page's script comes from npm
    # (platforms/web/closure.sh); it runs as a native program on amd64, elsewhere on Java.
    need "npm" \
         'have npm' "npm"
    case "$(dpkg --print-architecture 2>/dev/null || uname -m)" in
        amd64|x86_64) ;;
        *) need "Java, for the closure compiler" \
                'have java' "default-jre-headless" ;;
    esac
    need "apt-get (to fetch the library's source)" \
         'have apt-get || compgen -G "build-web/allegro/allegro4.4_*.orig.tar.gz" >/dev/null' "apt"
}
# The page in three browser engines, each Debian's own: Blink (chromium),
# Gecko (firefox-esr) and WebKit (WebKitGTK's MiniBrowser, driven by
# WebKitWebDriver in a virtual X server); npm for the tools that drive them.
needs_browsers() {
    need "Chromium" \
         'have chromium' "chromium"
    need "Firefox ESR" \
         'have firefox-esr' "firefox-esr"
    need "WebKitWebDriver and WebKitGTK's MiniBrowser" \
         'have WebKitWebDriver' "webkit2gtk-driver"
    need "xvfb-run (with xauth)" \
         'have xvfb-run && have xauth' "xvfb xauth"
    needs_checker
}
# The Nu Html Checker, from npm, on the pages.
needs_checker() {
    need "npm" \
         'have npm' "npm"
    need "Java (the HTML checker's)" \
         'have java' "default-jre-headless"
}
# The program in a virtual X server, driven with real keys: the window tests
# and the frame-pace benchmark.
needs_x() {
    need "Python 3 with its X library (/usr/bin/python3, Xlib)" \
         'py_module Xlib' "python3 python3-xlib"
    need "Xvfb" \
         'have Xvfb' "xvfb"
    need "xdotool" \
         'have xdotool' "xdotool"
}
# The unit tests, and what configuring the tests needs (the Python that
# runs the window tests).
needs_unit() {
    need "GoogleTest (pkg-config gtest)" \
         'have pkg-config && pkg-config --exists gtest gtest_main' "libgtest-dev"
    need "Python 3 (/usr/bin/python3)" \
         '[ -x /usr/bin/python3 ]' "python3"
}
# The window tests of the Linux build.
needs_window() {
    needs_x
    need "ImageMagick (convert, identify)" \
         'have convert && have identify' "imagemagick"
    need "faketime" \
         'have faketime' "faketime"
}
# Debian's QA tools on the packages, and the package checks.
needs_debian_qa() {
    need "dpkg-deb and dpkg-shlibdeps" \
         'have dpkg-deb && have dpkg-shlibdeps' "dpkg-dev"
    need "lintian" \
         'have lintian' "lintian"
    need "desktop-file-validate" \
         'have desktop-file-validate' "desktop-file-utils"
    need "appstreamcli" \
         'have appstreamcli' "appstream"
    need "hardening-check" \
         'have hardening-check' "devscripts"
    need "man" \
         'have man' "man-db"
    need "autopkgtest" \
         'have autopkgtest' "autopkgtest"
    need "piuparts" \
         'have piuparts' "piuparts"
    need "reprotest, with disorderfs for its file order" \
         'have reprotest && have disorderfs' "reprotest disorderfs"
    # reprotest builds the source package on this machine, whose
    # dpkg-checkbuilddeps asks for build-essential itself and debhelper,
    # the one of the package's build dependencies that no other set needs.
    need "build-essential (installed as a package)" \
         'compgen -G "/var/lib/dpkg/info/build-essential*.list" >/dev/null' "build-essential"
    need "debhelper" \
         'have dh' "debhelper"
    need "apt-ftparchive" \
         'have apt-ftparchive' "apt-utils"
    needs_diffoscope
    # uscan, which finds a release by debian/watch, and what checks a
    # release tag's signature.
    need "uscan" \
         'have uscan' "devscripts"
    need "gpg and gpgv" \
         'have gpg && have gpgv && have gpgconf' "gnupg gpgv"
}
# What two builds that differ are compared with.
needs_diffoscope() {
    need "diffoscope" \
         'have diffoscope' "diffoscope-minimal"
}
# A release: its download page written by node, its checksums signed by
# gpg where a key is given.
needs_release() {
    need "node" \
         'have node' "nodejs"
    need "sha256sum" \
         'have sha256sum' "coreutils"
    need "gpg" \
         'have gpg' "gnupg"
    # The apt repository, when the release is signed.
    need "apt-ftparchive" \
         'have apt-ftparchive' "apt-utils"
    need "xz" \
         'have xz' "xz-utils"
    # The Windows files signed with Authenticode, when a certificate is given.
    need "osslsigncode" \
         'have osslsigncode' "osslsigncode"
    need "openssl" \
         'have openssl' "openssl"
}
# A real web server for the release's folder, as the release tests serve it.
needs_host() {
    need "nginx" \
         '[ -x /usr/sbin/nginx ]' "nginx"
}
needs_bench() {
    need "Google Benchmark (pkg-config benchmark)" \
         'have pkg-config && pkg-config --exists benchmark' "libbenchmark-dev"
    needs_x
    need "strace" \
         'have strace' "strace"
}

# The table's reader (scripts/platforms.py).
needs_table() {
    need "Python 3 (/usr/bin/python3)" \
         '[ -x /usr/bin/python3 ]' "python3"
}

add_set() {
    case "$1" in
        build) needs_build ;;
        unit) needs_build; needs_unit ;;
        window) needs_build; needs_unit; needs_window ;;
        windows) needs_build; needs_git; needs_windows ;;
        wine) needs_wine ;;
        web) needs_build; needs_web ;;
        browsers) needs_browsers ;;
        checker) needs_checker ;;
        debian) needs_git; needs_debian ;;
        debian-source) needs_git; needs_debian_source ;;
        debian-qa) needs_debian_qa ;;
        release) needs_git; needs_release ;;
        bench) needs_build; needs_bench; needs_web; needs_browsers ;;
        table) needs_table ;;
        host) needs_host ;;
        *) echo "deps.sh: unknown set '$1' (build, unit, window, windows, wine, web, browsers," \
                "checker, debian, debian-source, debian-qa, release, host, bench, table or test)" >&2
           exit 2 ;;
    esac
}

for set in "$@"; do
    if [ "$set" = test ]; then
        # Every set of every label and platform, which the table's reader
        # tells: it is installed first, where it is missing.
        "$0" table
        for each in $("$(dirname "$0")/platforms.py" sets --every); do
            add_set "$each"
        done
    else
        add_set "$set"
    fi
done

missing=() packages=()
for i in "${!whats[@]}"; do
    if ! eval "${tests[$i]}"; then
        missing+=("${whats[$i]};")
        read -ra more <<<"${pkgs[$i]}"
        packages+=("${more[@]}")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! have apt-get; then
    list="${missing[*]}"
    echo "deps.sh: missing ${list%;}; install them (Debian packages: ${packages[*]}), then run this again" >&2
    exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}"
