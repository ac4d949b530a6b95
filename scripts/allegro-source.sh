#!/usr/bin/env bash
# Fetches the source of the Allegro library that Debian ships (the upstream
# tarball of Debian's source package allegro4.4, the release and SHA-256
# that scripts/allegro-steps.sh records) into DIR, and checks it against
# that SHA-256 and, when its .dsc comes with it, the one that the .dsc
# gives. The Windows and the web builds both build the library from it.
# Nothing is fetched when DIR already holds the tarball; it is checked
# again. The machine's apt configuration is left alone: the source is
# fetched through a source list of this script's own, pointing at the
# machine's own Debian archive.
#
# Usage: scripts/allegro-source.sh DIR   (prints the tarball's path)
set -euo pipefail

dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

. "$(dirname "$0")/allegro-steps.sh"
version=$allegro_version
tarball=allegro4.4_$version.orig.tar.gz
sha256=$allegro_sha256

fetch() {
    local apt="$dir/apt"
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial" "$apt/get"
    # The machine's own Debian archive and release, as its apt sources name them.
    local archive
    archive=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL) $(TARGET_OF)' |
              awk '$3 == "Debian" && $4 == "deb" && $2 !~ /-/ { print $1, $2; exit }')
    if [ -z "$archive" ]; then
        echo "allegro-source.sh: no Debian archive in the machine's apt sources" >&2
        exit 1
    fi
    echo "deb-src ${archive% *} ${archive#* } main" > "$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "Debug::NoLocking=1"
                -o "APT::Sandbox::User=$(id -un)" -q)
    echo "Fetching the source of allegro4.4 from ${archive% *}" >&2
    apt-get "${opts[@]}" update >/dev/null
    # Only the upstream tarball is needed. Debian's packaging tarball may be
    # missing from the archive, and then apt-get reports a failure though the
    # upstream tarball came: its checksums below decide.
    (cd "$apt/get" && apt-get "${opts[@]}" source --download-only allegro4.4 \
        >/dev/null 2>&1 || true)
    if [ ! -f "$apt/get/$tarball" ]; then
        echo "allegro-source.sh: could not fetch $tarball" >&2
        exit 1
    fi
    # The tarball must have the checksum recorded here, and the one that
    # its .dsc gives where the .dsc came too (on Debian 13, apt-get brought
    # the tarball alone).
    local dsc listed
    dsc=$(find "$apt/get" -name "allegro4.4_$version-*.dsc" | head -1)
    if [ -n "$dsc" ]; then
        listed=$(awk -v f="$tarball" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                      on && $3 == f { print $1 }' "$dsc")
        check "$apt/get/$tarball" "$listed" "its .dsc"
    else
        echo "allegro-source.sh: no .dsc came with $tarball; it is checked against the record" >&2
        check "$apt/get/$tarball" "$sha256" "the record"
    fi
    mv "$apt/get/$tarball" "$dir/$tarball"
    rm -rf "$apt"
}

check() {
    local got
    got=$(sha256sum "$1" | cut -d' ' -f1)
    if [ "$got" != "$sha256" ] || [ "$got" != "$2" ]; then
        echo "allegro-source.sh: $1: SHA-256 $got, expected $sha256 (and $3 gives ${2:-none})" >&2
        exit 1
    fi
}

if [ -f "$dir/$tarball" ]; then
    check "$dir/$tarball" "$sha256" "the record"
else
    fetch
fi

echo "$dir/$tarball"
