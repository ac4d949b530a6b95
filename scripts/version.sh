#!/usr/bin/env bash
# Prints the version of a commit (HEAD by default) of this repository.
#
#   scripts/version.sh [COMMIT]            1.1.0, or 1.1.0+git20261231.1a2b3c4
#   scripts/version.sh --windows [COMMIT]  1.1.0.0, or 1.1.0.N
#
# A release is the commit that wrote CHANGELOG's first line ("twofires
# VERSION, YYYY-MM-DD"): git blame tells which commit that is in any clone
# that has the history, with or without tags. It builds as VERSION. Any
# later commit is a snapshot of the next release: VERSION+gitYYYYMMDD.HASH,
# with the commit's date (UTC) and the first 7 hex digits of its hash,
# which sorts after VERSION and before any later release in Debian's order.
# Windows' version resources hold four numbers: a snapshot's fourth is the
# number of commits since the release (at most 65535), a release's is 0.
#
# A shallow clone may not reach the release's commit: its oldest commit
# is then taken for a snapshot, and this says so on stderr.
set -euo pipefail

windows=false
if [ "${1:-}" = --windows ]; then
    windows=true
    shift
fi
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify --quiet "${1:-HEAD}^{commit}") || {
    echo "version.sh: no commit '${1:-HEAD}' in $(pwd)" >&2
    exit 1
}
first=$(git show "$commit:CHANGELOG" | head -n 1)
if [[ ! "$first" =~ ^twofires\ ([0-9]+\.[0-9]+\.[0-9]+),\ [0-9]{4}-[0-9]{2}-[0-9]{2}$ ]]; then
    echo "version.sh: CHANGELOG's first line at $commit names no version: $first" >&2
    exit 1
fi
release=${BASH_REMATCH[1]}

# The commit that wrote the first line; "boundary" where it is the oldest
# commit of a shallow clone, which may only seem to have written it.
blame=$(git blame --porcelain -L 1,1 "$commit" -- CHANGELOG)
released=${blame%% *}
if [ "$released" = "$commit" ] && grep -q '^boundary$' <<<"$blame" &&
        [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "version.sh: this shallow clone does not reach the commit of release $release; $commit counts as a snapshot" >&2
    released=
fi

if [ "$released" = "$commit" ]; then
    if $windows; then echo "$release.0"; else echo "$release"; fi
elif $windows; then
    count=0
    [ -z "$released" ] || count=$(git rev-list --count "$released..$commit")
    [ "$count" -ge 1 ] || count=1
    [ "$count" -le 65535 ] || count=65535
    echo "$release.$count"
else
    day=$(TZ=UTC git show -s --format=%cd --date=format-local:%Y%m%d "$commit")
    echo "$release+git$day.${commit:0:7}"
fi
