"""The program on Debian 13 (trixie), the current stable release: in a
Debian 13 system made with debootstrap, the project's own scripts install
what the build and its unit and window tests need, the project is built and
those tests pass; and the package that this machine built, installed there
with apt, starts, shows its window and ends on Esc.

Each command runs in a mount namespace of its own, where /proc, /sys and
/dev are mounted into the system: the mounts go with the command, even one
that is killed."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from debian import one_package
from harness import BUILD_LIMIT, EVIDENCE, SOURCE, figure

ROOT = os.path.abspath(os.environ.get("TWOFIRES_DEBIAN13_ROOT", "build/debian13"))
PACKAGE_DIR = os.environ.get("TWOFIRES_PACKAGE_DIR", "build/package")
RELEASE = "trixie"
# The system's environment: nothing of the tests' own, but the proxy.
ENV = ["PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LANG=C.UTF-8",
       "DEBIAN_FRONTEND=noninteractive"]
ENV += [f"{k}={v}" for k, v in os.environ.items() if k.lower().endswith("_proxy")]
MOUNTED = ('mount -t proc proc "$0/proc" && mount --rbind /sys "$0/sys" && '
           'mount --rbind /dev "$0/dev" && ')


def as_root():
    """What makes a command run as root: nothing for root, else sudo, which
    may not ask for a password (a test has no one to answer)."""
    if os.geteuid() == 0:
        return []
    if subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode != 0:
        raise unittest.SkipTest("the debian13 tests need root, or sudo without a password")
    return ["sudo", "-n"]


def debian_archive():
    """The Debian archive that the machine's apt sources name."""
    out = subprocess.run(["apt-get", "indextargets", "--format",
                          "$(REPO_URI) $(LABEL) $(TARGET_OF)"], capture_output=True, text=True,
                         timeout=60).stdout
    for line in out.splitlines():
        uri, label, kind = line.split()
        if label == "Debian" and kind == "deb":
            return uri
    raise unittest.SkipTest("no Debian archive in the machine's apt sources")


class Debian13(unittest.TestCase):
    def run_step(self, what, args, timeout):
        t0 = time.monotonic()
        result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=timeout)
        took = time.monotonic() - t0
        figure(f"Debian 13: {what} in {took:.0f} s")
        self.assertEqual(result.returncode, 0, f"{what}: status {result.returncode}\n"
                         f"{result.stdout[-6000:]}\n{result.stderr[-3000:]}")
        return result.stdout

    def inside(self, what, script, timeout=BUILD_LIMIT):
        """Runs the shell script as root in the Debian 13 system."""
        return self.run_step(what, self.sudo + [
            "unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            MOUNTED + 'exec chroot "$0" /usr/bin/env -i "$@"', self.system, *ENV,
            "/bin/bash", "-euo", "pipefail", "-c", script], timeout)

    def test_built_and_tested_there_and_the_package_installs_and_starts(self):
        self.sudo = as_root()
        deb = one_package(PACKAGE_DIR)
        self.system = os.path.join(ROOT, "root")
        made = os.path.join(ROOT, "made")
        # The system is made once, and kept: the scripts install in it what
        # is missing, as on any machine.
        if not os.path.exists(made):
            self.run_step("the system cleared", self.sudo + [
                "rm", "-rf", "--one-file-system", ROOT], 120)
            os.makedirs(ROOT, exist_ok=True)
            self.run_step("debootstrap", self.sudo + [
                "unshare", "--mount", "--propagation", "private", "--",
                "debootstrap", "--variant=minbase", RELEASE, self.system, debian_archive()],
                BUILD_LIMIT)
            with open(made, "w") as f:
                f.write(f"{RELEASE}\n")
        version = self.inside("its release", "cat /etc/debian_version").strip()
        figure(f"Debian 13: Debian {version}")
        self.assertTrue(version.startswith("13"), version)

        # The source as it is here, what git tracks.
        source = os.path.join(self.system, "src")
        self.run_step("the source cleared", self.sudo + ["rm", "-rf", "--one-file-system",
                                                          source], 120)
        with tempfile.TemporaryDirectory() as d:
            tarball = os.path.join(d, "source.tar")
            files = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True,
                                   check=True, timeout=60).stdout
            subprocess.run(["tar", "--null", "-T", "-", "--ignore-failed-read", "-cf", tarball],
                           cwd=SOURCE, input=files, check=True, timeout=120)
            self.run_step("the source copied", self.sudo + [
                "sh", "-c", 'mkdir -p "$1" && tar -xf "$0" -C "$1"', tarball, source], 120)
            shutil.copy(deb, d)
            self.run_step("the package copied", self.sudo + [
                "cp", os.path.join(d, os.path.basename(deb)), os.path.join(self.system, "tmp")],
                120)

        self.inside("the scripts' installs", "cd /src && scripts/deps.sh build window")
        self.inside("the build", "cd /src && cmake -S . -B build -DTWOFIRES_TESTS=ON "
                    "-DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null && "
                    "cmake --build build -j$(nproc) 2>&1 | tail -3")
        try:
            out = self.inside("the unit and window tests",
                              "ctest --test-dir /src/build -L '^(unit|window)$' "
                              "--output-on-failure")
        finally:
            pictures = os.path.join(source, "build", "Testing", "Temporary", "pictures")
            if os.path.isdir(pictures):
                shutil.copytree(pictures, os.path.join(EVIDENCE, "debian13"),
                                dirs_exist_ok=True)
        figure("Debian 13: " + next(line for line in out.splitlines() if "tests passed" in line))

        name = os.path.basename(deb)
        self.inside("the Debian 12 package installed with apt",
                    f"apt-get install -y -qq /tmp/{name} >/dev/null && dpkg -s twofires | "
                    "grep -q '^Status: install ok installed'")
        out = self.inside("the installed program started",
                          "cd /src/tests/system && TWOFIRES=/usr/bin/twofires "
                          "python3 -m unittest -v test_program.StartAndEnd 2>&1")
        self.assertIn("OK", out)


if __name__ == "__main__":
    unittest.main()
