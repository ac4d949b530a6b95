#!/usr/bin/env bash
# Makes a release's apt repository in APT_DIR, whose pool already holds its
# packages, APT_DIR/pool/RELEASE/... (./release.sh puts them there): for
# each Debian release of platforms.json, a suite of that release's name with
# its packaged architectures, its indices and its Release file made by
# apt-ftparchive, and Release signed with the release key as InRelease and
# Release.gpg. Beside them, what a user needs to add the repository:
#   twofires-archive-keyring.pgp    the key's public part, a binary export
#   twofires-debianN.sources        a deb822 source for Debian N, whose
#                                   Signed-By names that keyring, where
#                                   the user puts it, so that the key
#                                   vouches for this repository alone
#   twofires.pref                   a pin for /etc/apt/preferences.d that
#                                   lets the repository give twofires and
#                                   nothing else
# Every file names the others by paths relative to APT_DIR, but the sources
# name URL: serving APT_DIR there, the same address for every release, is
# publishing it.
#
#   platforms/release/apt.sh APT_DIR KEY URL VERSION
#
# KEY is gpg's name for the secret key that signs; VERSION is the release's.
# The Release files are dated SOURCE_DATE_EPOCH, or now without it.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: platforms/release/apt.sh APT_DIR KEY URL VERSION" >&2
    exit 2
fi
repo=$1 key=$2 url=${3%/}/ version=$4
top=$(cd "$(dirname "$0")/../.." && pwd)
# Where a user keeps the keyring: the folder that Debian gives keyrings
# that an administrator adds.
keyring=/etc/apt/keyrings/twofires-archive-keyring.pgp
date=$(TZ=UTC LC_ALL=C date -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" '+%a, %d %b %Y %H:%M:%S UTC')
gpg=(gpg --batch --yes --quiet --local-user "$key")

rm -rf "$repo/dists"
while read -r number release; do
    arches=$("$top/scripts/platforms.py" arches "$release")
    for arch in $arches; do
        index="$repo/dists/$release/main/binary-$arch"
        mkdir -p "$index"
        mkdir -p "$repo/pool/$release"
        (cd "$repo" && apt-ftparchive --arch "$arch" packages "pool/$release") >"$index/Packages"
        gzip -n -9 -c "$index/Packages" >"$index/Packages.gz"
        xz -9 -c "$index/Packages" >"$index/Packages.xz"
    done
    apt-ftparchive \
        -o APT::FTPArchive::Release::Origin=twofires \
        -o APT::FTPArchive::Release::Label=twofires \
        -o APT::FTPArchive::Release::Suite="$release" \
        -o APT::FTPArchive::Release::Codename="$release" \
        -o APT::FTPArchive::Release::Version="$version" \
        -o APT::FTPArchive::Release::Date="$date" \
        -o APT::FTPArchive::Release::Architectures="$(echo $arches)" \
        -o APT::FTPArchive::Release::Components=main \
        -o APT::FTPArchive::Release::Description="twofires $version for Debian $number ($release)" \
        release "$repo/dists/$release" >"$repo/dists/$release/Release.new"
    mv "$repo/dists/$release/Release.new" "$repo/dists/$release/Release"
    "${gpg[@]}" --clearsign --output "$repo/dists/$release/InRelease" "$repo/dists/$release/Release"
    "${gpg[@]}" --armor --detach-sign --output "$repo/dists/$release/Release.gpg" \
        "$repo/dists/$release/Release"
    cat >"$repo/twofires-debian$number.sources" <<SOURCES
Types: deb
URIs: $url
Suites: $release
Components: main
Signed-By: $keyring
SOURCES
done < <("$top/scripts/platforms.py" releases)

gpg --batch --export "$key" >"$repo/twofires-archive-keyring.pgp.new"
mv "$repo/twofires-archive-keyring.pgp.new" "$repo/twofires-archive-keyring.pgp"
cat >"$repo/twofires.pref" <<'PIN'
Explanation: twofires' own repository gives twofires and nothing else: a
Explanation: package of any other name that it offered is never installed.
Package: *
Pin: release o=twofires, l=twofires
Pin-Priority: -1

Package: twofires
Pin: release o=twofires, l=twofires
Pin-Priority: 500
PIN
