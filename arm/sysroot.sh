#!/usr/bin/env bash
# Makes DIR a sysroot for ARCH (arm64 or armhf): the Debian packages that
# twofires builds, links, tests and runs against, for that architecture,
# unpacked, with the dpkg database that dpkg-shlibdeps reads to work out
# the package's dependencies. The machine's own dpkg is left alone: apt
# runs with a configuration of this script's own (an empty status, the
# machine's own Debian archive, no foreign architecture added), and the
# packages are unpacked with dpkg -x, not installed.
#
# Usage: arm/sysroot.sh ARCH DIR
# Nothing is done again when DIR was made from the same package list by
# the same script.
set -euo pipefail

arch=$1
dir=$2
# The library and what it needs, GoogleTest for the unit tests, faketime
# for the window tests' fixed seed, and the C++ runtime the program runs on.
packages=(liballegro4-dev libgtest-dev libfaketime libstdc++6)

stamp=$( (echo "$arch ${packages[*]}"; cat "$0") | sha256sum | cut -d' ' -f1)
if [ "$(cat "$dir/.stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi
# The packages downloaded before stay in DIR/.apt/archives, and are not
# downloaded again if the archive still has them.
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
apt="$dir/.apt"
find "$dir" -mindepth 1 -maxdepth 1 ! -name .apt -exec rm -rf {} +
find "$apt" -mindepth 1 -maxdepth 1 ! -name archives -exec rm -rf {} + 2>/dev/null || true
mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/prefs" "$apt/archives/partial" "$apt/admin"
touch "$apt/admin/status"

# The machine's own Debian archive and release, as its apt sources name
# them (its security archive too, where it has one).
apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL) $(TARGET_OF)' |
    awk '$4 == "deb" && ($3 == "Debian" || $3 == "Debian-Security") { print "deb", $1, $2, "main" }' |
    sort -u > "$apt/sources.list"
if ! grep -q . "$apt/sources.list"; then
    echo "sysroot.sh: no Debian archive in the machine's apt sources" >&2
    exit 1
fi
# Read before the machine's apt.conf.d, which it replaces with an empty
# folder: none of the machine's hooks runs, and no option of its applies.
cat > "$apt/apt.conf" <<CONF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
Dir::Etc::Parts "$apt/parts";
Dir::Etc::PreferencesParts "$apt/prefs";
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/parts";
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::State::status "$apt/admin/status";
Dir::Cache "$apt";
Dir::Cache::archives "$apt/archives";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
Debug::NoLocking "true";
APT::Sandbox::User "$(id -un)";
Acquire::Languages "none";
CONF
export APT_CONFIG="$apt/apt.conf"
echo "Fetching the $arch packages for the sysroot" >&2
apt-get -q update >/dev/null
apt-get -q -y install --download-only "${packages[@]}" >/dev/null
# The packages that apt chose, by their files: an older version left from
# an earlier download is no part of the sysroot.
debs=()
while read -r name version; do
    debs+=("$apt/archives/${name}_${version//:/%3a}_"*.deb)
done < <(apt-get -s install "${packages[@]}" | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p')

# Each package unpacked into DIR, and recorded in DIR/.dpkg as installed
# there: its files by their paths under DIR, its shlibs and symbols files.
admin="$dir/.dpkg"
mkdir -p "$admin/info" "$admin/updates"
echo 1 > "$admin/info/format"
: > "$admin/status"
for deb in "${debs[@]}"; do
    control="$apt/control"
    rm -rf "$control"
    dpkg-deb -e "$deb" "$control"
    field() { sed -n "s/^$1: //p" "$control/control"; }
    name=$(field Package)
    # Where dpkg keeps a package's files: by name and architecture for a
    # package of another architecture than the machine's that can be
    # installed beside its other architectures' (Multi-Arch: same).
    if [ "$(field Multi-Arch)" = same ] && [ "$(field Architecture)" != all ]; then
        key=$name:$arch
    else
        key=$name
    fi
    sed '1a Status: install ok installed' "$control/control" >> "$admin/status"
    echo >> "$admin/status"
    dpkg-deb -X "$deb" "$dir" | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' -e "s|^|$dir|" \
        > "$admin/info/$key.list"
    for part in shlibs symbols; do
        if [ -f "$control/$part" ]; then
            cp "$control/$part" "$admin/info/$key.$part"
        fi
    done
done
# Absolute symbolic links point into the machine's own root: made relative,
# they point into the sysroot.
find "$dir" -path "$apt" -prune -o -type l -lname '/*' -print | while read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dir$target")" "$link"
done
# Debian 13's packages ship their files in /usr alone, and the links from
# /bin, /lib and /sbin into it come with base-files, which no sysroot
# needs: made here, so that the loader that programs name (/lib/ld-*) is
# found.
for top in bin lib sbin; do
    if [ ! -e "$dir/$top" ] && [ -d "$dir/usr/$top" ]; then
        ln -s "usr/$top" "$dir/$top"
    fi
done
rm -rf "$apt/control"
echo "$stamp" > "$dir/.stamp"
