"""The Debian packages that ./debian.sh builds, checked the way Debian checks
its own: lintian on the source package and on every binary package; the
package checks of every build (its protections, its contents, Depends, the
installed program started); the unit tests that each cross build ran under
qemu-user; autopkgtest in a clean testbed of each Debian release, which runs
the window tests against the installed /usr/games/twofires; piuparts on each
release, and the upgrade of a system with the package to the next release;
reprotest on the source package; the architectures of each release's archive
against platforms.json; and the web page built in a clean system of another
release, with that release's emscripten."""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from debian_checks import (LIMIT, MIRROR, SYSTEM_LIMIT, PackageChecks, field, foreign_root,
                    one_package, testbed)
from config import (BUILD_LIMIT, DEBIAN_RELEASES, EVIDENCE, NATIVE, SOURCE, TABLE, VERSION,
                    architecture, packaged)
from harness import figure
from test_web_package import check_page_markup, check_page_weight

OUT = os.path.abspath(os.environ.get("TWOFIRES_DEBIAN_BUILD", os.path.join(SOURCE, "build-debian")))
# Each Debian release's name in words, by its code name.
RELEASES = {name: f"Debian {number}" for name, number in DEBIAN_RELEASES.items()}
EMULATE = os.path.join(SOURCE, "platforms", "arm", "emulate")
# The longest that one of Debian's QA tools may take over one package.
QA_LIMIT = 1200


def build_dir(release, arch):
    """The folder of ./debian.sh's build for `release` and `arch`."""
    folder = os.path.join(OUT, f"{release}-{arch}")
    if not glob.glob(os.path.join(folder, "twofires_*.deb")):
        raise unittest.SkipTest(f"no {release} {arch} package in {OUT} (./debian.sh)")
    return folder


def source_package():
    dsc = glob.glob(os.path.join(OUT, "source", "twofires_*.dsc"))
    if len(dsc) != 1:
        raise unittest.SkipTest(f"no source package in {OUT}/source (./debian.sh)")
    return dsc[0]


def as_root():
    """What makes a command run as root: nothing for root, else sudo, which
    may not ask for a password (a test has no one to answer)."""
    if os.geteuid() == 0:
        return []
    if subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode != 0:
        raise unittest.SkipTest("piuparts and reprotest need root, or sudo without a password")
    return ["sudo", "-n"]


def run(test, what, args, timeout=QA_LIMIT, **kwargs):
    """Runs one of the QA tools; says how long it took, and fails the test
    with the end of its output when it fails."""
    t0 = time.monotonic()
    result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            errors="replace", timeout=timeout, **kwargs)
    figure(f"{what}: status {result.returncode} in {time.monotonic() - t0:.0f} s")
    test.assertEqual(result.returncode, 0, f"{what}: status {result.returncode}\n"
                     f"{result.stdout[-8000:]}\n{result.stderr[-4000:]}")
    return result.stdout + result.stderr


def lintian_suppressed():
    """The lintian tags that are true of these packages and no fault of
    theirs: the packages are handed out outside Debian, where no bug of
    Debian's asks for them (the first upload to Debian closes the bug that
    files the intent to package it, ITP); and a lintian older than the
    packages' Debian Policy (Debian 12's knows 4.6.2 at most) cannot check
    them against it, which the newer one (Debian 13's) does."""
    tags = ["initial-upload-closes-no-bugs"]
    with open(os.path.join(SOURCE, "debian", "control")) as f:
        standards = re.search(r"^Standards-Version: (\S+)", f.read(), re.M).group(1)
    with open("/usr/share/lintian/data/debian-policy/releases.json") as f:
        known = {r["version"] for r in json.load(f)["releases"]}
    # Policy's 4.7.2.0 is a Standards-Version of 4.7.2.
    known |= {v[:-2] for v in known if v.endswith(".0")}
    if standards not in known:
        tags.append("newer-standards-version")
    return tags


SUPPRESSED = lintian_suppressed()


class Lintian(unittest.TestCase):
    def test_no_error_warning_or_pedantic_tag_on_the_source_or_any_binary_package(self):
        # A release at a time: lintian checks a package of a given name,
        # version and architecture once in a run.
        for release in RELEASES:
            with self.subTest(release=release):
                debs = sorted(glob.glob(os.path.join(OUT, f"{release}-*", "twofires*.deb")))
                self.assertTrue(debs, f"no {release} build in {OUT}")
                out = run(self, f"lintian on the source and the {len(debs)} {release} packages",
                          ["lintian", "--pedantic", "--display-info", "--fail-on",
                           "error,warning,pedantic", "--suppress-tags", ",".join(SUPPRESSED),
                           source_package(), *debs])
                tags = [line for line in out.splitlines() if re.match(r"[EWIPX]: ", line)]
                figure(f"lintian, {release}: {len(tags)} tags {tags}")
                self.assertFalse([t for t in tags if t[0] in "EWP"], out)


class Package(PackageChecks):
    """The checks of one build's package, for each release and architecture;
    a cross build's program runs under qemu, in a system of its
    architecture that mmdebstrap unpacks."""
    RELEASE = ARCH_WANTED = None

    @classmethod
    def setUpClass(cls):
        cls.FOLDER = build_dir(cls.RELEASE, cls.ARCH_WANTED)
        cls.foreign = None
        if cls.ARCH_WANTED != NATIVE:
            cls.foreign = tempfile.mkdtemp()
            foreign_root(cls.RELEASE, one_package(cls.FOLDER, cls.ARCH_WANTED),
                         os.path.join(cls.foreign, "root"), ["libfaketime", "libc6-dev"])
            cls.EMULATOR = [EMULATE, cls.ARCH_WANTED, os.path.join(cls.foreign, "root")]
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.foreign:
            shutil.rmtree(cls.foreign)

    @classmethod
    def package(cls):
        return one_package(cls.FOLDER, cls.ARCH_WANTED)

    def crti(self):
        path = f"usr/lib/{architecture(self.ARCH)['triplet']}/crti.o"
        if self.foreign:
            return os.path.join(self.foreign, "root", path)
        # The build's own, from the chroot that it was built in.
        crti = os.path.join(self.root, "crti.o")
        with open(crti, "wb") as f:
            subprocess.run(["tar", "-xOf", os.path.join(OUT, "chroots",
                                                        f"{self.RELEASE}-{NATIVE}.tar"),
                            "./" + path], stdout=f, check=True, timeout=LIMIT)
        return crti

    def check_depends(self, depends):
        self.assertEqual(self.ARCH, self.ARCH_WANTED)
        if self.ARCH == NATIVE:
            return
        # Worked out by dpkg-shlibdeps from the same release's packages: a
        # cross build's are the native build's, and what platforms.json adds
        # for the architecture (on 32-bit ARM, the GCC runtime, which has the
        # ARM EABI's unwinding routines that every C++ program there calls,
        # __aeabi_unwind_cpp_pr0).
        native = field(one_package(build_dir(self.RELEASE, NATIVE)), "Depends").split(", ")
        self.assertEqual(depends.split(", "),
                         native + architecture(self.ARCH).get("cross_depends", []))


# A class of package checks for each build of ./debian.sh's: each release's,
# for this machine's architecture and the packaged ones.
for _release in RELEASES:
    for _arch in dict.fromkeys([NATIVE, *packaged(_release)]):
        _name = f"Package_{_release}_{_arch}"
        globals()[_name] = type(_name, (Package, unittest.TestCase),
                                {"RELEASE": _release, "ARCH_WANTED": _arch})
del _release, _arch, _name


class CrossBuilds(unittest.TestCase):
    def test_each_cross_build_ran_its_unit_tests_under_emulation(self):
        for release in RELEASES:
            for arch in packaged(release):
                if arch == NATIVE:
                    continue
                with self.subTest(release=release, arch=arch):
                    folder = build_dir(release, arch)
                    log = [f for f in glob.glob(os.path.join(folder, "*.build"))
                           if not os.path.islink(f)]
                    self.assertEqual(len(log), 1, log)
                    with open(log[0], errors="replace") as f:
                        text = f.read()
                    profiles = re.search(r"^Build Profiles: (.*)$", text, re.M)
                    summary = re.search(r"^\d+% tests passed, \d+ tests failed out of \d+$",
                                        text, re.M)
                    figure(f"{release} {arch}: build profiles {profiles and profiles.group(1)}; "
                           f"{summary and summary.group(0)}")
                    self.assertIsNotNone(summary, "the build ran no unit tests")
                    self.assertTrue(summary.group(0).startswith("100% tests passed, 0 "),
                                    summary.group(0))
                    for test in ("unit_tests", "frames_bytes"):
                        self.assertIsNotNone(
                            re.search(rf"Test +#\d+: {test} \.+ +Passed", text),
                            f"{test} did not pass: {log[0]}")


class Archives(unittest.TestCase):
    def test_each_archive_lists_the_architectures_of_platforms_json_and_no_other(self):
        # The Release file of each release's archive, as ./debian.sh fetched it.
        for entry in TABLE["debian"]:
            with self.subTest(release=entry["name"]):
                path = os.path.join(OUT, "chroots", f"{entry['name']}.Release")
                with open(path) as f:
                    listed = re.search(r"^Architectures: (.*)$", f.read(), re.M).group(1).split()
                archive = set(listed) - {"all"}
                table = {*entry["packaged"], *entry["cross-built"], *entry["unserved"]}
                figure(f"{RELEASES[entry['name']]}'s archive: {' '.join(sorted(archive))}")
                self.assertEqual(sorted(archive - table), [], "architectures that the table lacks")
                self.assertEqual(sorted(table - archive), [], "architectures that the archive lacks")


class Autopkgtest(unittest.TestCase):
    """The package's own tests (debian/tests) as Debian's continuous
    integration runs them: in a clean testbed of the release, which only
    the package and the tests' dependencies are installed in."""

    def check(self, release):
        deb = one_package(build_dir(release, NATIVE), NATIVE)
        output = os.path.join(OUT, f"autopkgtest-{release}")
        shutil.rmtree(output, ignore_errors=True)
        try:
            out = run(self, f"autopkgtest, {RELEASES[release]}",
                      ["autopkgtest", "--apt-upgrade", "--no-built-binaries",
                       f"--output-dir={output}", source_package(), deb, "--",
                       "unshare", "--release", release, "--arch", NATIVE,
                       "--tarball", testbed(OUT, release)])
        finally:
            pictures = os.path.join(output, "artifacts", "pictures")
            if os.path.isdir(pictures):
                shutil.copytree(pictures, os.path.join(EVIDENCE, f"autopkgtest-{release}"),
                                dirs_exist_ok=True)
        ran = re.search(r"^Ran (\d+) tests? in [\d.]+s", out, re.M)
        figure(f"autopkgtest, {RELEASES[release]}: {ran and ran.group(0)}")
        self.assertRegex(out, r"(?m)^window +PASS")
        self.assertIsNotNone(ran)
        self.assertGreaterEqual(int(ran.group(1)), 10)

    def test_every_release(self):
        for release in RELEASES:
            with self.subTest(release=release):
                self.check(release)


class Piuparts(unittest.TestCase):
    """Installing, removing and purging the package leaves the system as it
    was, on each release; and so does a system of each release with it
    installed, upgraded to the next release. Each run is in a mount
    namespace of its own: none of the mounts of its chroot outlives it."""

    def piuparts(self, what, releases, deb, options=()):
        # A folder of this run's own: another piuparts run may be going on.
        tmp = tempfile.mkdtemp(prefix="piuparts-", dir=OUT)
        try:
            return run(self, what, [*as_root(), "unshare", "--mount", "--propagation", "private",
                                    "piuparts", *[f"--distribution={r}" for r in releases],
                                    f"--mirror={MIRROR}",
                                    f"--basetgz={testbed(OUT, releases[0])}", "--no-adequate",
                                    # debconf's own folder, which it leaves
                                    # once it has configured packages (the
                                    # ones that the package depends on): the
                                    # package has no maintainer scripts and
                                    # asks debconf nothing.
                                    "--ignore=/var/cache/debconf/tmp.ci/",
                                    f"--tmpdir={tmp}", *options, deb])
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def test_install_remove_and_purge_leave_nothing_on_every_release(self):
        for release in RELEASES:
            with self.subTest(release=release):
                out = self.piuparts(f"piuparts, {RELEASES[release]}", [release],
                                    one_package(build_dir(release, NATIVE), NATIVE))
                self.assertIn("PASS: Installation and purging test.", out)

    def test_a_system_with_the_package_upgrades_to_the_next_release(self):
        for old, new in zip(RELEASES, list(RELEASES)[1:]):
            with self.subTest(release=old, to=new):
                self.upgrade(old, new)

    def upgrade(self, old, new):
        # The older release's package comes from a repository of its own,
        # which piuparts installs it from before the upgrade; the newer
        # release's package is installed over it after.
        repo = tempfile.mkdtemp(dir=OUT)
        try:
            shutil.copy(one_package(build_dir(old, NATIVE), NATIVE), repo)
            with open(os.path.join(repo, "Packages"), "w") as f:
                subprocess.run(["apt-ftparchive", "packages", "."], cwd=repo, stdout=f,
                               check=True, timeout=LIMIT)
            out = self.piuparts(
                f"piuparts, {RELEASES[old]} upgraded to {RELEASES[new].split()[-1]}", [old, new],
                one_package(build_dir(new, NATIVE), NATIVE),
                [f"--bindmount={repo}", f"--extra-repo=deb [trusted=yes] file://{repo} ./"])
            self.assertIn("PASS: Upgrading between Debian distributions.", out)
            # Both releases' packages have the commit's version.
            version = re.escape(field(one_package(build_dir(new, NATIVE), NATIVE), "Version"))
            self.assertRegex(out, rf"Unpacking twofires \({version}\) over \({version}\)")
        finally:
            shutil.rmtree(repo, ignore_errors=True)


class Reprotest(unittest.TestCase):
    def test_two_builds_of_the_source_package_under_every_variation_give_the_same_debs(self):
        # Every variation but the user's: reprotest builds as another user
        # through sudo with "-h localhost", which Debian 12's sudo refuses.
        store = tempfile.mkdtemp(dir=OUT)
        work = tempfile.mkdtemp(dir=OUT)
        try:
            dsc = source_package()
            for name in glob.glob(os.path.join(os.path.dirname(dsc), "twofires_*")):
                shutil.copy(name, work)
            out = run(self, "reprotest", [*as_root(), "reprotest", "--min-cpus=2",
                                          "--vary=+all,-user_group", f"--store-dir={store}",
                                          os.path.basename(dsc), "--", "null"],
                      cwd=work, timeout=2 * BUILD_LIMIT)
            self.assertIn("Reproduction successful", out)
            self.assertRegex(out, r"No differences in \./\*\.\*deb")
        finally:
            subprocess.run([*as_root(), "rm", "-rf", store, work], timeout=LIMIT)


def working_tree_tar(tarball):
    """Writes the files of the working tree that git keeps or would keep,
    as they are now, into the tar file `tarball`."""
    files = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                            "--exclude-standard"], capture_output=True, check=True,
                           timeout=LIMIT).stdout.split(b"\0")
    # A file that git keeps and the tree has deleted is left out.
    files = [f for f in files if f and os.path.lexists(os.path.join(SOURCE, os.fsdecode(f)))]
    subprocess.run(["tar", "-C", SOURCE, "--null", "-T", "-", "-cf", tarball],
                   input=b"\0".join(files), check=True, timeout=LIMIT)


def clone(into):
    """A clone of the source's commit with the working tree's files, and the
    test command's chroots shared, so that nothing is downloaded again."""
    subprocess.run(["git", "clone", "-q", SOURCE, into], check=True, timeout=LIMIT)
    tarball = into + ".tar"
    working_tree_tar(tarball)
    subprocess.run(["tar", "-xf", tarball, "-C", into], check=True, timeout=LIMIT)
    os.remove(tarball)
    os.makedirs(os.path.join(into, "build-debian"))
    os.symlink(os.path.join(OUT, "chroots"), os.path.join(into, "build-debian", "chroots"))


def mounts():
    with open("/proc/self/mountinfo") as f:
        return sorted(line.split()[4] for line in f)


def web_build_in(release, out):
    """Builds the page of the working tree's files in a clean system of
    `release` (debootstrap's minbase), as a user there builds it: the set-up
    script installs what the web build needs, then the web build command.
    Copies the page, its hosted copy and the version of the emscripten
    that made them (emscripten-version) into `out`."""
    with tempfile.TemporaryDirectory() as d:
        tarball = os.path.join(d, "source.tar")
        working_tree_tar(tarball)
        # npm takes the registry of this machine's npm configuration, and
        # trusts the certificate authorities that this machine adds for its
        # network, as a new machine there is given them.
        registry = subprocess.run(["npm", "config", "get", "registry"], capture_output=True,
                                  text=True, check=True, timeout=LIMIT).stdout.strip()
        build = (f"cd /src && scripts/deps.sh web && npm_config_registry={registry} ./web.sh && "
                 "emcc --version > build-web/emscripten-version")
        authorities = "/usr/local/share/ca-certificates"
        trust = ([f'--customize-hook=mkdir -p "$1{authorities}"',
                  f"--customize-hook=sync-in {authorities} {authorities}"]
                 if os.path.isdir(authorities) else [])
        result = subprocess.run(
            ["mmdebstrap", "--quiet", "--mode=unshare", "--variant=minbase",
             "--dpkgopt=force-unsafe-io", "--skip=output/mknod",
             '--customize-hook=mkdir "$1/src"',
             f"--customize-hook=tar-in {tarball} /src", *trust,
             f'--customize-hook=chroot "$1" sh -c "{build}"',
             f"--customize-hook=sync-out /src/build-web {d}/build-web",
             release, "/dev/null", MIRROR],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            timeout=SYSTEM_LIMIT + BUILD_LIMIT)
        if result.returncode != 0:
            raise AssertionError(f"the web build in {release}: status {result.returncode}: "
                                 f"{result.stdout[-3000:]}")
        os.makedirs(out, exist_ok=True)
        for name in ("twofires.html", "emscripten-version"):
            shutil.copy(os.path.join(d, "build-web", name), out)
        shutil.copytree(os.path.join(d, "build-web", "site"), os.path.join(out, "site"))


def other_release():
    """The release whose web build the test command's own does not show: the
    newest release but this machine's."""
    return [r for r in RELEASES if r != this_release()][-1]


def this_release():
    with open("/etc/os-release") as f:
        said = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return said.get("VERSION_CODENAME", "").strip('"')


class WebPageOnTheOtherDebian(unittest.TestCase):
    """The page built in a clean system of another release, with that
    release's emscripten, as a user there builds it: within its bound and
    that toolchain's budgets, and as the HTML standard has it. The test
    command's own web build is this machine's release's."""

    @classmethod
    def setUpClass(cls):
        release = other_release()
        name = RELEASES[release]
        cls.build = tempfile.mkdtemp()
        started = time.monotonic()
        web_build_in(release, cls.build)
        figure(f"the web build in a clean {name} system: {time.monotonic() - started:.0f} s")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build)

    def test_the_page_is_within_its_bound_and_its_parts_within_their_budgets(self):
        check_page_weight(self, self.build)

    def test_its_encoding_is_declared_first_and_the_checker_finds_no_error(self):
        check_page_markup(self, self.build)


# An apt-get whose sources name one archive, of the first release, for the
# scripts that read it.
FAKE_APT_GET = f"""#!/bin/sh
if [ "$1" = indextargets ]; then
    echo "deb {next(iter(RELEASES))} $FAKE_ARCHIVE/"
    echo "deb {next(iter(RELEASES))}-security $FAKE_ARCHIVE-security/"
    exit 0
fi
exit 1
"""


class Faults(unittest.TestCase):
    def test_without_the_archive_one_line_and_status_1_and_nothing_built(self):
        # A port of this machine's where nothing listens, given in the
        # variable or named by apt's sources.
        unreachable = "http://127.0.0.1:9/debian"
        with tempfile.TemporaryDirectory() as d:
            bin_dir = os.path.join(d, "bin")
            os.makedirs(bin_dir)
            with open(os.path.join(bin_dir, "apt-get"), "w") as f:
                f.write(FAKE_APT_GET)
            os.chmod(os.path.join(bin_dir, "apt-get"), 0o755)
            env = {k: v for k, v in os.environ.items() if k != "TWOFIRES_DEBIAN_MIRROR"}
            cases = {"TWOFIRES_DEBIAN_MIRROR": dict(env, TWOFIRES_DEBIAN_MIRROR=unreachable),
                     "apt's sources": dict(env, PATH=f"{bin_dir}:{env['PATH']}",
                                           FAKE_ARCHIVE=unreachable)}
            for case, case_env in cases.items():
                with self.subTest(archive=case):
                    src = os.path.join(d, case.replace(" ", "-").replace("'", ""))
                    clone(src)
                    result = subprocess.run([os.path.join(src, "debian.sh")], capture_output=True,
                                            text=True, timeout=BUILD_LIMIT, env=case_env)
                    figure(f"./debian.sh without the archive ({case}): status {result.returncode}: "
                           f"{result.stderr.strip()}")
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertIn(f"({unreachable}) cannot be reached", result.stderr)
                    self.assertEqual(sorted(os.listdir(os.path.join(src, "build-debian"))),
                                     ["chroots"])

    def test_the_source_package_alone_needs_no_archive_and_gives_no_ids(self):
        # The user has no subordinate ids here: in a mount namespace of the
        # test's own, /etc/subuid and /etc/subgid are empty files.
        if os.geteuid() != 0:
            self.skipTest("a mount namespace of the test's own needs root")
        if not (os.path.exists("/etc/subuid") and os.path.exists("/etc/subgid")):
            self.skipTest("no /etc/subuid and /etc/subgid to stand in for")
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "src")
            clone(src)
            # A file of the working tree's, never committed.
            with open(os.path.join(src, "stray.txt"), "w") as f:
                f.write("not committed\n")
            ids = {name: os.path.join(d, name) for name in ("subuid", "subgid")}
            for path in ids.values():
                open(path, "w").close()
            script = (f"mount --bind {ids['subuid']} /etc/subuid && "
                      f"mount --bind {ids['subgid']} /etc/subgid && exec {src}/debian.sh --source")
            result = subprocess.run(["unshare", "--mount", "--propagation", "private",
                                     "sh", "-c", script], capture_output=True, text=True,
                                    timeout=BUILD_LIMIT,
                                    env=dict(os.environ, TWOFIRES_DEBIAN_MIRROR="http://127.0.0.1:9/debian"))
            figure(f"./debian.sh --source with no archive and no ids: status {result.returncode}: "
                   f"{result.stdout.strip()} {result.stderr.strip()}")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertRegex(result.stdout.strip(), rf"^build-debian/source/twofires_{re.escape(VERSION)}-[^/]+\.dsc$")
            self.assertTrue(os.path.exists(os.path.join(src, result.stdout.strip())))
            for name, path in ids.items():
                with open(path) as f:
                    self.assertEqual(f.read(), "", f"--source gave ids in /etc/{name}")
            # The orig tarball is the commit's upstream tarball, the same
            # bytes, without the stray file; and the script says so.
            self.assertIn("the working tree's changes are not in them", result.stderr)
            ours = subprocess.run([os.path.join(src, "scripts", "tarball.sh"),
                                   os.path.join(d, "ours")], capture_output=True, text=True,
                                  check=True, timeout=LIMIT).stdout.strip()
            orig = os.path.join(src, "build-debian", "source", f"twofires_{VERSION}.orig.tar.gz")
            with open(orig, "rb") as a, open(ours, "rb") as b:
                self.assertEqual(a.read(), b.read())
            listed = subprocess.run(["tar", "-tzf", orig], capture_output=True, text=True,
                                    check=True, timeout=LIMIT).stdout.split()
            self.assertFalse([n for n in listed if n.endswith("/stray.txt")])

    def test_ctrl_c_during_a_build_leaves_no_chroot_process_or_mount(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "src")
            clone(src)
            # The run's temporary folder in one of the test's own, open to
            # the namespaces' users as /tmp is.
            tmp = os.path.join(d, "tmp")
            os.makedirs(tmp)
            os.chmod(d, 0o755)
            first = next(iter(RELEASES))
            run = subprocess.Popen([os.path.join(src, "debian.sh"), f"{first}:{NATIVE}"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True, env=dict(os.environ, TMPDIR=tmp))
            try:
                # Ctrl+C once sbuild has unpacked its chroot and installs
                # the build's dependencies there.
                deadline = time.monotonic() + BUILD_LIMIT
                logs = os.path.join(src, "build-debian", f"{first}-{NATIVE}", "*.build")
                while time.monotonic() < deadline and run.poll() is None:
                    if any("Install package build dependencies" in open(log, errors="replace").read()
                           for log in glob.glob(logs)):
                        break
                    time.sleep(0.2)
                self.assertIsNone(run.poll(), "the build ended before the chroot was set up")
                unpacked = glob.glob(os.path.join(tmp, "twofires-debian.*", "sbuild.*"))
                figure(f"Ctrl+C with {len(unpacked)} unpacked chroots in the run's folder")
                self.assertTrue(unpacked, "no chroot unpacked in the run's own folder")
                os.killpg(run.pid, signal.SIGINT)
                _, err = run.communicate(timeout=120)
            finally:
                if run.poll() is None:
                    os.killpg(run.pid, signal.SIGKILL)
            self.assertNotEqual(run.returncode, 0)
            self.assertEqual(os.listdir(tmp), [], "what the run left")
            alive = subprocess.run(["pgrep", "-f", src], capture_output=True, text=True).stdout
            if alive:
                alive = subprocess.run(["ps", "-o", "pid,pgid,etime,args", "-p",
                                        ",".join(alive.split())], capture_output=True,
                                       text=True).stdout
            self.assertFalse(alive, f"processes of the run still alive:\n{alive}")
            self.assertEqual([m for m in mounts() if m.startswith(d)], [])


if __name__ == "__main__":
    unittest.main()
