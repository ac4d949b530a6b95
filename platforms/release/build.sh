#!/usr/bin/env bash
# Makes a release of twofires from the commit alone (HEAD): every
# platform's files, their checksums and a download page, in one folder to
# put on any static host, build-release/twofires-VERSION/:
#   index.html, icon.png, screenshot.png   the download page
#   twofires-VERSION.tar.gz                the upstream tarball
#   twofires_VERSION.orig.tar.gz           the Debian source package: the
#   twofires_VERSION-N.dsc                 same tarball, and the commit's
#   twofires_VERSION-N.debian.tar.xz       debian folder
#   twofires-VERSION-debianN-ARCH.deb      the packages of each Debian
#                                          release (N, its number) for its
#                                          packaged architectures, as
#                                          platforms.json lists them
#   twofires-VERSION-win64.zip             the Windows zip and installer
#   twofires-VERSION-win64-setup.exe
#   twofires-VERSION.html                  the web page, one file
#   play/                                  its hosted copy
#   SHA256SUMS                             the SHA-256 of every file
#   SHA256SUMS.asc                         its signature, with a key
#   apt/                                   the apt repository, with a key
#                                          and its address
#
#   ./release.sh [--key KEY [--apt-url URL]] [--authenticode CERT KEY]
#
# KEY (or TWOFIRES_RELEASE_KEY) is gpg's name for the key that signs
# SHA256SUMS and the apt repository; without one the release is unsigned,
# has no repository, and this says so. URL (or TWOFIRES_APT_URL) is the
# address that will serve the release's apt/, the same for every release:
# the repository's sources name it (platforms/release/apt.sh). CERT and
# KEY (or TWOFIRES_AUTHENTICODE_CERT and TWOFIRES_AUTHENTICODE_KEY), PEM
# files, are the code-signing certificate and key that sign the Windows
# files with Authenticode (platforms/windows/sign.sh); without them the
# Windows files are unsigned, and this says so. A key or certificate that
# is not there, has expired or cannot sign stops this before anything is
# built or written, with a line that says which and why. The same commit
# gives the same bytes, the signatures aside.
#
set -euo pipefail
cd "$(dirname "$0")/../.."

key=${TWOFIRES_RELEASE_KEY:-}
apt_url=${TWOFIRES_APT_URL:-}
cert=${TWOFIRES_AUTHENTICODE_CERT:-} cert_key=${TWOFIRES_AUTHENTICODE_KEY:-}
usage="--key KEY, --apt-url URL, --authenticode CERT KEY"
while [ $# -gt 0 ]; do
    case "$1" in
        --key) [ $# -gt 1 ] || { echo "release.sh: --key needs a key" >&2; exit 2; }
               key=$2; shift 2 ;;
        --key=*) key=${1#--key=}; shift ;;
        --apt-url) [ $# -gt 1 ] || { echo "release.sh: --apt-url needs an address" >&2; exit 2; }
                   apt_url=$2; shift 2 ;;
        --apt-url=*) apt_url=${1#--apt-url=}; shift ;;
        --authenticode) [ $# -gt 2 ] || { echo "release.sh: --authenticode needs a certificate and a key" >&2; exit 2; }
                        cert=$2 cert_key=$3; shift 3 ;;
        *) echo "release.sh: unknown argument '$1' ($usage)" >&2; exit 2 ;;
    esac
done
if [ -n "$cert" ] && [ -z "$cert_key" ] || [ -z "$cert" ] && [ -n "$cert_key" ]; then
    echo "release.sh: an Authenticode signature needs both a certificate and its key" >&2
    exit 2
fi
scripts/deps.sh release

# What signs the release, checked before anything is built or written.
fail() { echo "release.sh: $*" >&2; exit 1; }
fingerprint=""
if [ -n "$key" ]; then
    listed=$(gpg --batch --with-colons --list-secret-keys -- "$key" 2>/dev/null || true)
    fingerprint=$(awk -F: '$1 == "fpr" { print $10; exit }' <<<"$listed")
    [ -n "$fingerprint" ] || fail "gpg has no secret key '$key'"
    validity=$(awk -F: '$1 == "sec" { print $2; exit }' <<<"$listed")
    expired=$(awk -F: '$1 == "sec" && $7 != "" { print strftime("%Y-%m-%d", $7, 1); exit }' <<<"$listed")
    case "$validity" in
        e) fail "the key '$key' ($fingerprint) expired on $expired" ;;
        r) fail "the key '$key' ($fingerprint) is revoked" ;;
    esac
    awk -F: '$1 == "sec" { exit $12 ~ /S/ ? 0 : 1 }' <<<"$listed" ||
        fail "the key '$key' ($fingerprint) has no key that can sign"
    # The trial's signature goes to standard output, and so nowhere: gpg
    # given a file to write, /dev/null too, puts a new file in its place.
    said=$(echo "a trial" | gpg --batch --local-user "$fingerprint" --detach-sign --output - \
               2>&1 >/dev/null) || fail "gpg cannot sign with the key '$key' ($fingerprint): $(tail -1 <<<"$said")"
fi
if [ -n "$cert" ]; then
    platforms/windows/sign.sh --check "$cert" "$cert_key" || exit 1
fi

commit=$(git rev-parse HEAD)
version=$(scripts/version.sh "$commit")
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    echo "release.sh: the release is of commit ${commit:0:7} ($version); the working tree's changes are not in it" >&2
fi
out=build-release
mkdir -p "$out"
release="$out/twofires-$version"
. scripts/built-from.sh
# The Debian builds that the release has (RELEASE:ARCH), and each
# release's number by its name.
debian_builds=($(scripts/platforms.py builds))
declare -A number
while read -r n name; do
    number[$name]=$n
done < <(scripts/platforms.py releases)

# The checkouts whose builds may be taken: this one and the others named,
# and the clone of an earlier run of each.
tops=()
IFS=: read -ra more <<<"${TWOFIRES_RELEASE_REUSE:-}"
for top in "$PWD" "${more[@]}"; do
    [ -n "$top" ] && [ -d "$top" ] && tops+=("$(cd "$top" && pwd)" "$(cd "$top" && pwd)/$out/clone")
done
clone="$PWD/$out/clone"

# A Windows or web build of the commit: marked with it, in a checkout of
# the commit with no change.
find_fresh_build() {  # FOLDER: the first build of the commit found, or nothing
    local top
    for top in "${tops[@]}"; do
        if [ "$(built_from "$top/$1")" = "$commit" ] &&
               [ "$(git -C "$top" rev-parse HEAD 2>/dev/null)" = "$commit" ] &&
               [ -z "$(git -C "$top" status --porcelain 2>/dev/null)" ]; then
            echo "$top/$1"
            return
        fi
    done
}
# The Debian packages of the commit: its source package and every build
# of the release, each marked with the commit.
find_debian_packages() {
    local top build ok
    for top in "${tops[@]}"; do
        ok=true
        for build in source "${debian_builds[@]/:/-}"; do
            [ "$(built_from "$top/build-debian/$build")" = "$commit" ] || ok=false
        done
        if $ok; then
            echo "$top/build-debian"
            return
        fi
    done
}

win=$(find_fresh_build build-win) web=$(find_fresh_build build-web) deb=$(find_debian_packages)
if [ -z "$win" ] || [ -z "$web" ] || [ -z "$deb" ]; then
    # A clean clone of the commit, with the libraries that an earlier
    # clone or this checkout built (each is built again when its source,
    # patches or script differ) and the Debian chroots of this checkout.
    if [ "$(git -C "$clone" rev-parse HEAD 2>/dev/null)" != "$commit" ] ||
           [ -n "$(git -C "$clone" status --porcelain 2>/dev/null)" ]; then
        kept="$out/kept-libraries"
        rm -rf "$kept"
        mkdir -p "$kept"
        for lib in build-win/allegro build-web/allegro; do
            name=${lib%%/*}
            if [ -d "$clone/$lib" ]; then
                mv "$clone/$lib" "$kept/$name"
            elif [ -d "$lib" ]; then
                cp -a "$lib" "$kept/$name"
            fi
        done
        if [ -d "$clone" ]; then
            chmod -R u+w "$clone"
            rm -rf "$clone"
        fi
        git clone --quiet --no-checkout "$PWD" "$clone"
        git -C "$clone" checkout --quiet --detach "$commit"
        for name in build-win build-web; do
            if [ -d "$kept/$name" ]; then
                mkdir -p "$clone/$name"
                mv "$kept/$name" "$clone/$name/allegro"
            fi
        done
        rm -rf "$kept"
        mkdir -p build-debian/chroots "$clone/build-debian"
        ln -s "$PWD/build-debian/chroots" "$clone/build-debian/chroots"
    fi
    if [ -z "$win" ]; then
        echo "release.sh: building the Windows release in $clone"
        (cd "$clone" && ./windows.sh >/dev/null && mark_built_from build-win "$commit")
        win="$clone/build-win"
    fi
    if [ -z "$web" ]; then
        echo "release.sh: building the web page in $clone"
        (cd "$clone" && ./web.sh >/dev/null && mark_built_from build-web "$commit")
        web="$clone/build-web"
    fi
    if [ -z "$deb" ]; then
        echo "release.sh: building the Debian packages in $clone"
        (cd "$clone" && ./debian.sh "${debian_builds[@]}" >/dev/null)
        deb="$clone/build-debian"
    fi
fi

# The folder, made anew beside the last and put in its place at the end;
# whatever stops this before then takes the new folder away.
new="$release.new"
rm -rf "$new"
work=$(mktemp -d)
trap 'rm -rf "$new" "$work"' EXIT
mkdir -p "$new"
tarball=$(scripts/tarball.sh "$new" "$commit")
dsc=$(ls "$deb"/source/twofires_*.dsc)
cp "$dsc" "$deb"/source/twofires_*.debian.tar.xz "$deb"/source/twofires_*.orig.tar.gz "$new/"
if ! cmp -s "$tarball" "$new/twofires_$version.orig.tar.gz"; then
    echo "release.sh: the source package's orig tarball is not the upstream tarball of ${commit:0:7}" >&2
    exit 1
fi
for build in "${debian_builds[@]}"; do
    name=${build%%:*} arch=${build#*:}
    cp "$(ls "$deb/$name-$arch"/twofires_*_"$arch".deb)" \
        "$new/twofires-$version-debian${number[$name]}-$arch.deb"
done
# The Windows files, signed with Authenticode where a certificate is
# given: packed again from the build, the program signed before it goes
# into the zip and the installer, and the uninstaller and the installer as
# makensis writes them.
if [ -n "$cert" ]; then
    TWOFIRES_AUTHENTICODE_CERT=$(realpath "$cert") TWOFIRES_AUTHENTICODE_KEY=$(realpath "$cert_key") \
        cpack --config "$win/CPackConfig.cmake" -B "$work/windows" >"$work/cpack.log" 2>&1 || {
        tail -20 "$work/cpack.log" >&2
        fail "the Windows files could not be signed"
    }
    win_signed=$(openssl x509 -in "$cert" -noout -subject -nameopt multiline |
                     sed -n 's/^ *commonName *= *//p')
    cp "$work/windows/twofires-$version-win64.zip" "$work/windows/twofires-$version-win64-setup.exe" "$new/"
else
    win_signed=""
    echo "release.sh: no code-signing certificate given (--authenticode CERT KEY): the Windows files are unsigned" >&2
    cp "$win/twofires-$version-win64.zip" "$win/twofires-$version-win64-setup.exe" "$new/"
fi
cp "$web/twofires.html" "$new/twofires-$version.html"
cp -r "$web/site" "$new/play"
cp docs/screenshot.png "$new/screenshot.png"
cp data/icons/64x64.png "$new/icon.png"

# The apt repository: the packages in its pool, and its indices and
# Release files signed with the key, dated at the commit's time.
page=()
if [ -n "$key" ] && [ -n "$apt_url" ]; then
    for build in "${debian_builds[@]}"; do
        name=${build%%:*} arch=${build#*:}
        mkdir -p "$new/apt/pool/$name/main/t/twofires"
        cp "$(ls "$deb/$name-$arch"/twofires_*_"$arch".deb)" "$new/apt/pool/$name/main/t/twofires/"
    done
    SOURCE_DATE_EPOCH=$(git show -s --format=%ct "$commit") \
        platforms/release/apt.sh "$new/apt" "$fingerprint" "$apt_url" "$version"
    page+=(--apt-url "$apt_url")
elif [ -n "$key" ]; then
    echo "release.sh: no apt repository: its sources need the address that will serve it (--apt-url URL or TWOFIRES_APT_URL)" >&2
else
    echo "release.sh: no apt repository: one is offered signed alone (--key KEY)" >&2
fi
[ -z "$fingerprint" ] || page+=(--fingerprint "$fingerprint")
[ -z "$win_signed" ] || page+=(--authenticode "$win_signed")
node platforms/release/page.js "$new" "$version" "${page[@]}"

# Every file, by its path in the folder, in one order whatever the locale.
(cd "$new" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) >"$new.sums"
mv "$new.sums" "$new/SHA256SUMS"
if [ -n "$key" ]; then
    gpg --batch --yes --local-user "$fingerprint" --armor --detach-sign \
        --output "$new/SHA256SUMS.asc" "$new/SHA256SUMS"
else
    echo "release.sh: no signing key given (--key KEY or TWOFIRES_RELEASE_KEY): the release is unsigned" >&2
fi
rm -rf "$release"
mv "$new" "$release"
trap 'rm -rf "$work"' EXIT
echo "$release"
