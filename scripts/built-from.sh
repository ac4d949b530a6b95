# What a build folder says of the commit whose files alone it was built
# from: that commit, in its file .built-from. ./release.sh takes a
# platform's build only when it is of the release's commit. Sourced by the
# scripts that make such builds, and by ./release.sh.

# fresh_commit FOLDER: the commit checked out (HEAD), when FOLDER does not
# exist yet and the checkout has no change, so that what is built there now
# is that commit's alone; else nothing.
fresh_commit() {
    if [ ! -e "$1" ] && git rev-parse -q --verify HEAD >/dev/null 2>&1 &&
           [ -z "$(git status --porcelain)" ]; then
        git rev-parse HEAD
    fi
}

# mark_built_from FOLDER [COMMIT]: FOLDER is marked as COMMIT's; without a
# commit, it is marked as no commit's.
mark_built_from() {
    rm -f "$1/.built-from"
    if [ -n "${2:-}" ]; then
        echo "$2" >"$1/.built-from"
    fi
}

# build_fresh FOLDER COMMAND...: runs COMMAND, which builds in FOLDER, and
# marks FOLDER as the commit's when it was made from nothing in a checkout
# of the commit with no change, else as no commit's.
build_fresh() {
    local folder=$1 commit
    shift
    commit=$(fresh_commit "$folder")
    "$@"
    mark_built_from "$folder" "$commit"
}

# built_from FOLDER: the commit that FOLDER is marked with, or nothing.
built_from() {
    cat "$1/.built-from" 2>/dev/null || true
}
