"""What the system tests test, and where: the programs under test (set by
ctest's environment), and the limits that the tests give the tools they
run."""
import json
import os
import shlex
import subprocess
import tempfile

BINARY = os.environ.get("TWOFIRES", "build/twofires")
# A program built for another architecture runs under an emulator: the
# command that comes before the program's own (platforms/arm/emulate ARCH SYSROOT).
EMULATOR = shlex.split(os.environ.get("TWOFIRES_EMULATOR", ""))
FRAMES_TOOL = os.environ.get("TWOFIRES_FRAMES", "build/tests/frames")
# Where a failing picture check leaves its pictures: beside the test log.
EVIDENCE = os.environ.get("TWOFIRES_EVIDENCE",
                          os.path.join(tempfile.gettempdir(), "twofires-evidence"))
# The longest that one answer of an X server may take.
X_LIMIT = 10.0
# The longest that a helper program (xdotool, ImageMagick, the frames tool) may take.
TOOL_LIMIT = 30
# The longest that a check's own tool (a checker, git, dpkg, a script of
# the project's) may take over one file or one clone.
CHECK_LIMIT = 60
# The longest that a build of the program, its package or a platform's may
# take: the builds of the package label run at the idle priority, beside
# the timed tests, and may wait long for CPU time.
BUILD_LIMIT = 1200
# The project's own folder.
SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The version of the builds under test, as the build gives it: the
# commit's in a git checkout (scripts/version.sh), the last release's or a
# snapshot after it; in a source package without the history, the
# release's, the first line of CHANGELOG ("twofires VERSION, YYYY-MM-DD").
# RELEASE is the release's three numbers.
VERSION = os.environ.get("TWOFIRES_VERSION")
if not VERSION and os.path.exists(os.path.join(SOURCE, ".git")):
    VERSION = subprocess.run([os.path.join(SOURCE, "scripts", "version.sh")],
                             capture_output=True, text=True, check=True).stdout.strip()
if not VERSION:
    with open(os.path.join(SOURCE, "CHANGELOG"), encoding="utf-8") as _f:
        VERSION = _f.readline().split()[1].rstrip(",")
RELEASE = VERSION.split("+")[0]
# This machine's Debian architecture: that of the packages it builds and
# runs natively.
NATIVE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                        check=True).stdout.strip()

# What is built where (platforms.json): the labels, the platforms, the
# Debian releases with their architectures, and each architecture's facts.
with open(os.path.join(SOURCE, "platforms.json"), encoding="utf-8") as _f:
    TABLE = json.load(_f)
# Each platform's entry, by its name; each Debian release's number, by its
# name; both in the table's order.
PLATFORMS = {entry["name"]: entry for entry in TABLE["platforms"]}
DEBIAN_RELEASES = {r["name"]: r["number"] for r in TABLE["debian"]}


def packaged(release):
    """The architectures that `release`'s packages are built, tested and
    released for."""
    return next(r["packaged"] for r in TABLE["debian"] if r["name"] == release)


def architecture(arch):
    """What the table says of the Debian architecture `arch`."""
    return TABLE["architectures"][arch]
