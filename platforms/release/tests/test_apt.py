"""A signed release and its apt repository, as a Debian user meets them:
the release made with a key, an address and a code-signing certificate of
the test's own, served by nginx at that address; clean systems of each
Debian release (the debian label's testbeds) that add the repository with
the commands of the download page and install twofires with apt; a later
release (later_release.py), signed with the same key and served at the
same address, which apt upgrades them to; repositories that apt must
refuse, and one whose other package the pin keeps out; and the repository's
indices of the other architectures, which apt resolves the package from.

Repository (idle) makes the systems, each kept in the signed release's
folder, build/release-signed/: one with the release installed, one
upgraded to the later release. Window (timed) runs the window tests on the
program of each. The Windows tests of the release take its signed files
(test_release.Windows)."""
import glob
import html
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import debian_checks
import later_release
import nginx_host
from config import DEBIAN_RELEASES, NATIVE, SOURCE, VERSION, packaged
from harness import figure
from test_release import (HERE, HOSTED_APT, LATER, LIMIT, SIGNED, check_download_page_markup,
                          check_headers, clone_at, flip_a_byte, make_key, release_in, run_tests)

DEBIAN_BUILD = os.environ.get("TWOFIRES_DEBIAN_BUILD", os.path.join(SOURCE, "build-debian"))
IN_SYSTEM = os.path.join(HERE, "in-system")
KEYRING = "/etc/apt/keyrings/twofires-archive-keyring.pgp"
# The longest that apt may take over one command in a system.
APT_LIMIT = 600


def make_certificate(folder):
    """A certificate authority of the test's own, and a code-signing
    certificate that it issued: the paths of the authority's certificate,
    and of the signer's certificate and key (PEM)."""
    os.makedirs(folder)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key = os.path.join(folder, "signer.pem"), os.path.join(folder, "signer.key")
    ext = os.path.join(folder, "signer.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")

    def openssl(*args):
        subprocess.run(["openssl", *args], capture_output=True, check=True, timeout=LIMIT)
    openssl("req", "-x509", "-newkey", "rsa:3072", "-nodes", "-keyout", ca_key, "-out", ca,
            "-days", "30", "-subj", "/CN=twofires release test authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:3072", "-nodes", "-keyout", key, "-out", key + ".csr",
            "-subj", "/CN=twofires release test signer")
    openssl("x509", "-req", "-in", key + ".csr", "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "30", "-extfile", ext)
    return ca, cert, key


def serve(link, folder):
    """Points the served link at `folder`: the same address serves it."""
    new = link + ".new"
    if os.path.lexists(new):
        os.remove(new)
    os.symlink(os.path.abspath(folder), new)
    os.replace(new, link)


def commands(page, number):
    """The commands that the download page gives to add the repository on
    Debian `number`, and install twofires."""
    found = re.search(rf"<p>On Debian {number}:</p>\s*<pre><code>(.*?)</code></pre>", page, re.S)
    if not found:
        raise AssertionError(f"the download page gives no commands for Debian {number}")
    return html.unescape(found.group(1)).splitlines()


def system(test, root, release, *command, check=True):
    """Runs a shell command in the system at `root` as its root user; its
    status and output."""
    result = subprocess.run([IN_SYSTEM, root, "/bin/sh", "-c", " ".join(command)],
                            capture_output=True, text=True, timeout=APT_LIMIT,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive",
                                     PATH="/usr/sbin:/usr/bin:/sbin:/bin", LC_ALL="C.UTF-8"))
    if check:
        test.assertEqual(result.returncode, 0, f"{release}: {' '.join(command)}: "
                         f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result


def installed(test, root, release, name="twofires"):
    return system(test, root, release, f"dpkg-query -W -f '${{Version}}' {name}").stdout


def fake_package(folder, name, version, arch):
    """A package of the test's own, `name` at `version`, with nothing in
    it: a repository that offers it offers another package than twofires."""
    tree = os.path.join(folder, f"{name}-tree")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: {name}\nVersion: {version}\nArchitecture: {arch}\n"
                "Maintainer: twofires release test <release-test@twofires.invalid>\n"
                "Description: a package that twofires' repository must not give\n")
    deb = os.path.join(folder, f"{name}_{version}_{arch}.deb")
    subprocess.run(["dpkg-deb", "--build", "--root-owner-group", tree, deb], capture_output=True,
                   check=True, timeout=LIMIT)
    shutil.rmtree(tree)
    return deb


def repository(folder, pool, key_home, fingerprint, url, version):
    """An apt repository in `folder`/apt of the packages `pool` (a path
    under pool/ for each), made by the release's own apt.sh."""
    for path, deb in pool.items():
        os.makedirs(os.path.join(folder, "apt", os.path.dirname(path)), exist_ok=True)
        shutil.copy(deb, os.path.join(folder, "apt", path))
    subprocess.run([os.path.join(SOURCE, "platforms", "release", "apt.sh"),
                    os.path.join(folder, "apt"), fingerprint, url, version],
                   env=dict(os.environ, GNUPGHOME=key_home), capture_output=True, check=True,
                   timeout=LIMIT)
    return folder


def systems():
    """The systems that Repository made, by release: the one with the
    release installed, and the one upgraded to the later release."""
    return {release: {"release": os.path.join(SIGNED, "systems", f"{release}-release"),
                      "later": os.path.join(SIGNED, "systems", f"{release}-later")}
            for release in DEBIAN_RELEASES}


class Repository(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the clean systems are run as root in a namespace of their own")

    def test_apt_installs_from_the_repository_upgrades_and_refuses_what_it_must(self):
        if os.path.isdir(SIGNED):
            shutil.rmtree(SIGNED)
        os.makedirs(SIGNED)
        maker, other = os.path.join(SIGNED, "maker"), os.path.join(SIGNED, "other")
        fingerprint = make_key(self, maker, "twofires release test")
        other_fingerprint = make_key(self, other, "another key")
        _, cert, cert_key = make_certificate(os.path.join(SIGNED, "authenticode"))
        later = later_release.next_version()
        debs = later_release.packages(LATER, later)
        link = os.path.join(SIGNED, "served")
        os.makedirs(os.path.join(SIGNED, "nothing"))
        serve(link, os.path.join(SIGNED, "nothing"))
        with nginx_host.served(link) as url:
            apt_url = url + "apt/"
            # The release as a maintainer makes it, signed: its files, its
            # repository and its page.
            top = os.path.join(SIGNED, "clone")
            clone_at(top)
            released, said = release_in(self, top, "--key", fingerprint, "--apt-url", apt_url,
                                        "--authenticode", cert, cert_key,
                                        env=dict(os.environ, GNUPGHOME=maker))
            self.assertNotIn("unsigned", said)
            self.assertNotIn("no apt repository", said)
            os.symlink(released, os.path.join(SIGNED, "release"))
            self.check_repository_files(released, maker, fingerprint, apt_url)
            serve(link, released)
            check_headers(self, url, HOSTED_APT)
            check_download_page_markup(self, url, "the signed release's download page")

            # The later release's repository, of the same key at the same
            # address; one with a package changed after the signing; one
            # signed by another key; one that offers a libc6 of its own.
            pool = {f"pool/{r}/main/t/twofires/{os.path.basename(deb)}": deb
                    for r, deb in debs.items()}
            fakes = os.path.join(SIGNED, "fakes")
            os.makedirs(fakes)
            libc6 = fake_package(fakes, "libc6", "99.0-1", NATIVE)
            variants = {
                "later": repository(os.path.join(SIGNED, "later"), pool, maker, fingerprint,
                                    apt_url, later),
                "changed": repository(os.path.join(SIGNED, "changed"), pool, maker, fingerprint,
                                      apt_url, later),
                "other key": repository(os.path.join(SIGNED, "other-key"), pool, other,
                                        other_fingerprint, apt_url, later),
                "libc6": repository(os.path.join(SIGNED, "libc6"), {
                    **pool, **{f"pool/{r}/main/l/libc6/{os.path.basename(libc6)}": libc6
                               for r in DEBIAN_RELEASES}}, maker, fingerprint, apt_url, later),
            }
            for changed in glob.glob(os.path.join(variants["changed"], "apt", "pool", "*", "main",
                                                  "t", "twofires", "*.deb")):
                flip_a_byte(changed)
            # Each repository is newer than the last, as a host's new files
            # are: apt asks for a Release file again only if it is newer
            # than the one it has (If-Modified-Since), to the second.
            for n, folder in enumerate(variants.values(), 1):
                for d, _, names in os.walk(folder):
                    for name in names:
                        os.utime(os.path.join(d, name), (time.time() + 60 * n,) * 2)

            with open(os.path.join(released, "index.html"), encoding="utf-8") as f:
                page = f.read()
            for release, number in DEBIAN_RELEASES.items():
                with self.subTest(release=release):
                    self.upgrade(release, number, page, link, released, variants, later)
            serve(link, released)
            self.check_other_architectures(apt_url, fingerprint, released)

    def check_repository_files(self, released, maker, fingerprint, apt_url):
        apt = os.path.join(released, "apt")
        keyring = os.path.join(apt, "twofires-archive-keyring.pgp")
        with open(keyring, "rb") as f:
            key = f.read()
        self.assertFalse(key.startswith(b"-----BEGIN"), "the keyring is armoured")
        listed = subprocess.run(["gpg", "--batch", "--with-colons", "--show-keys", keyring],
                                capture_output=True, text=True, check=True, timeout=LIMIT).stdout
        self.assertIn(f"fpr:::::::::{fingerprint}:", listed)
        for release, number in DEBIAN_RELEASES.items():
            with self.subTest(release=release):
                dists = os.path.join(apt, "dists", release)
                # apt's own check: the signatures verify with the keyring alone.
                for args in (["InRelease"], ["Release.gpg", "Release"]):
                    verified = subprocess.run(["gpgv", "--keyring", keyring, *args], cwd=dists,
                                              capture_output=True, text=True, timeout=LIMIT)
                    self.assertEqual(verified.returncode, 0, verified.stderr)
                with open(os.path.join(dists, "Release")) as f:
                    fields = dict(re.findall(r"^(\w[\w-]*): (.*)$", f.read(), re.M))
                self.assertEqual((fields["Origin"], fields["Label"], fields["Suite"],
                                  fields["Codename"], fields["Components"]),
                                 ("twofires", "twofires", release, release, "main"))
                self.assertEqual(fields["Architectures"].split(), packaged(release))
                with open(os.path.join(apt, f"twofires-debian{number}.sources")) as f:
                    sources = dict(re.findall(r"^(\S+): (.*)$", f.read(), re.M))
                self.assertEqual(sources, {"Types": "deb", "URIs": apt_url, "Suites": release,
                                           "Components": "main", "Signed-By": KEYRING})
                for arch in packaged(release):
                    with open(os.path.join(dists, "main", f"binary-{arch}", "Packages")) as f:
                        index = dict(re.findall(r"^(\w[\w-]*): (.*)$", f.read(), re.M))
                    self.assertEqual((index["Package"], index["Version"], index["Architecture"],
                                      index["Filename"]),
                                     ("twofires", f"{VERSION}-1", arch,
                                      f"pool/{release}/main/t/twofires/twofires_{VERSION}-1_{arch}.deb"))
        # The pin (twofires.pref) is proven where apt meets it: twofires
        # installs from the repository, a libc6 of the repository's does not.
        # No command that a user is given trusts a repository unsigned.
        for doc in [os.path.join(released, "index.html"), os.path.join(SOURCE, "README.md"),
                    *glob.glob(os.path.join(SOURCE, "docs", "*.md")),
                    *glob.glob(os.path.join(SOURCE, "platforms", "*", "README.md"))]:
            with open(doc, encoding="utf-8") as f:
                self.assertNotIn("trusted=yes", f.read(), doc)
        with open(os.path.join(released, "index.html"), encoding="utf-8") as f:
            self.assertIn(fingerprint, f.read())

    def upgrade(self, release, number, page, link, released, variants, later):
        roots = systems()[release]
        root = roots["release"]
        os.makedirs(root)
        subprocess.run(["tar", "-xzf", debian_checks.testbed(DEBIAN_BUILD, release), "-C", root],
                       check=True, timeout=LIMIT)
        # A user's system answers apt's questions, and has sudo; and faketime
        # for the window tests' seeded runs.
        with open(os.path.join(root, "etc", "apt", "apt.conf.d", "90yes"), "w") as f:
            f.write('APT::Get::Assume-Yes "true";\n')
        system(self, root, release, "apt-get -q update && apt-get -q install sudo libfaketime")
        serve(link, released)
        t0 = time.monotonic()
        given = commands(page, number)
        system(self, root, release, " && ".join(given))
        got = installed(self, root, release)
        figure(f"apt, Debian {number}: the page's commands ({len(given)}) added the repository and "
               f"installed twofires {got} in {time.monotonic() - t0:.0f} s")
        self.assertEqual(got, f"{VERSION}-1")

        # The same system, then upgraded.
        root = roots["later"]
        subprocess.run(["cp", "-a", roots["release"], root], check=True, timeout=LIMIT)
        # apt refuses a Release signed by another key (gpgv's NO_PUBKEY in
        # Debian 12, sqv's missing key in Debian 13): it keeps the lists it
        # had, with a warning, and so offers nothing new. It takes the
        # Release of a repository whose package was changed after the
        # signing, and refuses the package: the upgrade fails. (In the
        # other order, the lists that it kept would name the later package
        # by its true hash, which the other key's repository serves.)
        for variant, error, fails in (("other key", r"NO_PUBKEY|Missing key", False),
                                      ("changed", r"Hash Sum mismatch", True)):
            serve(link, variants[variant])
            result = system(self, root, release, "apt-get -q update && apt-get -q upgrade",
                            check=False)
            said = [line for line in (result.stdout + result.stderr).splitlines()
                    if line.startswith(("E:", "W:", "Err:"))]
            figure(f"apt, Debian {number}, a repository {variant}: status {result.returncode}; "
                   f"{said}")
            self.assertEqual(result.returncode != 0, fails, result.stdout + result.stderr)
            self.assertRegex("\n".join(said), error)
            self.assertEqual(installed(self, root, release), f"{VERSION}-1")
        serve(link, variants["later"])
        system(self, root, release, "apt-get -q update && apt-get -q upgrade")
        got = installed(self, root, release)
        figure(f"apt, Debian {number}: twofires {VERSION}-1 upgraded to {got}")
        self.assertEqual(got, f"{later}-1")

        # A package of another name, later than Debian's, is not taken.
        libc6 = installed(self, root, release, "libc6")
        serve(link, variants["libc6"])
        system(self, root, release, "apt-get -q update && apt-get -q upgrade")
        policy = system(self, root, release, "apt-cache policy libc6").stdout
        figure(f"apt, Debian {number}: libc6 {libc6} stays, though the repository offers 99.0-1: "
               + " ".join(policy.split()[:6]))
        self.assertEqual(installed(self, root, release, "libc6"), libc6)
        self.assertRegex(policy, rf"Candidate: {re.escape(libc6)}\n")
        self.assertRegex(policy, r"99\.0-1 -1\n")

    def check_other_architectures(self, apt_url, fingerprint, released):
        """apt, with the release's repository and Debian's archive for an
        architecture of its own, resolves twofires and what it depends
        on from them."""
        mirror = debian_checks.MIRROR
        keyring = os.path.join(released, "apt", "twofires-archive-keyring.pgp")
        for release in DEBIAN_RELEASES:
            for arch in packaged(release):
                if arch == NATIVE:
                    continue
                with self.subTest(release=release, arch=arch), tempfile.TemporaryDirectory() as d:
                    for sub in ("etc/sources.list.d", "etc/preferences.d", "lists/partial",
                                "cache/archives/partial"):
                        os.makedirs(os.path.join(d, sub))
                    open(os.path.join(d, "status"), "w").close()
                    with open(os.path.join(d, "etc", "sources.list.d", "sources.sources"), "w") as f:
                        f.write(f"Types: deb\nURIs: {mirror}\nSuites: {release}\nComponents: main\n"
                                "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
                                f"Types: deb\nURIs: {apt_url}\nSuites: {release}\n"
                                f"Components: main\nSigned-By: {keyring}\n")
                    shutil.copy(os.path.join(released, "apt", "twofires.pref"),
                                os.path.join(d, "etc", "preferences.d"))
                    options = ["-o", f"Dir::Etc={d}/etc", "-o", f"Dir::State::Lists={d}/lists",
                               "-o", f"Dir::State::status={d}/status", "-o", f"Dir::Cache={d}/cache",
                               "-o", f"APT::Architecture={arch}", "-o", f"APT::Architectures={arch}",
                               "-o", "Debug::NoLocking=1", "-o", "APT::Sandbox::User=root", "-q"]
                    update = subprocess.run(["apt-get", *options, "update"], capture_output=True,
                                            text=True, timeout=APT_LIMIT)
                    self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
                    result = subprocess.run(["apt-get", *options, "install", "--simulate",
                                             "twofires"], capture_output=True, text=True,
                                            timeout=APT_LIMIT)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    line = re.search(rf"^Inst twofires \(({re.escape(VERSION)}-1) .*\[{arch}\]\)",
                                     result.stdout, re.M)
                    figure(f"apt for {release} {arch}: {line and line.group(0)}; "
                           f"{len(re.findall('^Inst ', result.stdout, re.M))} packages in all")
                    self.assertIsNotNone(line, result.stdout)


class Window(unittest.TestCase):
    """The window tests on the program that apt installed from the
    repository, in each system that Repository made: the release's, and
    the later release's that it was upgraded to."""

    def test_each_systems_program_passes_the_window_tests(self):
        if os.geteuid() != 0:
            self.skipTest("the clean systems are run as root in a namespace of their own")
        for release, roots in systems().items():
            for which, root in roots.items():
                with self.subTest(release=release, system=which):
                    self.assertTrue(os.path.isfile(os.path.join(root, "usr/games/twofires")),
                                    f"no program in {root}")
                    env = dict(os.environ, TWOFIRES="/usr/games/twofires",
                               TWOFIRES_EMULATOR=f"{IN_SYSTEM} {root}")
                    run_tests(self, f"Debian {DEBIAN_RELEASES[release]}, the {which} from apt",
                              ["test_program", "test_window"], env)


if __name__ == "__main__":
    unittest.main()
