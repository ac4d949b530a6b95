"""The library's source that the Windows and the web builds fetch, and the
project's own set-up script. (Each platform's own builds are its
test_PLATFORM_package's: the Windows and the web builds'; the Debian
packages are the debian label's.)"""
import glob
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from config import CHECK_LIMIT, SOURCE
from harness import figure

LIMIT = CHECK_LIMIT

WINDOWS_BUILD = os.environ.get("TWOFIRES_WINDOWS_BUILD", "build-win")


class LibrarySource(unittest.TestCase):
    """scripts/allegro-source.sh, which fetches the library's source for
    the Windows and the web builds, against an apt-get of the test's own
    that brings the tarball, with or without its .dsc."""
    FAKE_APT_GET = """#!/bin/sh
for arg; do
    case "$arg" in
        indextargets) echo "http://archive.invalid/debian bookworm Debian deb"; exit 0 ;;
        update) exit 0 ;;
        source) cp "$FAKE_TARBALL" .; [ -z "$FAKE_DSC" ] || cp "$FAKE_DSC" .; exit 0 ;;
    esac
done
exit 1
"""

    def fetch(self, tarball, dsc_sum):
        """Runs the script with the fake apt-get bringing `tarball`, and a
        .dsc that lists the SHA-256 `dsc_sum` for it (none when None)."""
        with tempfile.TemporaryDirectory() as d:
            bin_dir = os.path.join(d, "bin")
            os.makedirs(bin_dir)
            with open(os.path.join(bin_dir, "apt-get"), "w") as f:
                f.write(self.FAKE_APT_GET)
            os.chmod(os.path.join(bin_dir, "apt-get"), 0o755)
            name = os.path.basename(tarball)
            dsc = ""
            if dsc_sum is not None:
                dsc = os.path.join(d, name.replace(".orig.tar.gz", "-3.dsc"))
                with open(dsc, "w") as f:
                    f.write(f"Source: allegro4.4\nChecksums-Sha256:\n {dsc_sum} 1 {name}\n")
            out = os.path.join(d, "out")
            env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", FAKE_TARBALL=tarball,
                       FAKE_DSC=dsc)
            result = subprocess.run([os.path.join(SOURCE, "scripts/allegro-source.sh"), out],
                                    env=env, capture_output=True, text=True, timeout=LIMIT)
            return result, os.path.exists(os.path.join(out, name))

    def test_the_tarball_is_trusted_by_its_recorded_checksum_with_or_without_its_dsc(self):
        real = [t for build in (WINDOWS_BUILD, os.path.join(SOURCE, "build-win"),
                                os.path.join(SOURCE, "build-web"))
                for t in glob.glob(os.path.join(build, "allegro", "allegro4.4_*.orig.tar.gz"))]
        if not real:
            self.skipTest("no tarball of the library in the Windows or the web build")
        real = real[0]
        with open(real, "rb") as f:
            right = hashlib.sha256(f.read()).hexdigest()
        with tempfile.TemporaryDirectory() as d:
            other = os.path.join(d, os.path.basename(real))
            with open(other, "wb") as f:
                f.write(b"not the library")
            wrong = hashlib.sha256(b"not the library").hexdigest()
            cases = [  # the tarball, what its .dsc lists (None: no .dsc), kept
                (real, right, True),
                (real, None, True),
                (real, wrong, False),
                (other, wrong, False),
                (other, None, False),
            ]
            for tarball, dsc_sum, kept in cases:
                with self.subTest(tarball="real" if tarball == real else "other",
                                  dsc={None: "none", right: "right", wrong: "wrong"}[dsc_sum]):
                    result, there = self.fetch(tarball, dsc_sum)
                    self.assertEqual((result.returncode == 0, there), (kept, kept),
                                     result.stderr)
                    if not kept:
                        self.assertIn("SHA-256", result.stderr)


class SetUpWithoutApt(unittest.TestCase):
    """deps.sh on a system with no apt-get and no dpkg: a PATH without them."""

    def path_without(self, *names):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        left_out = {"apt", "apt-get", "apt-cache", "dpkg", "dpkg-query", "sudo", *names}
        for top in os.environ["PATH"].split(":") + ["/usr/bin", "/bin", "/usr/sbin", "/sbin"]:
            if not os.path.isdir(top):
                continue
            for name in os.listdir(top):
                target = os.path.join(d, name)
                if name not in left_out and not os.path.lexists(target):
                    os.symlink(os.path.join(top, name), target)
        return d

    def deps(self, path, *sets):
        return subprocess.run([os.path.join(SOURCE, "scripts/deps.sh"), *sets], cwd=SOURCE,
                              env=dict(os.environ, PATH=path), capture_output=True, text=True,
                              timeout=60)

    def test_everything_present_goes_on_without_apt_get_or_dpkg(self):
        result = self.deps(self.path_without(), "build", "windows", "test")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_something_missing_is_named_in_one_line_before_any_build(self):
        path = self.path_without("cmake", "xdotool")
        result = self.deps(path, "test")
        figure(f"deps.sh without apt-get, cmake and xdotool: status {result.returncode}: "
               f"{result.stderr.strip()}")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        for words in ("cmake", "xdotool", "install"):
            self.assertIn(words, lines[0])
        self.assertNotIn("Xvfb", lines[0])
        # run.sh stops there too, before it configures anything.
        with tempfile.TemporaryDirectory() as d:
            clone = os.path.join(d, "src")
            subprocess.run(["git", "clone", "-q", SOURCE, clone], check=True, timeout=LIMIT)
            run = subprocess.run([os.path.join(clone, "run.sh")], env=dict(os.environ, PATH=path),
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn("cmake", run.stderr)
            self.assertFalse(os.path.exists(os.path.join(clone, "build")))


if __name__ == "__main__":
    unittest.main()
