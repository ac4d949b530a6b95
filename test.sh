#!/usr/bin/env bash
# Builds twofires and runs every test: unit tests on memory bitmaps, the
# program itself in virtual X servers, the Windows build under Wine, the web
# build in node and in three browser engines, the Debian packages through
# Debian's QA tools and the arm64 one under qemu, then the unit tests and a
# long run again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Extra arguments go to both ctest runs (for example -L unit, or -L window
# for the window tests alone); ctest builds only the platforms that the
# tests it runs need.
set -euo pipefail
cd "$(dirname "$0")"

# A label named as it is (-L window) selects that label alone: ctest takes
# it as a regular expression, under which "window" selects "windows" too.
args=()
while [ $# -gt 0 ]; do
    args+=("$1")
    case "$1" in
        -L|-LE|--label-regex|--label-exclude)
            if [ $# -gt 1 ]; then
                case "$2" in
                    ""|*[!A-Za-z0-9_]*) args+=("$2") ;;
                    *) args+=("^$2\$") ;;
                esac
                shift
            fi ;;
    esac
    shift
done

scripts/deps.sh test
# The window tests need Debian's python3, which sees python3-xlib.
python=(-DPython3_EXECUTABLE=/usr/bin/python3)
jobs=-j"$(nproc)"

# The tools that drive the browsers, from npm, as the lockfile pins them
# (installed again only when the lockfile changes), beside the Linux build.
mkdir -p build
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
scripts/web-test-tools.sh >build/web-test-tools.log 2>&1 &
tools=$!
# The Linux build names the folders of the other platforms: ctest builds
# each of them first, for the tests that need it (tests/platform.sh), while
# the tests that need none run.
cmake -S . -B build -DTWOFIRES_TESTS=ON -DTWOFIRES_WINDOWS_BUILD="$PWD/build-win" \
    -DTWOFIRES_WEB_BUILD="$PWD/build-web" -DTWOFIRES_DEBIAN_BUILD="$PWD/build-debian" \
    "${python[@]}" >/dev/null
cmake --build build "$jobs"
wait "$tools" || { cat build/web-test-tools.log >&2; exit 1; }
# The sanitized build is made meanwhile, at the idle priority.
cmake -S . -B build-san -DTWOFIRES_TESTS=ON -DTWOFIRES_SANITIZE=ON "${python[@]}" >/dev/null
chrt --idle 0 cmake --build build-san "$jobs" >build/sanitized-build.log 2>&1 &
sanitized=$!
ctest --test-dir build --output-on-failure --parallel 6 "${args[@]}"

wait "$sanitized" || { cat build/sanitized-build.log >&2; exit 1; }
ctest --test-dir build-san --output-on-failure --parallel 2 "${args[@]}"

figures=$(grep -h -o 'figure: .*' build/Testing/Temporary/LastTest.log \
              build-san/Testing/Temporary/LastTest.log 2>/dev/null | sed 's/^figure: /  /' || true)
if [ -n "$figures" ]; then
    echo
    echo "Figures measured by the tests:"
    echo "$figures"
fi
