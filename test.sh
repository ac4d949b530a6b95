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
# tests; the sanitized pass runs for the label sanitized. The labels:
#   unit         the field and the step, on memory bitmaps
#   window       the program in an X server, as a user sees it
#   reliability  the program under strain: failures, lost display, memory
#   package      reproducible builds, the page's weight and markup, scripts
#   sanitized    the sanitized pass
#   windows      the Windows build under Wine
#   web          the web build in node and three browser engines
#   debian       the Debian packages through Debian's QA tools
#   arm          the arm64 package's program under emulation
#   release      the release's files as a user downloads them, and installs
# Other arguments go to both ctest runs as they are (for example -R NAME),
# after everything is installed.
set -euo pipefail
cd "$(dirname "$0")"

# What each label needs installed: scripts/deps.sh's sets.
declare -A needs=(
    [unit]="unit"
    [window]="window"
    [reliability]="window"
    [package]="test"
    [sanitized]="window"
    [windows]="window windows wine"
    [web]="window web browsers"
    [debian]="window debian debian-qa checker"
    [arm]="window debian"
    [release]="window windows wine web browsers debian debian-qa checker release"
)

# Plain label names, which select those labels and no other (ctest takes
# -L as a regular expression, under which "window" selects "windows" too);
# or, with any other argument, the arguments as they are for every test.
labels=() args=() plain=true
while [ $# -gt 0 ]; do
    case "$1" in
        -L|--label-regex|-LE|--label-exclude)
            if [ $# -gt 1 ] && [[ "$2" =~ ^[A-Za-z0-9_]+$ ]] && [ -z "${needs[$2]+set}" ]; then
                echo "test.sh: no label '$2' (labels: $(printf '%s\n' "${!needs[@]}" | sort | xargs))" >&2
                exit 2
            fi
            if [ $# -gt 1 ] && [ -n "${needs[$2]+set}" ]; then
                case "$1" in
                    -L|--label-regex) labels+=("$2") ;;
                    *) args+=(-LE "^$2\$"); plain=false ;;
                esac
                shift 2
                continue
            fi
            plain=false ;;
        *) plain=false ;;
    esac
    args+=("$1")
    shift
done
# Several labels select the tests of any of them (several -L would select
# those of all of them).
either() { local IFS='|'; echo "^($*)\$"; }
sets=() first=() run_first=true sanitized=true
if $plain && [ ${#labels[@]} -gt 0 ]; then
    sanitized=false
    others=()
    for label in "${labels[@]}"; do
        read -ra more <<<"${needs[$label]}"
        sets+=("${more[@]}")
        if [ "$label" = sanitized ]; then
            sanitized=true
        else
            others+=("$label")
        fi
    done
    if [ ${#others[@]} -gt 0 ]; then
        first=(-L "$(either "${others[@]}")")
    else
        run_first=false
    fi
else
    sets=(test)
    if [ ${#labels[@]} -gt 0 ]; then
        args+=(-L "$(either "${labels[@]}")")
    fi
    first=("${args[@]}")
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
    scripts/web-test-tools.sh >build/web-test-tools.log 2>&1 &
    tools=$!
fi
# The Linux build names the folders of the other platforms: ctest builds
# each of them first, for the tests that need it (tests/platform.sh), while
# the tests that need none run.
cmake -S . -B build -DTWOFIRES_TESTS=ON -DTWOFIRES_WINDOWS_BUILD="$PWD/build-win" \
    -DTWOFIRES_WEB_BUILD="$PWD/build-web" -DTWOFIRES_DEBIAN_BUILD="$PWD/build-debian" \
    -DTWOFIRES_RELEASE_BUILD="$PWD/build-release" \
    "${python[@]}" >/dev/null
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
