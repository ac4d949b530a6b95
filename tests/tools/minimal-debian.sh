#!/usr/bin/env bash
# Runs a command in a new, minimal Debian system, as a user's new machine
# would have it: debootstrap's minbase variant with the release's updates
# and security suites, made by mmdebstrap, and a clone of this checkout's
# HEAD in /src. It runs as a container, with its own mount and process
# namespaces and its root pivoted (not chrooted: the kernel refuses a user
# namespace, which sbuild and the browsers need, to a chrooted process).
# It shares this machine's network and kernel, and so takes the certificate
# authorities that this machine adds for its network
# (/usr/local/share/ca-certificates), as its administrator would give them
# to a new machine there: Debian's ca-certificates trusts them once it is
# installed. Run it as root.
#
#   tests/tools/minimal-debian.sh RELEASE DIR [COMMAND...]
#
# DIR is made the first time and used as it is after that. The command
# (by default the test command as CI runs it: CI=true bash .ci/run) runs in
# /src with a clean environment, and its status is the script's.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
    # In the new namespaces: the system's own /proc, /sys, /dev, /tmp and
    # /run, then the root pivoted to DIR and the old root let go.
    root=$2
    shift 2
    mount --make-rprivate /
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount -t tmpfs -o mode=755 tmpfs "$root/run"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/.old-root"
    cd "$root"
    pivot_root . .old-root
    cd /
    umount -l /.old-root
    rmdir /.old-root
    cd /src
    exec env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 CI=true "$@"
fi

if [ $# -lt 2 ]; then
    echo "usage: tests/tools/minimal-debian.sh RELEASE DIR [COMMAND...]" >&2
    exit 2
fi
release=$1
root=$(realpath -m "$2")
shift 2
[ $# -gt 0 ] || set -- bash .ci/run
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)

if [ ! -e "$root/etc/debian_version" ]; then
    # The archive and its security archive as this machine's apt names them.
    archive=$("$top/platforms/debian/mirror.sh")
    security=$("$top/platforms/debian/mirror.sh" security)
    mkdir -p "$root"
    mmdebstrap --variant=minbase --components=main "$release" "$root" \
        "deb $archive $release main" "deb $archive $release-updates main" \
        "deb $security $release-security main"
    git clone -q "$top" "$root/src"
fi
if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
exec unshare --mount --pid --fork --kill-child -- "$0" --inside "$root" "$@"
