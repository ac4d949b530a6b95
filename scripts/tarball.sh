#!/usr/bin/env bash
# Makes the upstream tarball of a commit (HEAD by default) and prints its
# path:
#
#   scripts/tarball.sh DIR [COMMIT]    DIR/twofires-VERSION.tar.gz
#
# It is the commit alone, as git archive gives it: its files (less what
# .gitattributes marks export-ignore: the Debian packaging, which the
# source package carries apart), with the commit's time, under
# twofires-VERSION/ (scripts/version.sh), compressed by gzip -n -9. That is
# how uscan makes a tarball from a release's tag, and so the same commit
# gives the same bytes here, on any machine, and from uscan. Nothing of the
# working tree goes in, and git's settings that could change the bytes
# (line ends, file modes) are fixed to git's defaults.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/tarball.sh DIR [COMMIT]" >&2
    exit 2
fi
dir=$1
top=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$top" rev-parse --verify --quiet "${2:-HEAD}^{commit}") || {
    echo "tarball.sh: no commit '${2:-HEAD}' in $top" >&2
    exit 1
}
version=$("$top/scripts/version.sh" "$commit")
mkdir -p "$dir"
tarball="$dir/twofires-$version.tar.gz"
git -C "$top" -c core.autocrlf=false -c core.eol=lf -c tar.umask=0002 \
    archive --format=tar --prefix="twofires-$version/" "$commit" |
    gzip -n -9 >"$tarball.new"
mv "$tarball.new" "$tarball"
echo "$tarball"
