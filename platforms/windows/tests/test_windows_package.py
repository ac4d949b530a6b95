"""The Windows build's zip and installer, and the program in them: two
clean builds of the same commit give the same bytes."""
import glob
import os
import shutil
import subprocess
import unittest

from config import BUILD_LIMIT, VERSION
from packages import check_two_builds, own_build

WINDOWS_BUILD = os.environ.get("TWOFIRES_WINDOWS_BUILD", "build-win")


def build_windows(clone, build):
    """Runs the Windows build command in `clone`; returns the program, the
    zip and the installer it made. The library's source is taken from the
    test command's own Windows build when it is there, rather than fetched
    again."""
    del build  # the command builds in the clone's build-win
    tarball = glob.glob(os.path.join(WINDOWS_BUILD, "allegro", "allegro4.4_*.orig.tar.gz"))
    if tarball:
        os.makedirs(os.path.join(clone, "build-win", "allegro"))
        shutil.copy(tarball[0], os.path.join(clone, "build-win", "allegro"))
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    result = subprocess.run([os.path.join(clone, "windows.sh")], env=env, capture_output=True,
                            text=True, timeout=BUILD_LIMIT)
    if result.returncode != 0:
        raise AssertionError(f"windows.sh: status {result.returncode}: {result.stderr[-3000:]}")
    return windows_made(clone)


def windows_made(top):
    out = os.path.join(top, "build-win")
    return {name: os.path.join(out, name) for name in
            ("twofires.exe", f"twofires-{VERSION}-win64.zip",
             f"twofires-{VERSION}-win64-setup.exe")}


class Reproducible(unittest.TestCase):
    """Two clean builds of the same commit, in two places of different
    lengths so that no path can hide, built apart: the same bytes. The
    test command's own build from a fresh clone is one of them."""

    def test_two_clean_windows_builds_give_the_same_exe_zip_and_installer(self):
        check_two_builds(self, build_windows, own=lambda: own_build("build-win", windows_made))


if __name__ == "__main__":
    unittest.main()
