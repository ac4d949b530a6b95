#!/usr/bin/env bash
# Builds twofires and runs its tests. With no argument it runs every test:
# unit tests on memory bitmaps, the program itself in virtual X servers, the
# Windows build under Wine, the web build in node and in three browser
# engines, the Debian packages through Debian's QA tools and the arm64 one
# under qemu, then the unit tests and a long run again in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (the sanitized pass).
#
# With labels (./test.sh -L unit, ./test.sh -L unit -L window) it installs
# what those labels need, builds what their tests need, and runs those
# tests; the sanitized pass runs for the label sanitized. The labels, and
# what each needs installed (scripts/deps.sh's sets), are platforms.json's;
# the README says what each tests. Other arguments go to both ctest runs as
# they are (for example -R NAME), after everything is installed.
set -euo pipefail
cd "$(dirname "$0")"

# The table's reader, Python 3, before anything else: it tells the labels
# and what each needs.
scripts/deps.sh table
known=" $(scripts/platforms.py labels | xargs) "

# Plain label names, which select those labels and no other (ctest takes
# -L as a regular expression, under which "window" selects "windows" too),
# and the other arguments, as they are.
labels=() args=() excluded=false
while [ $# -gt 0 ]; do
    case "$1" in
        -L|--label-regex|-LE|--label-exclude)
            if [ $# -gt 1 ] && [[ "$2" =~ ^[A-Za-z0-9_]+$ ]]; then
                if [[ "$known" != *" $2 "* ]]; then
                    echo "test.sh: no label '$2' (labels:$known)" >&2
                    exit 2
                fi
                case "$1" in
                    -L|--label-regex) labels+=("$2") ;;
                    *) args+=(-LE "^$2\$"); excluded=true ;;
                esac
                shift 2
                continue
            fi ;;
    esac
    args+=("$1")
    shift
done
# Several labels select the tests of any of them (several -L would select
# those of all of them).
either() { local IFS='|'; echo "^($*)\$"; }
first=("${args[@]}") run_first=true sanitized=true
if [ ${#labels[@]} -gt 0 ]; then
    # What those labels need, and nothing more, whatever else is given.
    sets=($(scripts/platforms.py sets "${labels[@]}"))
    sanitized=false
    others=()
    for label in "${labels[@]}"; do
        if [ "$label" = sanitized ]; then
            sanitized=true
        else
            others+=("$label")
        fi
    done
    if [ ${#others[@]} -gt 0 ]; then
        first+=(-L "$(either "${others[@]}")")
    else
        run_first=false
    fi
else
    sets=(test)
fi
# Arguments besides plain labels select among their tests, and may select
# none of the sanitized build's.
plain=true
if [ ${#args[@]} -gt 0 ] || $excluded; then
    plain=false
fi

scripts/deps.sh "${sets[@]}"
# The window tests need Debian's python3, which sees python3-xlib.
python=(-DPython3_EXECUTABLE=/usr/bin/python3)
jobs=-j"$(nproc)"
# A run that selects no test fails, rather than passing on nothing.
ctest=(ctest --output-on-failure --no-tests=error)

mkdir -p build
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
# The tools that drive the browsers, from npm, as the lockfile pins them
# (installed again only when the lockfile changes), beside the Linux build:
# for the web tests and the pages' markup checks.
tools=""
if [[ " ${sets[*]} " =~ " "(test|browsers|checker)" " ]]; then
    platforms/web/tests/install-tools.sh >build/web-test-tools.log 2>&1 &
    tools=$!
fi
# The Linux build names the folders of the other platforms: ctest builds
# each of them first, for the tests that need it (each platform's
# tests/prepare.sh), while the tests that need none run.
folders=()
while read -r platform folder; do
    folders+=("-DTWOFIRES_${platform^^}_BUILD=$PWD/$folder")
done < <(scripts/platforms.py folders)
cmake -S . -B build -DTWOFIRES_TESTS=ON "${folders[@]}" "${python[@]}" >/dev/null
cmake --build build "$jobs"
if [ -n "$tools" ]; then
    wait "$tools" || { cat build/web-test-tools.log >&2; exit 1; }
fi
if $sanitized; then
    # The sanitized build is made meanwhile, at the idle priority.
    cmake -S . -B build-san -DTWOFIRES_TESTS=ON -DTWOFIRES_SANITIZE=ON "${python[@]}" >/dev/null
    chrt --idle 0 cmake --build build-san "$jobs" >build/sanitized-build.log 2>&1 &
    san=$!
fi
logs=()
if $run_first; then
    "${ctest[@]}" --test-dir build --parallel 6 "${first[@]}"
    logs+=(build/Testing/Temporary/LastTest.log)
fi
if $sanitized; then
    wait "$san" || { cat build/sanitized-build.log >&2; exit 1; }
    if $plain; then
        "${ctest[@]}" --test-dir build-san --parallel 2
    else
        # Arguments that select tests of the first pass may select none
        # of the sanitized build's.
        "${ctest[@]}" --test-dir build-san --parallel 2 --no-tests=ignore "${args[@]}"
    fi
    logs+=(build-san/Testing/Temporary/LastTest.log)
fi

figures=$(grep -h -o 'figure: .*' "${logs[@]}" 2>/dev/null | sed 's/^figure: /  /' || true)
if [ -n "$figures" ]; then
    echo
    echo "Figures measured by the tests:"
    echo "$figures"
fi
