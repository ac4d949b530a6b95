#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those missing.
# Usage: scripts/deps.sh build|test|bench ...   Safe to run again.
set -euo pipefail

build=(cmake make g++ pkg-config liballegro4-dev)
test=(libgtest-dev python3 python3-xlib xvfb xdotool imagemagick faketime
      dpkg-dev lintian desktop-file-utils man-db)
bench=(libbenchmark-dev python3 python3-xlib xvfb xdotool strace)

wanted=()
for set in "$@"; do
    case "$set" in
        build) wanted+=("${build[@]}") ;;
        test) wanted+=("${build[@]}" "${test[@]}") ;;
        bench) wanted+=("${build[@]}" "${bench[@]}") ;;
        *) echo "deps.sh: unknown set '$set' (build, test or bench)" >&2; exit 2 ;;
    esac
done

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
