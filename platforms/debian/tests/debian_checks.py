"""Checks of a Debian package of twofires, as sbuild builds it for each
release and architecture (./debian.sh): its checks by Debian's tools, its
protections, its contents, and the installed program started from a
temporary root; and the systems of another architecture that mmdebstrap
makes, where a package's program runs under qemu."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import time

import config
from xserver import XServer
from harness import Program, figure, wait_exit
from packages import check_known_to_the_desktop

METAINFO = "usr/share/metainfo/invalid.twofires.twofires.metainfo.xml"
# The longest that a check of the package may take.
LIMIT = config.CHECK_LIMIT
# The longest that mmdebstrap may take to make a system.
SYSTEM_LIMIT = 600



def one_package(folder, arch="*", name="twofires"):
    debs = glob.glob(os.path.join(folder, f"{name}_*_{arch}.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package {name} in {folder}, found {debs}")
    return debs[0]


def debian_mirror():
    """The Debian archive that the systems are made from: as
    TWOFIRES_DEBIAN_MIRROR gives it, or as this machine's apt sources name
    it (platforms/debian/mirror.sh)."""
    if os.environ.get("TWOFIRES_DEBIAN_MIRROR"):
        return os.environ["TWOFIRES_DEBIAN_MIRROR"]
    result = subprocess.run([os.path.join(config.SOURCE, "platforms", "debian", "mirror.sh")],
                            capture_output=True, text=True, timeout=LIMIT)
    if result.returncode != 0:
        raise AssertionError(result.stderr.strip())
    return result.stdout.strip()


MIRROR = debian_mirror()
# A testbed is made again once it is this many days old.
TESTBED_DAYS = 7


def testbed(out, release):
    """A clean system of `release` for this machine's architecture, as a
    tarball of what debootstrap's minbase has, for autopkgtest and
    piuparts; kept in out/chroots and made again once a week old."""
    tarball = os.path.join(out, "chroots", f"{release}-{config.NATIVE}-minbase.tar.gz")
    if os.path.exists(tarball) and time.time() - os.path.getmtime(tarball) < TESTBED_DAYS * 86400:
        return tarball
    os.makedirs(os.path.dirname(tarball), exist_ok=True)
    # Made under a name of its own, since two tests may want it at once.
    new = f"{tarball}.{os.getpid()}.tar.gz"
    result = subprocess.run(["mmdebstrap", "--quiet", "--mode=unshare", "--variant=minbase",
                             "--dpkgopt=force-unsafe-io", "--skip=output/mknod", release,
                             new, MIRROR], capture_output=True, text=True, timeout=SYSTEM_LIMIT)
    if result.returncode != 0:
        if os.path.exists(new):
            os.remove(new)
        raise AssertionError(f"mmdebstrap {release}: status {result.returncode}: "
                             f"{result.stderr[-3000:]}")
    os.replace(new, tarball)
    return tarball


def foreign_root(release, deb, into, extra=()):
    """Makes `into` a root of `release` for the package `deb`'s architecture:
    what the package depends on and the packages `extra`, unpacked by
    mmdebstrap and never run, with /usr merged as in every Debian 12 and 13
    system and with the GCC runtime, which apt counts as always there; and
    the package itself, unpacked by dpkg-deb (what qemu's -L takes).
    Debian 13's base-files has the links of the merged /usr (/lib to
    usr/lib), and Debian 13's mmdebstrap leaves them to it: without it, a
    root of Debian 13 that Debian 13's mmdebstrap makes has no loader at
    /lib. For Debian 12, the hook makes them."""
    arch = field(deb, "Architecture")
    depends = [alternative.split("|")[0].split()[0]
               for alternative in field(deb, "Depends").split(",")]
    shutil.rmtree(into, ignore_errors=True)
    os.makedirs(into)
    tarball = into + ".tar"
    try:
        result = subprocess.run(
            ["mmdebstrap", "--quiet", "--mode=unshare", "--variant=extract",
             f"--architectures={arch}", "--hook-dir=/usr/share/mmdebstrap/hooks/maybe-merged-usr",
             "--include=" + ",".join([*depends, "base-files", "libgcc-s1", *extra]), release,
             tarball, MIRROR],
            capture_output=True, text=True, timeout=SYSTEM_LIMIT)
        if result.returncode != 0:
            raise AssertionError(f"mmdebstrap {release} {arch}: status {result.returncode}: "
                                 f"{result.stderr[-3000:]}")
        subprocess.run(["tar", "-xf", tarball, "-C", into, "--no-same-owner",
                        "--exclude=./dev/*"], check=True, timeout=LIMIT)
    finally:
        if os.path.exists(tarball):
            os.remove(tarball)
    subprocess.run(["dpkg-deb", "-x", deb, into], check=True, timeout=LIMIT)


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True, timeout=LIMIT).stdout.strip()


def readelf(*args):
    return subprocess.run(["readelf", *args], capture_output=True, text=True, check=True,
                          timeout=LIMIT).stdout


class PackageChecks:
    """The checks of one package, for a unittest.TestCase that gives:
    - package(): the package file, beside its -dbgsym package;
    - crti(): the C library's crti.o of the build's release and
      architecture;
    and may give EMULATOR, the command that runs the package's program on
    this machine (config.EMULATOR)."""
    EMULATOR = []

    @classmethod
    def setUpClass(cls):
        cls.DEB = cls.package()
        cls.ARCH = field(cls.DEB, "Architecture")
        # The package's files, unpacked once for the tests that look at them.
        cls.root = tempfile.mkdtemp()
        subprocess.run(["dpkg-deb", "-x", cls.DEB, cls.root], check=True, timeout=LIMIT)
        # Its debug information, where the compiler recorded its flags.
        cls.debug = tempfile.mkdtemp()
        dbgsym = one_package(os.path.dirname(cls.DEB), cls.ARCH, "twofires-dbgsym")
        subprocess.run(["dpkg-deb", "-x", dbgsym, cls.debug], check=True, timeout=LIMIT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)
        shutil.rmtree(cls.debug)

    def test_the_package_and_its_man_page_name_the_commits_version(self):
        version = field(self.DEB, "Version")
        figure(f"the package's version: {version}")
        self.assertEqual(version.rsplit("-", 1)[0], config.VERSION)
        with gzip.open(os.path.join(self.root, "usr/share/man/man6/twofires.6.gz"), "rt") as f:
            heading = [line for line in f if line.startswith(".TH ")]
        self.assertEqual(len(heading), 1)
        self.assertIn(f'"twofires {config.VERSION}"', heading[0])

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
        binary = os.path.join(self.root, "usr/games/twofires")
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

        # Each part of the program was compiled with the flags, as the
        # compiler recorded them in its debug information: the proof where
        # hardening-check can tell nothing (it looks for stack clash probes
        # in x86 code alone).
        debug = glob.glob(os.path.join(self.debug, "usr/lib/debug/.build-id/*/*.debug"))
        self.assertEqual(len(debug), 1, f"the debug information: {debug}")
        info = readelf("--debug-dump=info", debug[0])
        units = re.findall(r"DW_AT_producer\s*:.*?: (GNU C\+\+.*)", info)
        names = re.findall(r"DW_AT_name\s*:.*?: (\S+\.cpp)", info)
        figure(f"compiled parts ({self.ARCH}): {len(units)}, {sorted(set(names))}")
        self.assertEqual(sorted(set(names)), ["./src/field.cpp", "./src/main.cpp",
                                              "./src/propagation.cpp"])
        for producer in units:
            # The protections that Debian's compiler flags give the
            # architecture (platforms.json), as the compiler records them.
            for flag in config.architecture(self.ARCH).get("protections",
                                                           ["-fstack-protector-strong"]):
                self.assertIn(flag, producer.split(), f"a part is built without {flag}")

        # hardening-check knows x86's mark alone: the program's own notes
        # tell, where the architecture has control-flow protection at all
        # (x86's -fcf-protection, arm64's branch protection), by the mark
        # that readelf shows of it (platforms.json).
        del verdict["Control flow integrity"]
        mark = config.architecture(self.ARCH).get("control_flow_mark")
        marked = bool(mark) and mark in readelf("-n", binary)
        figure(f"control-flow protection ({self.ARCH}): "
               f"{'the program is marked' if marked else 'the program is not marked'}")
        if mark and not marked:
            # The linker marks a program for control-flow protection only
            # when every object in it is marked. Where the C library's own
            # start-up code is not (crti.o), no program can be, whatever it
            # is built with; the flags above show that ours are.
            self.assertNotIn(mark, readelf("-n", self.crti()),
                             "the C runtime is marked, yet the program is not")
        if verdict["Stack clash protection"].startswith("unknown"):
            del verdict["Stack clash protection"]  # proven from the objects above
        for what, said in verdict.items():
            self.assertFalse(said.startswith("no") or said.startswith("unknown"),
                             f"{what}: {said}")

    def test_software_centres_can_list_it(self):
        metainfo = os.path.join(self.root, METAINFO)
        # The screenshot's address is not fetched: it is the project's
        # own, and this machine reaches no web site.
        result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net",
                                 "--no-color", metainfo], capture_output=True, text=True,
                                timeout=LIMIT)
        said = subprocess.run(["appstreamcli", "--version"], capture_output=True, text=True,
                              timeout=LIMIT).stdout
        validator = tuple(int(n) for n in re.search(r"(\d+)\.(\d+)", said).groups())
        notes = [x for x in result.stdout.splitlines() if x[1:3] == ": "]
        figure(f"appstreamcli {'.'.join(map(str, validator))} validate --pedantic: "
               f"status {result.returncode}; {notes}")
        self.assertEqual(result.returncode, 0, result.stdout)
        # The notes that are true of the metainfo and no fault of it: its
        # id is the project's domain reversed, and the domain is the
        # reserved twofires.invalid, whose top level no validator knows;
        # and Debian 12's validator does not know AppStream 1.0's
        # <developer>, which Debian 13's wants in place of <developer_name>.
        known = {"cid-maybe-not-rdns invalid.twofires.twofires"}
        if validator < (1, 0):
            known.add("unknown-tag developer")
        self.assertEqual({x.split(": ", 2)[2] for x in notes} - known, set(), result.stdout)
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
        binary = os.path.join(self.root, "usr/games/twofires")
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

        saved = config.BINARY, config.EMULATOR
        config.BINARY, config.EMULATOR = binary, self.EMULATOR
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
            config.BINARY, config.EMULATOR = saved


if __name__ == "__main__":
    # python3 debian_checks.py testbeds OUT: each Debian release's testbed, made
    # ahead.
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "testbeds":
        for name in config.DEBIAN_RELEASES:
            print(testbed(sys.argv[2], name))
    else:
        sys.exit("usage: debian_checks.py testbeds OUT")
