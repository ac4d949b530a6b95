"""The Debian package: its checks, its contents, and the installed program
started from a temporary root."""
import base64
import glob
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zlib

import harness
from harness import Program, XServer, figure, wait_exit
from test_window import check_known_to_the_desktop

PACKAGE_DIR = os.environ.get("TWOFIRES_PACKAGE_DIR", "build/package")
WINDOWS_BUILD = os.environ.get("TWOFIRES_WINDOWS_BUILD", "build-win")
VERSION = os.environ.get("TWOFIRES_VERSION", "1.0.0")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
METAINFO = "usr/share/metainfo/invalid.twofires.twofires.metainfo.xml"
# The longest that a check of the package may take, and a build of it.
LIMIT = 60
BUILD_LIMIT = 600


def the_package():
    debs = glob.glob(os.path.join(PACKAGE_DIR, "twofires_*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package in {PACKAGE_DIR}, found {debs}")
    return debs[0]


def c_runtime(name):
    return subprocess.run(["c++", f"-print-file-name={name}"], capture_output=True,
                          text=True, check=True, timeout=LIMIT).stdout.strip()


def cet_marked(obj):
    """True when the object is marked for indirect branch tracking and the
    shadow stack, as -fcf-protection marks it."""
    notes = subprocess.run(["readelf", "-n", obj], capture_output=True, text=True,
                           timeout=LIMIT).stdout
    return "x86 feature: IBT, SHSTK" in notes


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The package's files, unpacked once for the tests that look at them.
        cls.root = tempfile.mkdtemp()
        subprocess.run(["dpkg-deb", "-x", the_package(), cls.root], check=True, timeout=LIMIT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", the_package()],
                                capture_output=True, text=True, timeout=BUILD_LIMIT)
        figure(f"lintian: status {result.returncode}, "
               f"{len(result.stdout.splitlines())} tags {result.stdout.split()}")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_depends_on_the_library_runtime(self):
        depends = subprocess.run(["dpkg-deb", "-f", the_package(), "Depends"],
                                 capture_output=True, text=True, check=True,
                                 timeout=LIMIT).stdout
        figure(f"Depends: {depends.strip()}")
        self.assertIn("liballegro4.4", depends)
        self.assertIn("libc6", depends)

    def test_the_binary_has_every_protection_debian_builds_with(self):
        result = subprocess.run(["hardening-check", os.path.join(self.root, "usr/bin/twofires")],
                                capture_output=True, text=True, timeout=LIMIT)
        lines = [line.strip() for line in result.stdout.splitlines()[1:]]
        figure("hardening-check: " + "; ".join(lines))
        verdict = {}
        for what in ("Position Independent Executable", "Stack protected",
                     "Fortify Source functions", "Read-only relocations", "Immediate binding",
                     "Stack clash protection", "Control flow integrity"):
            line = next((x for x in lines if x.startswith(what + ":")), None)
            self.assertIsNotNone(line, f"{what} not checked: {result.stdout}")
            verdict[what] = line.split(":", 1)[1].strip()
        if verdict["Control flow integrity"].startswith("no"):
            # The linker marks a program for control-flow protection only
            # when every object in it is marked. Where the C library's own
            # start-up code is not (Debian 12: crti.o), no program can be,
            # whatever it is built with; then every object of ours must be.
            self.assertFalse(cet_marked(c_runtime("crti.o")),
                             "the C runtime is marked, yet the program is not")
            ours = glob.glob(os.path.join(PACKAGE_DIR, "..", "CMakeFiles", "*.dir", "src",
                                          "*.o"))
            self.assertTrue(ours)
            for obj in ours:
                self.assertTrue(cet_marked(obj), f"{obj} is built without -fcf-protection")
            del verdict["Control flow integrity"]
        for what, said in verdict.items():
            self.assertFalse(said.startswith("no"), f"{what}: {said}")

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

        saved = harness.BINARY
        harness.BINARY = binary
        try:
            with XServer() as x:
                p = Program(self, x)
                # A desktop finds the package's entry, and the package's icon, for its window.
                check_known_to_the_desktop(self, p.window, desktop,
                                           os.path.join(self.root, "usr/share/icons/hicolor"))
                time.sleep(0.5)
                x.hold(["Escape"], 0.3)
                status = wait_exit(p.proc, 2)
                figure(f"installed package: status {status} on Esc")
                self.assertEqual(status, 0)
        finally:
            harness.BINARY = saved


def build_package(clone, build):
    """Configures, builds and packages `clone` in `build`; returns the .deb."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("SOURCE_DATE_EPOCH", "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}
    for args in (["cmake", "-S", clone, "-B", build, "-DTWOFIRES_TESTS=OFF"],
                 ["cmake", "--build", build, "-j", str(os.cpu_count() or 2)],
                 ["cpack", "-G", "DEB", "-B", os.path.join(build, "package"),
                  "--config", os.path.join(build, "CPackConfig.cmake")]):
        subprocess.run(args, env=env, cwd=build if args[0] == "cpack" else None,
                       capture_output=True, check=True, timeout=BUILD_LIMIT)
    debs = glob.glob(os.path.join(build, "package", "twofires_*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package, found {debs}")
    return debs[0]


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
    out = os.path.join(clone, "build-win")
    return {name: os.path.join(out, name) for name in
            ("twofires.exe", f"twofires-{VERSION}-win64.zip",
             f"twofires-{VERSION}-win64-setup.exe")}


def build_web(clone, build):
    """Runs the web build command in `clone`; returns the page it made and
    each file of its hosted copy. The library's source is taken from the
    test command's own web build when it is there, rather than fetched
    again."""
    del build  # the command builds in the clone's build-web
    tarball = glob.glob(os.path.join(SOURCE, "build-web", "allegro", "allegro4.4_*.orig.tar.gz"))
    if tarball:
        os.makedirs(os.path.join(clone, "build-web", "allegro"))
        shutil.copy(tarball[0], os.path.join(clone, "build-web", "allegro"))
    result = subprocess.run([os.path.join(clone, "web.sh")], capture_output=True, text=True,
                            timeout=BUILD_LIMIT)
    if result.returncode != 0:
        raise AssertionError(f"web.sh: status {result.returncode}: {result.stderr[-3000:]}")
    made = {"web page": os.path.join(clone, "build-web", "twofires.html")}
    site = os.path.join(clone, "build-web", "site")
    for name in sorted(os.listdir(site)):
        made[f"hosted copy's {name}"] = os.path.join(site, name)
    return made


class Reproducible(unittest.TestCase):
    """Two clean clones of the same commit, in two places of different
    lengths so that no path can hide, built apart: the same bytes."""

    def check_two_builds(self, build, members=None):
        """Builds with `build(clone, build_dir)`, which returns {name: path}
        of what it made, and compares each pair byte for byte; on a
        difference, prints what diffoscope and `members` tell of it."""
        head = subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], capture_output=True,
                              text=True, timeout=LIMIT)
        self.assertEqual(head.returncode, 0, "the source is not a git checkout")
        made = []
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for top, name in ((a, "one"), (b, "second-place")):
                clone = os.path.join(top, name)
                subprocess.run(["git", "clone", "-q", "--no-hardlinks", SOURCE, clone],
                               check=True, timeout=LIMIT)
                subprocess.run(["git", "-C", clone, "checkout", "-q", head.stdout.strip()],
                               check=True, timeout=LIMIT)
                build_dir = os.path.join(top, "build-" + name)
                os.makedirs(build_dir)
                made.append(build(clone, build_dir))
            for what, path in made[0].items():
                pair = (path, made[1][what])
                with open(pair[0], "rb") as f:
                    first = f.read()
                with open(pair[1], "rb") as f:
                    second = f.read()
                figure(f"reproducible: {what} {len(first)} and {len(second)} bytes, sha256 "
                       f"{hashlib.sha256(first).hexdigest()[:16]} and "
                       f"{hashlib.sha256(second).hexdigest()[:16]}")
                if first != second:
                    if shutil.which("diffoscope"):
                        diff = subprocess.run(["diffoscope", "--text", "-", *pair],
                                              capture_output=True, text=True,
                                              timeout=BUILD_LIMIT).stdout
                        print(diff[:20000])
                    if members:
                        one, two = members(pair[0]), members(pair[1])
                        for name in sorted(set(one) | set(two)):
                            if one.get(name) != two.get(name):
                                print(f"differs: {name}: {one.get(name)} {two.get(name)}")
                with self.subTest(what=what):
                    self.assertTrue(first == second, f"the two {what} differ (see above)")

    def test_two_clean_builds_in_two_places_give_the_same_package(self):
        self.check_two_builds(lambda clone, build: {"Debian package": build_package(clone, build)},
                              members)

    def test_two_clean_windows_builds_give_the_same_exe_zip_and_installer(self):
        self.check_two_builds(build_windows)

    def test_two_clean_web_builds_give_the_same_page(self):
        self.check_two_builds(build_web)


class WebPageWeight(unittest.TestCase):
    """The web page that the test command built: light enough to open at
    once on a phone's connection."""

    # The page's bound, and the budgets of its two parts: the program's
    # WebAssembly, unpacked, and the page's script and markup. Each choice
    # that keeps code out of the page takes one of them over: the library's
    # other colour depths or its loaders, ASYNCIFY everywhere, the standard
    # allocator (the smallest, 8 KB of WebAssembly), the file system (50 KB
    # of script), the WebAssembly not gzipped (the page at 170 KB).
    BOUND = 150_000
    WASM_BUDGET = 110_000
    SCRIPT_BUDGET = 46_000

    def test_the_page_is_within_its_bound_and_its_parts_within_their_budgets(self):
        build = os.environ.get("TWOFIRES_WEB_BUILD")
        if not build:
            self.skipTest("no web build was named (TWOFIRES_WEB_BUILD)")
        with open(os.path.join(build, "twofires.html"), "rb") as f:
            page = f.read()
        packed = re.search(rb'<script id="program" type="application/gzip">([^<]*)</script>', page)
        gzipped = len(gzip.compress(page, 9, mtime=0))
        figure(f"web page: {len(page)} bytes, {gzipped} gzipped")
        self.assertLessEqual(len(page), self.BOUND, "the page is over its bound")
        self.assertIsNotNone(packed, "the page carries no gzipped WebAssembly")
        wasm = zlib.decompress(base64.b64decode(packed.group(1)), wbits=31)
        script = len(page) - len(packed.group(0))
        figure(f"web page: its WebAssembly {len(wasm)} bytes unpacked, {len(packed.group(1))} as "
               f"gzip in base64; its script and markup {script} bytes")
        self.assertEqual(wasm[:4], b"\0asm", "what the page carries is no WebAssembly")
        self.assertLessEqual(len(wasm), self.WASM_BUDGET, "the WebAssembly is over its budget")
        self.assertLessEqual(script, self.SCRIPT_BUDGET, "the script and markup are over their budget")
        # The hosted copy's page is the page with its manifest and worker.
        with open(os.path.join(build, "site", "index.html"), "rb") as f:
            hosted = len(f.read())
        figure(f"web page: the hosted copy's {hosted} bytes")
        self.assertLessEqual(hosted, self.BOUND, "the hosted copy's page is over the bound")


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
