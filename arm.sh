#!/usr/bin/env bash
# Builds twofires for Debian's ARM architectures on a Debian PC, with
# Debian's cross compilers: build-arm64/twofires_<version>_arm64.deb (a
# 64-bit ARM board, laptop or server, or a Raspberry Pi 3 or later on a
# 64-bit system) and build-armhf/twofires_<version>_armhf.deb (32-bit ARM,
# Raspberry Pi OS's 32-bit system on a Raspberry Pi 2 or later). Each is
# built against a sysroot of Debian's own packages for its architecture,
# kept in build-ARCH/sysroot. Safe to run again.
# Usage: ./arm.sh [arm64|armhf]...   (both when none is named)
# Everything of the ARM build but this command is in arm/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh arm
[ $# -gt 0 ] || set -- arm64 armhf
# The sysroots at once: each is mostly a download and an unpacking on one
# core.
made=()
for arch in "$@"; do
    case "$arch" in
        arm64|armhf) ;;
        *) echo "arm.sh: unknown architecture '$arch' (arm64 or armhf)" >&2; exit 2 ;;
    esac
    arm/sysroot.sh "$arch" "build-$arch/sysroot" &
    made+=($!)
done
for job in "${made[@]}"; do
    wait "$job"
done
for arch in "$@"; do
    cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE=arm/toolchain.cmake \
        -DTWOFIRES_ARCH="$arch" -DTWOFIRES_SYSROOT="$PWD/build-$arch/sysroot" \
        -DTWOFIRES_TESTS=OFF >/dev/null
    cmake --build "build-$arch" -j"$(nproc)"
    (cd "build-$arch" && cpack --config CPackConfig.cmake >/dev/null)
    ls "build-$arch"/twofires_*_"$arch".deb
done
