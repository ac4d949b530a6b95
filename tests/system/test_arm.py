"""twofires for Debian's ARM machines: the unit tests under qemu's
emulation, the project configured for each ARM target with that
architecture's own protections, the packages that ./arm.sh makes and two
clean builds of them, and the pace of the arm64 program under emulation.
(The window tests run against the arm64 package's binary under emulation
too, as the test command runs them with TWOFIRES_EMULATOR.)"""
import glob
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import tempfile
import time
import unittest

import harness
from debian import PackageChecks, field, members, one_package
from harness import (BUILD_LIMIT, SOURCE, Program, XServer, check_two_builds, figure,
                     run_queue_seconds)

# The build trees of ./arm.sh, and the package of this machine's own build.
ARM_BUILDS = [b for b in os.environ.get("TWOFIRES_ARM_BUILDS", "").split(":") if b]
PACKAGE_DIR = os.environ.get("TWOFIRES_PACKAGE_DIR", "build/package")
TOOLCHAIN = os.path.join(SOURCE, "arm", "toolchain.cmake")
EMULATE = os.path.join(SOURCE, "arm", "emulate")
TRIPLETS = {"arm64": "aarch64-linux-gnu", "armhf": "arm-linux-gnueabihf"}
# The flags that protect the program on each architecture, as Debian's
# dpkg-buildflags gives them: stack clash protection on both, and the
# control-flow protection that each has (none on 32-bit ARM).
PROTECTIONS = {"arm64": {"-fstack-protector-strong", "-fstack-clash-protection",
                         "-mbranch-protection=standard"},
               "armhf": {"-fstack-protector-strong", "-fstack-clash-protection"}}


def cached(build, name):
    """A value of a build tree's CMake cache."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return None


def arm_build(arch):
    """The build tree of ./arm.sh for `arch`."""
    for build in ARM_BUILDS:
        if cached(build, "TWOFIRES_ARCH") == arch:
            return build
    raise unittest.SkipTest(f"no {arch} build was named (TWOFIRES_ARM_BUILDS)")


def clean_env():
    """The environment without a packager's flags or time."""
    return {k: v for k, v in os.environ.items()
            if k not in ("SOURCE_DATE_EPOCH", "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}


class UnitTests(unittest.TestCase):
    def test_the_unit_tests_pass_under_emulation_on_each_architecture(self):
        # Each build's own tests, which run under qemu; the two at once,
        # as each takes one core.
        runs = {arch: subprocess.Popen([shutil.which("ctest"), "--test-dir", arm_build(arch),
                                        "--output-on-failure"], stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, text=True)
                for arch in TRIPLETS}
        for arch, run in runs.items():
            out, _ = run.communicate(timeout=BUILD_LIMIT)
            summary = re.search(r"\d+% tests passed.*", out)
            took = re.search(r"Total Test time \(real\) = *([\d.]+) sec", out)
            figure(f"unit tests under emulation, {arch}: "
                   f"{summary.group(0) if summary else 'no summary'}, "
                   f"{took.group(1) if took else '?'} s")
            with self.subTest(arch=arch):
                self.assertEqual(run.returncode, 0, out[-5000:])
                self.assertIn("100% tests passed", out)


class Flags(unittest.TestCase):
    def test_each_arm_target_is_configured_with_its_own_protections(self):
        for arch, wanted in PROTECTIONS.items():
            with self.subTest(arch=arch), tempfile.TemporaryDirectory() as build:
                sysroot = cached(arm_build(arch), "TWOFIRES_SYSROOT")
                configure = subprocess.run(
                    ["cmake", "-S", SOURCE, "-B", build, f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",
                     f"-DTWOFIRES_ARCH={arch}", f"-DTWOFIRES_SYSROOT={sysroot}",
                     "-DTWOFIRES_TESTS=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                    env=clean_env(), capture_output=True, text=True, timeout=BUILD_LIMIT)
                self.assertEqual(configure.returncode, 0,
                                 f"configuring for {arch} failed: {configure.stdout[-2000:]}"
                                 f"{configure.stderr[-3000:]}")
                with open(os.path.join(build, "compile_commands.json")) as f:
                    commands = json.load(f)
                main = next(c for c in commands if c["file"].endswith("src/main.cpp"))
                flags = shlex.split(main["command"])
                given = {f for f in flags if f.startswith(("-fstack-", "-fcf-", "-mbranch-"))}
                figure(f"{arch}: built with {' '.join(sorted(given))}")
                self.assertEqual(given, wanted)


class ArmPackage(PackageChecks):
    """The checks of this machine's package, for the package of an ARM
    build; its program runs under emulation."""

    @classmethod
    def setUpClass(cls):
        cls.BUILD = arm_build(cls.WANTED)
        cls.CXX = TRIPLETS[cls.WANTED] + "-g++"
        cls.EMULATOR = [EMULATE, cls.WANTED, cached(cls.BUILD, "TWOFIRES_SYSROOT")]
        super().setUpClass()

    @classmethod
    def package(cls):
        return one_package(cls.BUILD, cls.WANTED)

    def check_depends(self, depends):
        self.assertEqual(self.ARCH, self.WANTED)
        # Worked out by dpkg-shlibdeps from the same release's packages as
        # this machine's: the same, and on 32-bit ARM the GCC runtime too,
        # which has the ARM EABI's unwinding routines that every C++
        # program there calls (__aeabi_unwind_cpp_pr0).
        native = field(one_package(PACKAGE_DIR), "Depends").split(", ")
        self.assertEqual(depends.split(", "), native + self.EXTRA_DEPENDS)


class Arm64Package(ArmPackage, unittest.TestCase):
    WANTED = "arm64"
    EXTRA_DEPENDS = []


class ArmhfPackage(ArmPackage, unittest.TestCase):
    WANTED = "armhf"
    EXTRA_DEPENDS = ["libgcc-s1 (>= 3.5)"]


def build_arm(clone, build):
    """Runs the ARM build command in `clone`; returns the packages it made.
    The sysroots' packages are taken from the test command's own ARM
    builds, rather than downloaded again."""
    del build  # the command builds in the clone's build-arm64 and build-armhf
    made = {}
    for arch in TRIPLETS:
        kept = os.path.join(arm_build(arch), "sysroot", ".apt", "archives")
        into = os.path.join(clone, f"build-{arch}", "sysroot", ".apt", "archives")
        os.makedirs(into)
        for deb in glob.glob(os.path.join(kept, "*.deb")):
            shutil.copy(deb, into)
    result = subprocess.run([os.path.join(clone, "arm.sh")], env=clean_env(),
                            capture_output=True, text=True, timeout=BUILD_LIMIT)
    if result.returncode != 0:
        raise AssertionError(f"arm.sh: status {result.returncode}: {result.stderr[-3000:]}")
    for arch in TRIPLETS:
        made[f"{arch} package"] = one_package(os.path.join(clone, f"build-{arch}"), arch)
    return made


class Reproducible(unittest.TestCase):
    def test_two_clean_builds_in_two_places_give_the_same_arm_packages(self):
        check_two_builds(self, build_arm, members)


class EmulatedPace(unittest.TestCase):
    def test_about_20_frames_a_second_under_emulation(self):
        if not harness.EMULATOR:
            self.skipTest("the program runs under no emulator here (TWOFIRES_EMULATOR): the "
                          "test command runs this with the arm64 window tests")
        # qemu translates the program's own work, about 1 ms a frame, and
        # the pause is the machine's own. On a busy machine the program's
        # thread, woken at the end of its pause, may wait for a CPU before
        # it runs: the kernel counts that wait, and the pace that is the
        # program's is its period less that wait.
        with XServer() as x:
            p = Program(self, x)
            time.sleep(0.5)
            pid = p.proc.pid
            w0, t0 = run_queue_seconds(pid), time.monotonic()
            times = [t for t, _ in p.window.redraws(5.0)]
            w1, t1 = run_queue_seconds(pid), time.monotonic()
            periods = [(b - a) * 1000 for a, b in zip(times, times[1:])]
            self.assertGreater(len(periods), 50, "too few frames")
            median = statistics.median(periods)
            waited = (w1 - w0) / (t1 - t0) * median
            figure(f"under emulation: frame period median {median:.2f} ms over {len(periods)} "
                   f"frames, of which the program's thread waited for a CPU {waited:.2f} ms")
            self.assertGreaterEqual(median, 49.5)
            self.assertLessEqual(median - waited, 55,
                                 f"the program's own pace: {median:.2f} ms a frame, less the "
                                 f"{waited:.2f} ms that it waited for a CPU")


if __name__ == "__main__":
    unittest.main()
