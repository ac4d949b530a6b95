#!/usr/bin/env bash
# Prints the address of the Debian archive that this machine's apt sources
# name, the one that works here (a mirror of its own, a proxy), without a
# trailing slash; with "security", the address of its security archive.
# Where the sources name none, it says so and exits with status 1.
#
#   platforms/debian/mirror.sh [archive|security]
#
# The archive is the source of a suite without a dash (bookworm, not
# bookworm-updates); the security archive, of a suite that ends in
# -security. apt's sources tell them apart without its lists.
set -euo pipefail

case "${1:-archive}" in
    archive) suite='^[^-]+$' what="Debian archive" ;;
    security) suite='-security$' what="Debian security archive" ;;
    *) echo "usage: platforms/debian/mirror.sh [archive|security]" >&2; exit 2 ;;
esac
uri=""
if command -v apt-get >/dev/null 2>&1; then
    uri=$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(REPO_URI)' 2>/dev/null |
          awk -v suite="$suite" '$1 == "deb" && $2 ~ suite { print $3; exit }')
fi
if [ -z "$uri" ]; then
    echo "mirror.sh: this machine's apt sources name no $what" >&2
    exit 1
fi
echo "${uri%/}"
