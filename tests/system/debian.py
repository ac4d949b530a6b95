"""Checks of a Debian package of twofires, for the package of this machine
and those built for ARM alike: its checks by Debian's tools, its
protections, its contents, and the installed program started from a
temporary root."""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time

import harness
from harness import Program, XServer, check_known_to_the_desktop, figure, wait_exit

METAINFO = "usr/share/metainfo/invalid.twofires.twofires.metainfo.xml"
# The longest that a check of the package may take.
LIMIT = 60
LINTIAN_LIMIT = 600

# What marks an object built with the control-flow protection of its
# architecture (x86's -fcf-protection, arm64's branch protection), as
# readelf shows it; the architectures that Debian builds with none.
CONTROL_FLOW_MARK = {"amd64": "x86 feature: IBT, SHSTK", "arm64": "AArch64 feature: BTI, PAC",
                     "armhf": None}
# The protections that Debian's compiler flags give each architecture, as
# the compiler records them in the objects' debug information.
PROTECTIONS = {"amd64": ["-fstack-protector-strong", "-fstack-clash-protection",
                         "-fcf-protection=full"],
               "arm64": ["-fstack-protector-strong", "-fstack-clash-protection",
                         "-mbranch-protection=standard"],
               "armhf": ["-fstack-protector-strong", "-fstack-clash-protection"]}


def one_package(folder, arch="*"):
    debs = glob.glob(os.path.join(folder, f"twofires_*_{arch}.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package in {folder}, found {debs}")
    return debs[0]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True, timeout=LIMIT).stdout.strip()


def readelf(*args):
    return subprocess.run(["readelf", *args], capture_output=True, text=True, check=True,
                          timeout=LIMIT).stdout


def members(deb):
    """The SHA-256 of every file in the package, and of its control files."""
    sums = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run(["dpkg-deb", "-R", deb, d], check=True, timeout=LIMIT)
        for top, _, files in os.walk(d):
            for name in files:
                path = os.path.join(top, name)
                with open(path, "rb") as f:
                    sums[os.path.relpath(path, d)] = hashlib.sha256(f.read()).hexdigest()
    return sums


class PackageChecks:
    """The checks of one package, for a unittest.TestCase that gives:
    - package(): the package file;
    - BUILD: the build tree that made it (its objects);
    - CXX: the C++ compiler of that build;
    and may give EMULATOR, the command that runs the package's program on
    this machine (harness.EMULATOR)."""
    EMULATOR = []

    @classmethod
    def setUpClass(cls):
        cls.DEB = cls.package()
        cls.ARCH = field(cls.DEB, "Architecture")
        # The package's files, unpacked once for the tests that look at them.
        cls.root = tempfile.mkdtemp()
        subprocess.run(["dpkg-deb", "-x", cls.DEB, cls.root], check=True, timeout=LIMIT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", self.DEB],
                                capture_output=True, text=True, timeout=LINTIAN_LIMIT)
        figure(f"lintian {self.ARCH}: status {result.returncode}, "
               f"{len(result.stdout.splitlines())} tags {result.stdout.split()}")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_what_it_depends_on(self):
        depends = field(self.DEB, "Depends")
        figure(f"Depends ({self.ARCH}): {depends}")
        self.assertIn("liballegro4.4", depends)
        self.assertIn("libc6", depends)
        self.check_depends(depends)

    def check_depends(self, depends):
        """Further checks of the package's Depends, for the classes that
        have any."""

    def test_the_binary_has_every_protection_debian_builds_with(self):
        binary = os.path.join(self.root, "usr/bin/twofires")
        result = subprocess.run(["hardening-check", binary], capture_output=True, text=True,
                                timeout=LIMIT)
        lines = [line.strip() for line in result.stdout.splitlines()[1:]]
        figure(f"hardening-check {self.ARCH}: " + "; ".join(lines))
        verdict = {}
        for what in ("Position Independent Executable", "Stack protected",
                     "Fortify Source functions", "Read-only relocations", "Immediate binding",
                     "Stack clash protection", "Control flow integrity"):
            line = next((x for x in lines if x.startswith(what + ":")), None)
            self.assertIsNotNone(line, f"{what} not checked: {result.stdout}")
            verdict[what] = line.split(":", 1)[1].strip()

        # The objects of ours were compiled with the flags, as the compiler
        # recorded them: the proof where hardening-check can tell nothing
        # (it looks for stack clash probes in x86 code alone).
        ours = glob.glob(os.path.join(self.BUILD, "CMakeFiles", "*.dir", "src", "*.o"))
        self.assertTrue(ours, f"no objects in {self.BUILD}")
        for obj in ours:
            producer = re.search(r"DW_AT_producer\s*:.*?: (GNU .*)",
                                 readelf("--debug-dump=info", obj))
            self.assertIsNotNone(producer, f"{obj} records no compiler flags")
            for flag in PROTECTIONS.get(self.ARCH, ["-fstack-protector-strong"]):
                self.assertIn(flag, producer.group(1).split(), f"{obj} is built without {flag}")

        # hardening-check knows x86's mark alone: the program's own notes tell.
        del verdict["Control flow integrity"]
        mark = CONTROL_FLOW_MARK.get(self.ARCH)
        marked = bool(mark) and mark in readelf("-n", binary)
        figure(f"control-flow protection ({self.ARCH}): "
               f"{'the program is marked' if marked else 'the program is not marked'}")
        if mark and not marked:
            # The linker marks a program for control-flow protection only
            # when every object in it is marked. Where the C library's own
            # start-up code is not (Debian 12: crti.o), no program can be,
            # whatever it is built with; then every object of ours must be.
            crti = subprocess.run([self.CXX, "-print-file-name=crti.o"], capture_output=True,
                                  text=True, check=True, timeout=LIMIT).stdout.strip()
            self.assertNotIn(mark, readelf("-n", crti),
                             "the C runtime is marked, yet the program is not")
            for obj in ours:
                self.assertIn(mark, readelf("-n", obj), f"{obj} is built without "
                              "control-flow protection")
        if verdict["Stack clash protection"].startswith("unknown"):
            del verdict["Stack clash protection"]  # proven from the objects above
        for what, said in verdict.items():
            self.assertFalse(said.startswith("no") or said.startswith("unknown"),
                             f"{what}: {said}")

    def test_software_centres_can_list_it(self):
        metainfo = os.path.join(self.root, METAINFO)
        # The screenshot's address is not fetched: it is the project's
        # own, and this machine reaches no web site.
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color",
                                 metainfo], capture_output=True, text=True, timeout=LIMIT)
        notes = [x for x in result.stdout.splitlines() if x[:2] in ("E:", "W:", "I:")]
        figure(f"appstreamcli validate: status {result.returncode}; {notes}")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse([x for x in notes if x.startswith("E:")], result.stdout)
        with open(metainfo) as f:
            text = f.read()
        for part in ("<name>", "<summary>", "<description>", "<screenshot",
                     "<content_rating", "<metadata_license>", "<project_license>MIT",
                     '<launchable type="desktop-id">twofires.desktop</launchable>'):
            self.assertIn(part, text)
        self.assertTrue(os.path.exists(
            os.path.join(self.root, "usr/share/applications/twofires.desktop")))

    def test_the_licence_is_expat_in_machine_readable_form(self):
        with open(os.path.join(self.root, "usr/share/doc/twofires/copyright")) as f:
            text = f.read()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                        "copyright-format/1.0/"))
        self.assertIn("\nLicense: Expat\n", text)
        self.assertIn("Permission is hereby granted, free of charge", text)

    def test_installed_program_runs_and_ends_on_esc(self):
        binary = os.path.join(self.root, "usr/bin/twofires")
        self.assertTrue(os.access(binary, os.X_OK))

        page = os.path.join(self.root, "usr/share/man/man6/twofires.6.gz")
        man = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                             text=True, env=dict(os.environ, MANWIDTH="80"), timeout=LIMIT)
        self.assertEqual(man.stderr, "")
        for words in ("Esc", "Enter", "EXIT STATUS", "ENVIRONMENT", "FILES"):
            self.assertIn(words, man.stdout)

        desktop = os.path.join(self.root, "usr/share/applications/twofires.desktop")
        check = subprocess.run(["desktop-file-validate", desktop], capture_output=True,
                               text=True, timeout=LIMIT)
        self.assertEqual((check.returncode, check.stdout), (0, ""))
        # The icon at every size up to the 256 pixels that software centres
        # want, each its own size.
        for n in (16, 24, 32, 48, 64, 128, 256):
            icon = os.path.join(self.root, f"usr/share/icons/hicolor/{n}x{n}/apps/twofires.png")
            size = subprocess.run(["identify", "-format", "%wx%h", icon], capture_output=True,
                                  text=True, check=True, timeout=LIMIT).stdout
            self.assertEqual(size, f"{n}x{n}")

        saved = harness.BINARY, harness.EMULATOR
        harness.BINARY, harness.EMULATOR = binary, self.EMULATOR
        try:
            with XServer() as x:
                p = Program(self, x)
                # A desktop finds the package's entry, and the package's icon, for its window.
                check_known_to_the_desktop(self, p.window, desktop,
                                           os.path.join(self.root, "usr/share/icons/hicolor"))
                time.sleep(0.5)
                x.hold(["Escape"], 0.3)
                status = wait_exit(p.proc, 2)
                figure(f"installed package ({self.ARCH}): status {status} on Esc")
                self.assertEqual(status, 0)
        finally:
            harness.BINARY, harness.EMULATOR = saved
