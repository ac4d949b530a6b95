#!/usr/bin/env bash
# A Debian 13 (trixie) system for the debian13 tests, kept in DIR/root:
#   tests/system/debian13.sh DIR          makes it with debootstrap (once,
#       from the machine's own Debian archive), copies the project's source
#       into it (the files that git tracks, as they are here), and installs
#       there, with the project's own script, what the build and its unit
#       and window tests need;
#   tests/system/debian13.sh DIR run SCRIPT   runs the shell script there.
# As root. Each command in the system runs in a mount namespace of its own,
# where /proc, /sys and /dev are mounted into it: no mount outlives the
# command, even one that is killed. Safe to run again.
set -euo pipefail

dir=$(mkdir -p "$1" && cd "$1" && pwd)
system=$dir/root
source=$(cd "$(dirname "$0")/../.." && pwd)

# The script, run as root in the system, with nothing of the caller's
# environment but the proxy.
inside() {
    local env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
               DEBIAN_FRONTEND=noninteractive)
    local var
    for var in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
        [ -z "${!var:-}" ] || env+=("$var=${!var}")
    done
    unshare --mount --propagation private -- sh -c \
        'mount -t proc proc "$0/proc" && mount --rbind /sys "$0/sys" &&
         mount --rbind /dev "$0/dev" && exec chroot "$0" /usr/bin/env -i "$@"' \
        "$system" "${env[@]}" /bin/bash -euo pipefail -c "$1"
}

if [ "${2:-}" = run ]; then
    inside "$3"
    exit
fi

if [ ! -f "$dir/made" ]; then
    rm -rf --one-file-system "$system"
    archive=$(apt-get indextargets --format '$(REPO_URI) $(LABEL) $(TARGET_OF)' |
              awk '$2 == "Debian" && $3 == "deb" { print $1; exit }')
    if [ -z "$archive" ]; then
        echo "debian13.sh: no Debian archive in the machine's apt sources" >&2
        exit 1
    fi
    unshare --mount --propagation private -- \
        debootstrap --variant=minbase trixie "$system" "$archive" >"$dir/debootstrap.log" 2>&1 || {
        tail -20 "$dir/debootstrap.log" >&2
        exit 1
    }
    echo trixie > "$dir/made"
fi
rm -rf --one-file-system "$system/src"
mkdir -p "$system/src"
git -C "$source" ls-files -z | (cd "$source" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
    tar -xf - -C "$system/src"
inside "cd /src && scripts/deps.sh build window >/dev/null"
