"""The Debian package: its checks, its contents, and the installed program
started from a temporary root."""
import glob
import os
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Program, XServer, figure, wait_exit

PACKAGE_DIR = os.environ.get("TWOFIRES_PACKAGE_DIR", "build/package")


def the_package():
    debs = glob.glob(os.path.join(PACKAGE_DIR, "twofires_*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package in {PACKAGE_DIR}, found {debs}")
    return debs[0]


class Package(unittest.TestCase):
    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", the_package()],
                                capture_output=True, text=True)
        figure(f"lintian: status {result.returncode}, "
               f"{len(result.stdout.splitlines())} tags {result.stdout.split()}")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_depends_on_the_library_runtime(self):
        depends = subprocess.run(["dpkg-deb", "-f", the_package(), "Depends"],
                                 capture_output=True, text=True, check=True).stdout
        figure(f"Depends: {depends.strip()}")
        self.assertIn("liballegro4.4", depends)
        self.assertIn("libc6", depends)

    def test_installed_program_runs_and_ends_on_esc(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", the_package(), root], check=True)
            binary = os.path.join(root, "usr/bin/twofires")
            self.assertTrue(os.access(binary, os.X_OK))

            page = os.path.join(root, "usr/share/man/man6/twofires.6.gz")
            man = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                 text=True, env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual(man.stderr, "")
            for words in ("Esc", "Enter", "EXIT STATUS", "ENVIRONMENT", "FILES"):
                self.assertIn(words, man.stdout)

            desktop = os.path.join(root, "usr/share/applications/twofires.desktop")
            check = subprocess.run(["desktop-file-validate", desktop], capture_output=True,
                                   text=True)
            self.assertEqual((check.returncode, check.stdout), (0, ""))
            icon = os.path.join(root, "usr/share/icons/hicolor/48x48/apps/twofires.png")
            size = subprocess.run(["identify", "-format", "%wx%h", icon], capture_output=True,
                                  text=True, check=True).stdout
            self.assertEqual(size, "48x48")

            saved = harness.BINARY
            harness.BINARY = binary
            try:
                with XServer() as x:
                    p = Program(self, x)
                    time.sleep(0.5)
                    x.hold(["Escape"], 0.3)
                    status = wait_exit(p.proc, 2)
                    figure(f"installed package: status {status} on Esc")
                    self.assertEqual(status, 0)
            finally:
                harness.BINARY = saved


if __name__ == "__main__":
    unittest.main()
