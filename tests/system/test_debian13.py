"""The program on Debian 13 (trixie), the current stable release: in a
Debian 13 system made with debootstrap (tests/system/debian13.sh), the
project's own scripts install what the build and its unit and window tests
need, the project is built and those tests pass; and the package that this
machine built, installed there with apt, starts, shows its window and ends
on Esc."""
import os
import shutil
import subprocess
import time
import unittest

from debian import one_package
from harness import BUILD_LIMIT, EVIDENCE, SOURCE, figure

DIR = os.path.abspath(os.environ.get("TWOFIRES_DEBIAN13_ROOT", "build/debian13"))
PACKAGE_DIR = os.environ.get("TWOFIRES_PACKAGE_DIR", "build/package")
SYSTEM = os.path.join(SOURCE, "tests", "system", "debian13.sh")


def as_root():
    """What makes a command run as root: nothing for root, else sudo, which
    may not ask for a password (a test has no one to answer)."""
    if os.geteuid() == 0:
        return []
    if subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode != 0:
        raise unittest.SkipTest("the debian13 tests need root, or sudo without a password")
    return ["sudo", "-n"]


class Debian13(unittest.TestCase):
    def step(self, what, args, timeout=BUILD_LIMIT):
        t0 = time.monotonic()
        result = subprocess.run(self.sudo + args, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=timeout)
        figure(f"Debian 13: {what} in {time.monotonic() - t0:.0f} s")
        self.assertEqual(result.returncode, 0, f"{what}: status {result.returncode}\n"
                         f"{result.stdout[-6000:]}\n{result.stderr[-3000:]}")
        return result.stdout

    def inside(self, what, script):
        return self.step(what, [SYSTEM, DIR, "run", script])

    def test_built_and_tested_there_and_the_package_installs_and_starts(self):
        self.sudo = as_root()
        deb = one_package(PACKAGE_DIR)
        # The system, the source in it, and what the scripts install there.
        self.step("the system made, the source copied and the scripts' installs",
                  [SYSTEM, DIR], 2 * BUILD_LIMIT)
        version = self.inside("its release", "cat /etc/debian_version").strip()
        figure(f"Debian 13: Debian {version}")
        self.assertTrue(version.startswith("13"), version)

        self.inside("the build", "cd /src && cmake -S . -B build -DTWOFIRES_TESTS=ON "
                    "-DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null && "
                    "cmake --build build -j$(nproc) >/dev/null")
        try:
            out = self.inside("the unit and window tests",
                              "ctest --test-dir /src/build -L '^(unit|window)$' "
                              "--output-on-failure")
        finally:
            pictures = os.path.join(DIR, "root", "src", "build", "Testing", "Temporary",
                                    "pictures")
            if os.path.isdir(pictures):
                shutil.copytree(pictures, os.path.join(EVIDENCE, "debian13"),
                                dirs_exist_ok=True)
        figure("Debian 13: " + next(line for line in out.splitlines() if "tests passed" in line))

        name = os.path.basename(deb)
        self.step("the package copied", ["cp", deb, os.path.join(DIR, "root", "tmp", name)])
        self.inside("the Debian 12 package installed with apt",
                    f"apt-get install -y -qq --reinstall /tmp/{name} >/dev/null && dpkg -s twofires | "
                    "grep -q '^Status: install ok installed'")
        out = self.inside("the installed program started",
                          "cd /src/tests/system && TWOFIRES=/usr/bin/twofires "
                          "python3 -m unittest -v test_program.StartAndEnd 2>&1")
        self.assertIn("\nOK", out)


if __name__ == "__main__":
    unittest.main()
