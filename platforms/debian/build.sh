#!/usr/bin/env bash
# Builds twofires' Debian packages the way Debian builds its own: the source
# package made from this tree, and its binary packages built from it by
# sbuild, in clean chroots that mmdebstrap makes from Debian's archive.
#
#   ./debian.sh                   each Debian release of platforms.json,
#                                 for its packaged architectures and this
#                                 machine's: this machine's natively, the
#                                 others cross-built
#   ./debian.sh RELEASE:ARCH...   those builds alone (bookworm:arm64, ...)
#   ./debian.sh --all             the cross-built architectures of
#                                 platforms.json too, their unit tests run
#                                 under qemu-user; it names the architectures
#                                 of each archive that it cannot build, and
#                                 why
#   ./debian.sh --cross-tests     the first, with the cross builds' unit
#                                 tests run under qemu-user
#   ./debian.sh --source          the source package alone
#
# Made: build-debian/source/ (the source package) and, for each build,
# build-debian/RELEASE-ARCH/ (its .debs, .changes and sbuild's log). Kept
# between runs: each release's chroot, build-debian/chroots/RELEASE-ARCH.tar,
# made again once it is a week old. Safe to run again.
#
# The binary builds come from the Debian archive that this machine's apt
# sources name (platforms/debian/mirror.sh), or from TWOFIRES_DEBIAN_MIRROR.
# sbuild's unshare mode needs subordinate user and group ids for the user
# who runs it (/etc/subuid, /etc/subgid); where there are none, this gives
# the user 65536 of each, once, and says so. --all also turns on qemu-user's
# binfmt_misc entries, so that a build can run what it builds. --source
# needs neither the archive nor the ids, and changes nothing outside the
# tree.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=build-debian
all=false cross_tests=false source_only=false
builds=()
for arg in "$@"; do
    case "$arg" in
        --all) all=true cross_tests=true ;;
        --cross-tests) cross_tests=true ;;
        --source) source_only=true ;;
        *:*) builds+=("$arg") ;;
        *) echo "debian.sh: unknown argument '$arg' (--all, --cross-tests, --source, or RELEASE:ARCH)" >&2; exit 2 ;;
    esac
done

if $source_only; then
    scripts/deps.sh debian-source
else
    scripts/deps.sh debian
fi
native=$(dpkg --print-architecture)
root=()
[ "$(id -u)" -eq 0 ] || root=(sudo)

# The binary builds need Debian's archive, as this machine's apt names it
# or as TWOFIRES_DEBIAN_MIRROR gives it, and sbuild's ids; the source
# package needs neither, and --source changes nothing outside the tree.
if ! $source_only; then
    mirror=${TWOFIRES_DEBIAN_MIRROR:-$(platforms/debian/mirror.sh)}
    # Nothing is built without the archive: one line, and status 1.
    release_file() {  # RELEASE FILE: the archive's Release file of RELEASE
        /usr/lib/apt/apt-helper -o Acquire::http::Timeout=20 -o Acquire::Retries=1 \
            download-file "$mirror/dists/$1/Release" "$2" >/dev/null 2>&1
    }
    mkdir -p "$out/chroots"
    for release in $(scripts/platforms.py releases | cut -d' ' -f2); do
        if ! release_file "$release" "$out/chroots/$release.Release"; then
            echo "debian.sh: Debian's archive ($mirror) cannot be reached; nothing was built" >&2
            exit 1
        fi
    done

    if [ ${#builds[@]} -eq 0 ]; then
        # This machine's architecture for each release, then the table's.
        listed=()
        if $all; then
            listed=($(scripts/platforms.py builds --all))
            scripts/platforms.py unserved | while read -r build why; do
                echo "debian.sh: not built, $build: $why" >&2
            done
        else
            listed=($(scripts/platforms.py builds))
        fi
        for release in $(scripts/platforms.py releases | cut -d' ' -f2); do
            seen=" "
            for build in "$release:$native" "${listed[@]}"; do
                case "$build" in "$release":*) ;; *) continue ;; esac
                case "$seen" in *" $build "*) continue ;; esac
                seen+="$build "
                builds+=("$build")
            done
        done
    fi

    user=$(id -un)
    if ! grep -q "^$user:" /etc/subuid 2>/dev/null || ! grep -q "^$user:" /etc/subgid 2>/dev/null; then
        first=$(awk -F: 'BEGIN { m = 100000 } $2 + $3 > m { m = $2 + $3 } END { print m }' \
                    /etc/subuid /etc/subgid 2>/dev/null || echo 100000)
        "${root[@]}" usermod --add-subuids "$first-$((first + 65535))" \
            --add-subgids "$first-$((first + 65535))" "$user"
        echo "debian.sh: gave $user the subordinate ids $first to $((first + 65535)) (/etc/subuid," \
             "/etc/subgid), which sbuild's unshare mode needs"
    fi

    if $cross_tests; then
        if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
            "${root[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        fi
        for format in $(update-binfmts --display 2>/dev/null | sed -n 's/^\(qemu-[^ ]*\) (disabled).*/\1/p'); do
            "${root[@]}" update-binfmts --enable "$format"
        done
        # A PC's kernel may be built to run no 32-bit x86 program itself:
        # qemu runs them then, until the machine starts again.
        if [ "$native" = amd64 ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ] &&
                ! arch-test -n i386 >/dev/null 2>&1; then
            magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
            mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
            echo ":qemu-i386:M::$magic:$mask:$(command -v qemu-i386-static):F" |
                "${root[@]}" tee /proc/sys/fs/binfmt_misc/register >/dev/null
            echo "debian.sh: this kernel runs no i386 program itself; qemu-i386 runs them now"
        fi
    fi
fi

# What a killed run leaves (sbuild's and mmdebstrap's unpacked chroots) is
# in a folder of this run's, removed at the end whatever happens: in a
# user namespace, since some of its files belong to subordinate ids. It is
# open to the namespaces' users, which unpack there, and so are the
# folders above it (/tmp, unless TMPDIR says otherwise).
tmp=$(mktemp -d "${TMPDIR:-/tmp}/twofires-debian.XXXXXX")
chmod 755 "$tmp"
children=()
cleanup() {
    trap - EXIT INT TERM
    # Each build's group is asked to stop, and given a minute to clean up
    # after itself (sbuild removes its chroot) before it is killed.
    local child waited
    for child in "${children[@]}"; do
        kill -TERM -- "-$child" 2>/dev/null || true
    done
    for child in "${children[@]}"; do
        for ((waited = 0; waited < 600; waited++)); do
            kill -0 -- "-$child" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$child" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ "$(id -u)" -eq 0 ]; then
        rm -rf "$tmp"
    else
        unshare --map-root-user --map-auto rm -rf "$tmp"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export TMPDIR=$tmp
# Each build in a process group of its own, which the clean-up stops whole.
set -m

# The source package, of the commit alone (HEAD): its upstream tarball
# (scripts/tarball.sh, the same bytes as uscan makes of a release), and the
# Debian part, the commit's debian folder, made by dpkg-source. A
# snapshot's (a commit after a release) has a changelog entry of its own,
# made by dch at the commit's time, so that the same commit gives the same
# bytes.
commit=$(git rev-parse HEAD)
upstream=$(scripts/version.sh "$commit")
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    echo "debian.sh: the packages are of commit ${commit:0:7} ($upstream); the working tree's changes are not in them" >&2
fi
src="$out/source"
rm -rf "$src"
mkdir -p "$src"
tarball=$(scripts/tarball.sh "$src" "$commit")
mv "$tarball" "$src/twofires_$upstream.orig.tar.gz"
tar -xzf "$src/twofires_$upstream.orig.tar.gz" -C "$src"
git archive --format=tar --prefix=debian/ "$commit:debian" | tar -xf - -C "$src/twofires-$upstream"
version=$(dpkg-parsechangelog -l "$src/twofires-$upstream/debian/changelog" -S Version)
if [ "${version%-*}" != "$upstream" ]; then
    # A snapshot: its entry says which commit it is, and is by the
    # maintainer of the last.
    maintainer=$(dpkg-parsechangelog -l "$src/twofires-$upstream/debian/changelog" -S Maintainer)
    name=${maintainer% <*} email=${maintainer##* <}
    made=$(TZ=UTC git show -s --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S' "$commit")
    version=$upstream-1
    # The clock stopped at the commit's time (-f): started there, it would
    # run on, and a dch that starts late on a busy machine would write the
    # next second.
    (cd "$src/twofires-$upstream" &&
        TZ=UTC DEBFULLNAME=$name DEBEMAIL=${email%>} faketime -f "$made" \
            dch --newversion "$version" --distribution UNRELEASED --no-auto-nmu \
                "Snapshot of upstream commit $commit." >/dev/null)
fi
(cd "$src" && dpkg-source -b "twofires-$upstream" >/dev/null)
rm -rf "${src:?}/twofires-$upstream"
# Each folder says which commit it was made from, for ./release.sh.
. scripts/built-from.sh
mark_built_from "$src" "$commit"
dsc="$src/twofires_$version.dsc"
echo "$dsc"
$source_only && exit 0

# Each release's chroot: Debian's build daemons' set of packages
# (build-essential and apt), for this machine's architecture, and apt's own
# solver (apt-utils), which a cross build's resolver runs: without it,
# sbuild copies in this machine's, built for another release.
chroot_tarball() {  # RELEASE
    local tarball="$out/chroots/$1-$native.tar"
    if [ -z "$(find "$tarball" -mtime -7 2>/dev/null)" ]; then
        mmdebstrap --quiet --mode=unshare --variant=buildd --include=apt-utils --dpkgopt=force-unsafe-io --skip=output/mknod \
            --format=tar \
            "$1" "$tarball.new" "$mirror" >"$out/chroots/$1-$native.log" 2>&1 || {
            echo "debian.sh: the $1 chroot could not be made; its log: $out/chroots/$1-$native.log" >&2
            return 1
        }
        mv "$tarball.new" "$tarball"
    fi
    # sbuild pipes the tarball into tar, which stops reading at the end of
    # the archive: the zero blocks that mmdebstrap writes after it (about
    # 10 KB) are then written into a closed pipe, and the build fails now
    # and then with "copy() failed: Broken pipe". The tarball ends at the
    # end of its archive instead.
    python3 - "$tarball" <<'TRIM'
import os, sys, tarfile
with tarfile.open(sys.argv[1]) as archive:
    for _ in archive:
        pass
    end = archive.offset + 2 * tarfile.BLOCKSIZE
if os.path.getsize(sys.argv[1]) > end:
    os.truncate(sys.argv[1], end)
TRIM
}
releases=$(printf '%s\n' "${builds[@]}" | cut -d: -f1 | sort -u)
for release in $releases; do
    chroot_tarball "$release" &
    children+=($!)
done
for child in "${children[@]}"; do
    wait "$child"
done
children=()

# The builds, a few at a time: each is mostly apt unpacking packages on
# one core.
build() {  # RELEASE ARCH
    local release=$1 arch=$2 dir="$out/$1-$2" options=(--arch="$native")
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$arch" != "$native" ]; then
        options=(--host="$arch")
        if $cross_tests; then
            # The unit tests too, run through qemu-user.
            options+=(--profiles=cross)
            export DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries
        fi
    fi
    # sbuild unpacks its chroot in this run's own folder, which the
    # clean-up removes whatever happens to the build.
    local conf="$tmp/sbuild-$release-$arch.conf"
    echo "\$unshare_tmpdir_template = '$tmp/sbuild.XXXXXXXXXX';" >"$conf"
    # The CPU that qemu-user emulates for the architecture, where the table
    # gives one (platforms/arm/README.md says why arm64's).
    local cpu
    cpu=$(scripts/platforms.py arch "$arch" qemu_cpu)
    if [ -n "$cpu" ]; then
        echo "\$build_environment = { 'QEMU_CPU' => '$cpu' };" >>"$conf"
    fi
    echo "1;" >>"$conf"
    if SBUILD_CONFIG=$conf sbuild --chroot-mode=unshare --chroot="$PWD/$out/chroots/$release-$native.tar" \
            --dist="$release" --build="$native" "${options[@]}" \
            --no-run-lintian --no-run-piuparts --no-run-autopkgtest --no-apt-distupgrade \
            --build-dir="$PWD/$dir" "$dsc" >"$dir/sbuild.out" 2>&1; then
        mark_built_from "$dir" "$commit"
        ls "$dir"/twofires_*.deb
    else
        local log
        log=$(ls "$dir"/*.build 2>/dev/null | tail -1 || true)
        echo "debian.sh: the $release $arch build failed; its log: ${log:-$dir/sbuild.out}" >&2
        return 1
    fi
}
at_once=$(( $(nproc) > 2 ? $(nproc) / 2 : 2 ))
failed=0
for wanted in "${builds[@]}"; do
    release=${wanted%%:*} arch=${wanted#*:}
    if ! grep -qE "^Architectures:.* $arch( |\$)" "$out/chroots/$release.Release"; then
        echo "debian.sh: $release has no architecture '$arch'" >&2
        failed=1
        continue
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
        wait -n || failed=1
    done
    build "$release" "$arch" &
    children+=($!)
done
for child in "${children[@]}"; do
    wait "$child" || failed=1
done
children=()
exit "$failed"
