"""The release (./release.sh) as a user downloads it: its folder served
from 127.0.0.1 by nginx, with the configuration that a host is given
(nginx_host.py), and every file of it that a test uses fetched from its
address, never read from a build folder. What the host sends: the types,
the caching and no listing of folders. Its
checksums and their signature; the same bytes from two clones; its
download page's markup; its Debian packages installed by apt in a clean
system of each Debian release and their programs under the window tests,
the ARM ones under qemu; its Windows installer and zip under Wine, through
the Windows tests; a later release's installer over it, and its own over
the later one; the signed release's Windows files, which Authenticode
verifies. (The browsers' part is release.test.js; the apt repository's,
test_apt.py.)"""
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zipfile

import config
import debian_checks
import later_release
import nginx_host
from config import DEBIAN_RELEASES, NATIVE, PLATFORMS, SOURCE, VERSION, packaged
from harness import figure

# The later release that the upgrade tests install over it (later_release.py).
LATER = os.environ.get("TWOFIRES_RELEASE_LATER", os.path.join(SOURCE, "build", "release-later"))
# The signed release, its certificates and its systems, as
# test_apt.Repository makes them, for the tests that come after it.
SIGNED = os.environ.get("TWOFIRES_RELEASE_SIGNED", os.path.join(SOURCE, "build", "release-signed"))
# The release under test, as the test command's ./release.sh made it.
RELEASE = os.environ.get("TWOFIRES_RELEASE",
                         os.path.join(SOURCE, "build-release", f"twofires-{VERSION}"))
HERE = os.path.dirname(os.path.abspath(__file__))
# The longest that a release, a clone or a fetch may take.
LIMIT = 600


# The release's folder on nginx, for as long as a block runs: its address.
served = nginx_host.served


def url_of(url, name):
    return url + urllib.parse.quote(name)


def fetch(url, name, into):
    """Downloads the file `name` of the release at `url` into the folder
    `into`, at the same path; returns that path."""
    with urllib.request.urlopen(url_of(url, name), timeout=LIMIT) as response:
        if response.status != 200:
            raise AssertionError(f"{name}: status {response.status}")
        data = response.read()
    path = os.path.join(into, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def sums(url):
    """SHA256SUMS of the release at `url`: {path: SHA-256}."""
    with urllib.request.urlopen(url + "SHA256SUMS", timeout=LIMIT) as response:
        text = response.read().decode()
    listed = {}
    for line in text.splitlines():
        m = re.fullmatch(r"([0-9a-f]{64})  (\S.*)", line)
        if not m:
            raise AssertionError(f"a line of SHA256SUMS that is no checksum: {line!r}")
        listed[m.group(2)] = m.group(1)
    return listed


def fetch_all(url, into):
    """Every file that SHA256SUMS names, and SHA256SUMS, downloaded."""
    listed = sums(url)
    for name in [*listed, "SHA256SUMS"]:
        fetch(url, name, into)
    return listed


def sha256sum_check(folder):
    return subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True,
                          text=True, timeout=LIMIT)


def flip_a_byte(path):
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 1]))


def gpg_home(test, home):
    """A new gpg folder `home`, whose agent (started by the first use of a
    secret key) is stopped when the test ends: the folder may outlive the
    test, and its agent would with it."""
    os.makedirs(home, mode=0o700)
    test.addCleanup(subprocess.run, ["gpgconf", "--homedir", home, "--kill", "all"],
                    capture_output=True, timeout=LIMIT)
    return home


def make_key(test, home, name):
    """A signing key of the test's own in a new gpg folder `home`: its
    fingerprint."""
    gpg = ["gpg", "--batch", "--quiet", "--homedir", gpg_home(test, home)]
    subprocess.run([*gpg, "--passphrase", "", "--quick-gen-key",
                    f"{name} <release-test@twofires.invalid>", "ed25519", "sign", "never"],
                   capture_output=True, check=True, timeout=LIMIT)
    listing = subprocess.run([*gpg, "--with-colons", "--list-secret-keys"], capture_output=True,
                             text=True, check=True, timeout=LIMIT).stdout
    return re.search(r"^fpr:+([0-9A-F]{40}):", listing, re.M).group(1)


def clone_at(into):
    """A clone of the source's commit (its HEAD) at `into`."""
    subprocess.run(["git", "clone", "--quiet", SOURCE, into], check=True, timeout=LIMIT)


def release_in(test, top, *args, env=None):
    """Runs ./release.sh in the checkout `top`, taking the source's builds
    where they are of its commit; returns the folder it made and what it
    said on stderr."""
    env = dict(env or os.environ, TWOFIRES_RELEASE_REUSE=SOURCE)
    result = subprocess.run([os.path.join(top, "release.sh"), *args], cwd=top, env=env,
                            capture_output=True, text=True, timeout=LIMIT)
    test.assertEqual(result.returncode, 0, result.stderr[-3000:])
    return os.path.join(top, result.stdout.strip().splitlines()[-1]), result.stderr


class Checksums(unittest.TestCase):
    def test_every_file_passes_sha256sum_and_one_changed_byte_fails(self):
        with served(RELEASE) as url, tempfile.TemporaryDirectory() as tmp:
            listed = fetch_all(url, tmp)
            result = sha256sum_check(tmp)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout.count(": OK\n"), len(listed))
            # Every file of the folder, and only those, is named.
            here = sorted(os.path.relpath(os.path.join(d, f), RELEASE)
                          for d, _, files in os.walk(RELEASE) for f in files)
            self.assertEqual(sorted([*listed, "SHA256SUMS"]), here)
            figure(f"release {VERSION}: {len(listed)} files, {sum(os.path.getsize(os.path.join(tmp, n)) for n in listed)} "
                   "bytes, sha256sum -c passes")
            last = list(DEBIAN_RELEASES)[-1]
            changed = f"twofires-{VERSION}-debian{DEBIAN_RELEASES[last]}-{packaged(last)[-1]}.deb"
            flip_a_byte(os.path.join(tmp, changed))
            result = sha256sum_check(tmp)
            self.assertEqual(result.returncode, 1)
            self.assertEqual([line for line in result.stdout.splitlines() if not line.endswith(": OK")],
                             [f"{changed}: FAILED"])

    def test_the_upstream_tarball_is_the_commits_and_the_source_package_unpacks(self):
        with served(RELEASE) as url, tempfile.TemporaryDirectory() as tmp:
            listed = fetch_all(url, tmp)
            upstream = f"twofires-{VERSION}.tar.gz"
            self.assertEqual(listed[upstream], listed[f"twofires_{VERSION}.orig.tar.gz"])
            made = subprocess.run([os.path.join(SOURCE, "scripts", "tarball.sh"),
                                   os.path.join(tmp, "made")], capture_output=True, text=True,
                                  check=True, timeout=LIMIT).stdout.strip()
            with open(made, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), listed[upstream])
            # dpkg-source checks each file against the .dsc's checksums.
            dsc = [n for n in listed if n.endswith(".dsc")]
            self.assertEqual(len(dsc), 1, listed)
            result = subprocess.run(["dpkg-source", "-x", dsc[0], "unpacked"], cwd=tmp,
                                    capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.isfile(os.path.join(tmp, "unpacked", "debian", "control")))

    def test_each_package_is_for_the_architecture_that_its_name_says(self):
        with served(RELEASE) as url, tempfile.TemporaryDirectory() as tmp:
            listed = sums(url)
            debs = sorted(n for n in listed if n.endswith(".deb"))
            self.assertEqual(debs, sorted(f"twofires-{VERSION}-debian{n}-{arch}.deb"
                                          for release, n in DEBIAN_RELEASES.items()
                                          for arch in packaged(release)))
            for name in debs:
                deb = fetch(url, name, tmp)
                self.assertEqual(debian_checks.field(deb, "Package"), "twofires")
                self.assertEqual(debian_checks.field(deb, "Architecture"), name[:-4].rsplit("-", 1)[1])
                self.assertEqual(debian_checks.field(deb, "Version"), f"{VERSION}-1")


# What nginx, as a host of a release is told to set it up, sends for each
# kind of the release's files: its type, and whether a browser or apt must
# ask for it again on each visit ("no-cache") or may keep it (a file that
# carries its version in its name).
KEEP = "public, max-age=31536000, immutable"
HOSTED = [  # a file of the folder (VERSION for the release's), its type, its caching
    ("", "text/html; charset=utf-8", "no-cache"),
    ("index.html", "text/html; charset=utf-8", "no-cache"),
    ("icon.png", "image/png", "no-cache"),
    ("SHA256SUMS", "text/plain; charset=utf-8", "no-cache"),
    ("play/", "text/html; charset=utf-8", "no-cache"),
    ("play/sw.js", "text/javascript; charset=utf-8", "no-cache"),
    ("play/manifest.webmanifest", "application/manifest+json; charset=utf-8", "no-cache"),
    ("twofires-VERSION.html", "text/html; charset=utf-8", KEEP),
    ("twofires-VERSION.tar.gz", "application/gzip", KEEP),
    ("twofires-VERSION-win64.zip", "application/zip", KEEP),
    ("twofires-VERSION-win64-setup.exe", "application/vnd.microsoft.portable-executable", KEEP),
    ("twofires-VERSION-debianN-ARCH.deb", "application/vnd.debian.binary-package", KEEP),
    ("twofires_VERSION-1.dsc", "text/plain; charset=utf-8", KEEP),
    ("twofires_VERSION-1.debian.tar.xz", "application/x-xz", KEEP),
]
# And of a signed release's apt repository.
HOSTED_APT = [
    ("apt/twofires-archive-keyring.pgp", "application/pgp-keys", "no-cache"),
    ("apt/twofires-debianN.sources", "text/plain; charset=utf-8", "no-cache"),
    ("apt/twofires.pref", "text/plain; charset=utf-8", "no-cache"),
    ("apt/dists/RELEASE/InRelease", "text/plain; charset=utf-8", "no-cache"),
    ("apt/dists/RELEASE/Release", "text/plain; charset=utf-8", "no-cache"),
    ("apt/dists/RELEASE/Release.gpg", "application/pgp-signature", "no-cache"),
    ("apt/dists/RELEASE/main/binary-ARCH/Packages", "text/plain; charset=utf-8", "no-cache"),
    ("apt/dists/RELEASE/main/binary-ARCH/Packages.xz", "application/x-xz", "no-cache"),
    ("apt/pool/RELEASE/main/t/twofires/twofires_VERSION-1_ARCH.deb",
     "application/vnd.debian.binary-package", KEEP),
]


def check_headers(test, url, hosted):
    """Each file of `hosted` as `url` serves it: 200, its type and caching;
    and the apt repository's folders, which have no page of their own, are
    not listed (403), or are not there (404)."""
    release = list(DEBIAN_RELEASES)[-1]
    arch = packaged(release)[0]
    sent = {}
    for name, kind, caching in hosted:
        path = (name.replace("VERSION", VERSION).replace("debianN", f"debian{DEBIAN_RELEASES[release]}")
                .replace("RELEASE", release).replace("ARCH", arch))
        with test.subTest(file=path), urllib.request.urlopen(url_of(url, path), timeout=LIMIT) as r:
            sent[name] = (r.headers["Content-Type"], r.headers["Cache-Control"])
            test.assertEqual(sent[name], (kind, caching))
    figure(f"nginx: {len(sent)} kinds of file, each with its type and caching; "
           f"{sent[hosted[0][0]]} for the page, {sent[hosted[-1][0]]} for {hosted[-1][0]}")
    for folder in ("apt/", "apt/dists/", "apt/pool/"):
        try:
            with urllib.request.urlopen(url + folder, timeout=LIMIT) as r:
                body = r.read().decode(errors="replace")
                test.fail(f"{folder}: status {r.status}: {body[:200]}")
        except urllib.error.HTTPError as e:
            test.assertIn(e.code, (403, 404), folder)
            test.assertNotIn("Index of", e.read().decode(errors="replace"))


class Host(unittest.TestCase):
    def test_nginx_sends_each_files_type_and_caching_and_lists_no_folder(self):
        with served(RELEASE) as url:
            check_headers(self, url, HOSTED)


class Signed(unittest.TestCase):
    """A release signed with a key that the test makes: the signature
    verifies with that key alone, and a file changed after the signing
    fails the check."""

    def test_the_signature_verifies_and_a_changed_file_or_checksum_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            maker, user = os.path.join(tmp, "maker"), gpg_home(self, os.path.join(tmp, "user"))
            fingerprint = make_key(self, maker, "twofires release test")
            gpg = ["gpg", "--batch", "--quiet"]
            public = subprocess.run([*gpg, "--homedir", maker, "--armor", "--export", fingerprint],
                                    capture_output=True, check=True, timeout=LIMIT).stdout
            subprocess.run([*gpg, "--homedir", user, "--import"], input=public, check=True,
                           capture_output=True, timeout=LIMIT)

            top = os.path.join(tmp, "clone")
            clone_at(top)
            release, said = release_in(self, top, "--key", fingerprint,
                                       env=dict(os.environ, GNUPGHOME=maker))
            self.assertNotIn("the release is unsigned", said)
            with served(release) as url:
                got = os.path.join(tmp, "got")
                fetch_all(url, got)
                fetch(url, "SHA256SUMS.asc", got)
                with urllib.request.urlopen(url, timeout=LIMIT) as response:
                    page = response.read().decode()
            self.assertIn(fingerprint, page)
            self.assertIn('href="SHA256SUMS.asc"', page)

            def verify():
                return subprocess.run(["gpg", "--batch", "--homedir", user, "--status-fd", "1",
                                       "--verify", "SHA256SUMS.asc", "SHA256SUMS"], cwd=got,
                                      capture_output=True, text=True, timeout=LIMIT)
            result = verify()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertRegex(result.stdout, rf"VALIDSIG {fingerprint} ")
            self.assertEqual(sha256sum_check(got).returncode, 0)

            flip_a_byte(os.path.join(got, f"twofires-{VERSION}-win64-setup.exe"))
            self.assertEqual(verify().returncode, 0, "the signature is of the checksums alone")
            self.assertEqual(sha256sum_check(got).returncode, 1, "a changed file passed the check")

            # Checksums made to match the changed file fail the signature.
            with open(os.path.join(got, f"twofires-{VERSION}-win64-setup.exe"), "rb") as f:
                changed = hashlib.sha256(f.read()).hexdigest()
            with open(os.path.join(got, "SHA256SUMS")) as f:
                lines = f.read().splitlines(keepends=True)
            with open(os.path.join(got, "SHA256SUMS"), "w") as f:
                f.writelines(f"{changed}  {line[66:]}" if line.endswith("-win64-setup.exe\n")
                             else line for line in lines)
            self.assertEqual(sha256sum_check(got).returncode, 0)
            result = verify()
            self.assertNotEqual(result.returncode, 0, "changed checksums passed the signature")
            self.assertIn("BADSIG", result.stdout)
            figure("release signed with a key made by the test: gpg --verify status 0; "
                   f"a changed file fails sha256sum -c; changed checksums, gpg status {result.returncode}")


class Reproducible(unittest.TestCase):
    def test_two_clones_at_paths_of_different_lengths_make_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            tops = [os.path.join(tmp, "a"), os.path.join(tmp, "a-much-longer-name", "of", "a", "place")]
            made = []
            for top in tops:
                clone_at(top)
                release, said = release_in(self, top)
                self.assertIn("the release is unsigned", said)
                self.assertIn("the Windows files are unsigned", said)
                # No repository is offered unsigned, and this says why.
                self.assertIn("no apt repository: one is offered signed alone", said)
                self.assertFalse(os.path.exists(os.path.join(release, "SHA256SUMS.asc")))
                self.assertFalse(os.path.exists(os.path.join(release, "apt")))
                made.append(release)

            def tree(folder):
                files = {}
                for d, _, names in os.walk(folder):
                    for n in names:
                        with open(os.path.join(d, n), "rb") as f:
                            files[os.path.relpath(os.path.join(d, n), folder)] = f.read()
                return files
            first, second = tree(made[0]), tree(made[1])
            self.assertEqual(first["SHA256SUMS"], second["SHA256SUMS"])
            self.assertEqual(sorted(first), sorted(second))
            self.assertEqual([n for n in first if first[n] != second[n]], [])
            # And the release under test is those bytes too.
            with served(RELEASE) as url, urllib.request.urlopen(url + "SHA256SUMS",
                                                               timeout=LIMIT) as response:
                self.assertEqual(response.read(), first["SHA256SUMS"])
            figure(f"release made in two clones: the same {len(first)} files, SHA256SUMS "
                   f"{hashlib.sha256(first['SHA256SUMS']).hexdigest()[:16]}")


def release_fails(test, top, *args, env=None):
    """Runs ./release.sh in `top`, which must stop with status 1 and one
    line of why before it writes any folder of the release; returns the
    line."""
    env = dict(env or os.environ, TWOFIRES_RELEASE_REUSE=SOURCE)
    result = subprocess.run([os.path.join(top, "release.sh"), *args], cwd=top, env=env,
                            capture_output=True, text=True, timeout=LIMIT)
    lines = [line for line in result.stderr.splitlines()
             if not line.startswith("release.sh: the release is of commit")]
    test.assertEqual(result.returncode, 1, result.stderr)
    test.assertEqual(len(lines), 1, result.stderr)
    left = glob.glob(os.path.join(top, "build-release", "twofires-*"))
    test.assertEqual(left, [], "release.sh left a folder")
    return lines[0]


class Faults(unittest.TestCase):
    """What signs the release, not there, expired, or unable to sign, stops
    ./release.sh before it writes anything, with a line that says which and
    why; and a failure once it has begun to write the folder leaves no
    folder of it."""

    def test_a_key_or_certificate_that_cannot_sign_stops_it_with_the_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            home = gpg_home(self, os.path.join(tmp, "gnupg"))
            gpg = ["gpg", "--batch", "--quiet", "--homedir", home]

            def key(name, *args):
                subprocess.run([*gpg, *args, "--quick-gen-key", f"{name} <{name}@twofires.invalid>",
                                "ed25519", "sign", "seconds=2" if name == "expired" else "never"],
                               capture_output=True, check=True, timeout=LIMIT)
            key("expired", "--passphrase", "")
            key("locked", "--pinentry-mode", "loopback", "--passphrase", "a passphrase")
            time.sleep(3)  # the key of two seconds is expired now

            certs = os.path.join(tmp, "certs")
            os.makedirs(certs)

            def certificate(name, *extra, when=None):
                command = ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                           os.path.join(certs, f"{name}.key"), "-out",
                           os.path.join(certs, f"{name}.pem"), "-days", "1", "-subj",
                           f"/CN={name}", *extra]
                if when:
                    command = ["faketime", when, *command]
                subprocess.run(command, capture_output=True, check=True, timeout=LIMIT)
                return os.path.join(certs, f"{name}.pem"), os.path.join(certs, f"{name}.key")
            good = certificate("good", "-addext", "extendedKeyUsage=codeSigning")
            expired = certificate("expired", "-addext", "extendedKeyUsage=codeSigning",
                                  when="2026-01-01 00:00:00")
            web = certificate("web", "-addext", "extendedKeyUsage=serverAuth")

            top = os.path.join(tmp, "clone")
            clone_at(top)
            env = dict(os.environ, GNUPGHOME=home)
            cases = [  # the arguments, what the line says
                (["--key", "nobody"], "gpg has no secret key 'nobody'"),
                (["--key", "expired"], "the key 'expired' .* expired on"),
                (["--key", "locked"], "gpg cannot sign with the key 'locked'"),
                (["--authenticode", os.path.join(certs, "none.pem"), good[1]],
                 "no code-signing certificate '.*none.pem' to read"),
                (["--authenticode", *expired], "the certificate '.*expired.pem' expired on"),
                (["--authenticode", *web], "the certificate '.*web.pem' is not for code signing"),
                (["--authenticode", good[0], web[1]], "the key '.*web.key' is not the certificate's"),
            ]
            for args, says in cases:
                with self.subTest(args=" ".join(os.path.basename(a) for a in args)):
                    line = release_fails(self, top, *args, env=env)
                    figure(f"release.sh {' '.join(os.path.basename(a) for a in args)}: {line}")
                    self.assertRegex(line, says)

    def test_a_failure_while_it_writes_the_folder_leaves_none(self):
        with tempfile.TemporaryDirectory() as tmp:
            top = os.path.join(tmp, "clone")
            clone_at(top)
            earlier, _ = release_in(self, top)
            with open(os.path.join(earlier, "SHA256SUMS"), "rb") as f:
                sums = f.read()
            # The download page's writer fails, once the folder has its files.
            bin_dir = os.path.join(tmp, "bin")
            os.makedirs(bin_dir)
            with open(os.path.join(bin_dir, "node"), "w") as f:
                f.write("#!/bin/sh\necho 'node: no page today' >&2\nexit 1\n")
            os.chmod(os.path.join(bin_dir, "node"), 0o755)
            result = subprocess.run([os.path.join(top, "release.sh")], cwd=top, timeout=LIMIT,
                                    env=dict(os.environ, TWOFIRES_RELEASE_REUSE=SOURCE,
                                             PATH=f"{bin_dir}:{os.environ['PATH']}"),
                                    capture_output=True, text=True)
            figure(f"release.sh with its page's writer failing: status {result.returncode}, "
                   f"{result.stderr.strip().splitlines()[-1]}")
            self.assertNotEqual(result.returncode, 0)
            self.assertFalse(os.path.exists(earlier + ".new"), "a half-made folder is left")
            with open(os.path.join(earlier, "SHA256SUMS"), "rb") as f:
                self.assertEqual(f.read(), sums, "the earlier release was changed")


def check_download_page_markup(test, url, what):
    """The download page that `url` serves, as the Nu Html Checker finds
    it: no message but those of its policy that it cannot check."""
    from test_web_package import HTML_CHECKER
    with tempfile.TemporaryDirectory() as tmp:
        page = fetch(url, "index.html", tmp)
        result = subprocess.run(["java", "-jar", HTML_CHECKER, "--format", "json", page],
                                capture_output=True, text=True, timeout=LIMIT)
    messages = json.loads(result.stderr)["messages"]
    # The checker checks the policy from a file: address, which no 'self'
    # matches, and knows no hash of an inline style: what it says of these,
    # the browsers' tests show untrue.
    unknown = [m for m in messages if m.get("subType") == "warning" and (
        m["message"].startswith("Inline style violates Content Security Policy") or
        m["message"].startswith("Resource violates Content Security Policy (meta tag): "
                                "image \u201cscreenshot.png\u201d"))]
    figure(f"Nu Html Checker on {what}: {len(messages)} messages, "
           f"{len(unknown)} of them of the policy that it cannot check from a file")
    test.assertEqual([m for m in messages if m not in unknown], [])


class DownloadPageMarkup(unittest.TestCase):
    def test_the_checker_finds_no_error(self):
        with served(RELEASE) as url:
            check_download_page_markup(self, url, "the download page")


class Debian(unittest.TestCase):
    """A clean system of each Debian release (the debian label's testbeds)
    fetches its package from the served address and installs it with apt,
    which takes what it needs from Debian's archive; then the package's own
    tests (the window tests, on the installed program) run there, from the
    source package fetched from the same place."""

    def check(self, release):
        number = DEBIAN_RELEASES[release]
        deb = f"twofires-{VERSION}-debian{number}-{NATIVE}.deb"
        with served(RELEASE) as url, tempfile.TemporaryDirectory() as tmp:
            listed = sums(url)
            for name in listed:
                if name.startswith("twofires_"):
                    fetch(url, name, tmp)
            dsc = glob.glob(os.path.join(tmp, "*.dsc"))
            install = (f"/usr/lib/apt/apt-helper download-file {url_of(url, deb)} /root/{deb} "
                       f"SHA256:{listed[deb]} && DEBIAN_FRONTEND=noninteractive "
                       f"apt-get install -y /root/{deb}")
            output = os.path.join(tmp, "output")
            result = subprocess.run(
                ["autopkgtest", "--apt-upgrade", "--setup-commands", install,
                 "--no-built-binaries", f"--output-dir={output}", *dsc, "--",
                 "unshare", "--release", release, "--arch", NATIVE,
                 "--tarball", debian_checks.testbed(os.environ["TWOFIRES_DEBIAN_BUILD"], release)],
                capture_output=True, text=True, timeout=2 * LIMIT)
            pictures = os.path.join(output, "artifacts", "pictures")
            if os.path.isdir(pictures):
                shutil.copytree(pictures, os.path.join(config.EVIDENCE, f"release-{release}"),
                                dirs_exist_ok=True)
            out = result.stdout + result.stderr
            self.assertEqual(result.returncode, 0, out[-5000:])
            self.assertRegex(out, rf"Unpacking twofires \({re.escape(VERSION)}-1\)")
            self.assertRegex(out, r"(?m)^window +PASS")
            ran = re.search(r"^Ran (\d+) tests? in [\d.]+s", out, re.M)
            figure(f"release, Debian {number}: {deb} fetched and installed by apt; "
                   f"the window tests: {ran and ran.group(0)}")
            self.assertGreaterEqual(int(ran.group(1)), 10)

    def test_every_release(self):
        for release in DEBIAN_RELEASES:
            with self.subTest(release=release):
                self.check(release)


def run_tests(test, what, modules, env):
    """Runs the system tests `modules` in a Python of their own, with
    `env`; passes when they all pass."""
    t0 = time.monotonic()
    result = subprocess.run([sys.executable, "-m", "unittest", *modules], cwd=HERE, env=env,
                            capture_output=True, text=True, timeout=LIMIT)
    ran = re.search(r"^Ran (\d+) tests? in [\d.]+s", result.stderr, re.M)
    figure(f"release, {what}: {ran and ran.group(0)} ({time.monotonic() - t0:.0f} s), "
           f"status {result.returncode}")
    test.assertEqual(result.returncode, 0, result.stderr[-5000:])
    test.assertIsNotNone(ran)


# The ARM architecture whose packages run under qemu: the one that the
# table's ARM platform emulates. Where its packages, fetched, are unpacked
# with what they need, one system a Debian release (ArmRoots), for the
# window tests under qemu (Arm).
ARM = PLATFORMS["arm"]["emulates"]["architecture"]
ARM_ROOTS = os.environ.get("TWOFIRES_RELEASE_ARM_ROOTS",
                           os.path.join(tempfile.gettempdir(), f"twofires-release-{ARM}"))


class ArmRoots(unittest.TestCase):
    def test_each_arm_package_fetched_unpacks_with_what_it_depends_on(self):
        shutil.rmtree(ARM_ROOTS, ignore_errors=True)
        os.makedirs(ARM_ROOTS)
        with served(RELEASE) as url:
            for release, number in DEBIAN_RELEASES.items():
                with self.subTest(release=release):
                    deb = fetch(url, f"twofires-{VERSION}-debian{number}-{ARM}.deb", ARM_ROOTS)
                    debian_checks.foreign_root(release, deb, os.path.join(ARM_ROOTS, release),
                                        ["libfaketime"])
                    self.assertTrue(os.path.isfile(os.path.join(ARM_ROOTS, release,
                                                                "usr/games/twofires")))


class Arm(unittest.TestCase):
    def test_each_arm_package_fetched_passes_the_window_tests_under_qemu(self):
        for release, number in DEBIAN_RELEASES.items():
            with self.subTest(release=release):
                root = os.path.join(ARM_ROOTS, release)
                env = dict(os.environ, TWOFIRES=os.path.join(root, "usr/games/twofires"),
                           TWOFIRES_EMULATOR=f"{SOURCE}/platforms/arm/emulate {ARM} {root}")
                run_tests(self, f"Debian {number} {ARM} under qemu",
                          ["test_program", "test_window", "test_arm.EmulatedPace"], env)


# The Windows tests that test the program itself, with its resources; the
# others test the build's zip and installer, and the library's start-ups.
WINDOWS_TESTS = [
    "test_windows.Resources.test_the_icon_is_named_for_the_library_and_has_every_size",
    "test_windows.Resources.test_version_information_gives_the_project_version_and_licence",
    "test_windows.Resources.test_the_manifest_runs_it_as_invoker_unaware_of_scale",
    "test_windows.Resources.test_no_link_time_and_only_the_dlls_windows_has",
    "test_windows.WindowAndColours", "test_windows.Repeatable", "test_windows.Keys",
    "test_windows.Ending", "test_windows.Pace",
]


class Windows(unittest.TestCase):
    """The installer and the zip, fetched: the installed program passes the
    Windows tests of the program itself, and the zip holds the same
    program, which starts and ends on Esc under Wine from the zip's
    folder."""

    def test_the_installer_and_the_zip_give_a_program_that_passes_the_windows_tests(self):
        import wine
        from test_windows import uninstall, user_folder
        with served(RELEASE) as url, tempfile.TemporaryDirectory() as tmp:
            setup = fetch(url, f"twofires-{VERSION}-win64-setup.exe", tmp)
            packed = fetch(url, f"twofires-{VERSION}-win64.zip", tmp)
            with wine.WineDesktop() as x:
                result = wine.wine_run([setup, "/S"], x.display, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            programs = user_folder("AppData", "Local", "Programs")
            self.assertIsNotNone(programs, "nothing installed under AppData\\Local\\Programs")
            folder = os.path.join(programs, "twofires")
            installed = os.path.join(folder, "twofires.exe")
            try:
                run_tests(self, "the installed program under Wine", WINDOWS_TESTS,
                          dict(os.environ, TWOFIRES_EXE=installed))
                with zipfile.ZipFile(packed) as z:
                    z.extractall(tmp)
                unpacked = os.path.join(tmp, f"twofires-{VERSION}-win64", "twofires.exe")
                with open(unpacked, "rb") as a, open(installed, "rb") as b:
                    self.assertTrue(a.read() == b.read(),
                                    "the zip's program is not the one that the installer installs")
                run_tests(self, "the zip's program under Wine", ["test_windows.Ending"],
                          dict(os.environ, TWOFIRES_EXE=unpacked))
            finally:
                with wine.WineDesktop() as x:
                    uninstall(x, folder)
            self.assertFalse(os.path.exists(folder), "the uninstaller left the program's folder")


def installed_programs(x):
    """The entries of the prefix's list of installed programs that name Two
    Fires: {key: its values}."""
    import wine
    from test_windows import reg_values
    root = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
    listed = wine.wine_run(["reg", "query", root], x.display).stdout.decode(errors="replace")
    entries = {}
    for key in re.findall(r"^(HKEY_CURRENT_USER\\.*\\Uninstall\\.+?)\s*$", listed, re.M):
        values = reg_values(x, key.replace("HKEY_CURRENT_USER", "HKCU"))
        if values and values.get("DisplayName") == "Two Fires":
            entries[key.rsplit("\\", 1)[1]] = values
    return entries


class WindowsUpgrade(unittest.TestCase):
    """The release's installer, then a later release's (later_release.py)
    over it: one entry in the list of installed programs, of the later
    version, the later program and Start-menu entry, and no file of the
    earlier release's that the later has not. The release's installer run
    over the later one says which is installed, installs nothing, and ends
    with status 2. The uninstaller then leaves nothing."""

    def test_a_later_installer_upgrades_in_place_and_an_earlier_one_leaves_the_later(self):
        import wine
        from test_windows import uninstall, user_folder
        later = later_release.next_version()
        later_setup, later_zip = later_release.windows_files(LATER, later)
        with served(RELEASE) as url, tempfile.TemporaryDirectory() as tmp:
            setup = fetch(url, f"twofires-{VERSION}-win64-setup.exe", tmp)
            with wine.WineDesktop() as x:
                result = wine.wine_run([setup, "/S"], x.display, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                folder = os.path.join(user_folder("AppData", "Local", "Programs"), "twofires")
                menu = user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                   "Programs")
                shortcut = os.path.join(menu, "Two Fires.lnk")
                try:
                    before = sorted(os.listdir(folder))
                    self.assertIn("README.txt", before)
                    result = wine.wine_run([later_setup, "/S"], x.display, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    entries = installed_programs(x)
                    after = sorted(os.listdir(folder))
                    figure(f"Windows: {VERSION} then {later} installed: {len(entries)} entry "
                           f"{[e['DisplayVersion'] for e in entries.values()]}; files {before} "
                           f"then {after}")
                    self.assertEqual(list(entries), ["twofires"])
                    self.assertEqual(entries["twofires"]["DisplayVersion"], later)
                    with zipfile.ZipFile(later_zip) as z:
                        top = f"twofires-{later}-win64/"
                        shipped = sorted(n[len(top):] for n in z.namelist() if n != top)
                        program = z.read(top + "twofires.exe")
                    self.assertEqual(after, sorted([*shipped, "uninstall.exe"]))
                    self.assertNotIn("README.txt", after, "the earlier release's readme is left")
                    with open(os.path.join(folder, "twofires.exe"), "rb") as f:
                        self.assertTrue(f.read() == program, "the program is not the later one")
                    self.assertTrue(os.path.isfile(shortcut), "no Start-menu entry")

                    # The earlier installer over the later release.
                    result = wine.wine_run([setup, "/S"], x.display, timeout=60)
                    figure(f"Windows: {VERSION}'s installer over {later}: status {result.returncode}")
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(sorted(os.listdir(folder)), after)
                    with open(os.path.join(folder, "twofires.exe"), "rb") as f:
                        self.assertTrue(f.read() == program, "the later program was replaced")
                    self.assertEqual(installed_programs(x)["twofires"]["DisplayVersion"], later)
                finally:
                    uninstall(x, folder)
                self.assertFalse(os.path.exists(folder), "the uninstaller left the program's folder")
                self.assertFalse(os.path.exists(shortcut), "the uninstaller left the Start-menu entry")
                self.assertEqual(installed_programs(x), {}, "the uninstaller left its entry")


def verify(path, authority):
    """osslsigncode's verdict on the Authenticode signature of `path`
    against the certificate authority `authority`: its status and output."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", authority, "-in", path],
                            capture_output=True, text=True, timeout=LIMIT)
    return result.returncode, result.stdout + result.stderr


class Authenticode(unittest.TestCase):
    """The signed release's Windows files: the installer, the program in
    the zip, and the program and uninstaller that the installer installs
    under Wine each verify against the test's own certificate authority,
    and fail once a byte of them is changed."""

    def test_the_windows_files_verify_and_one_changed_byte_fails(self):
        import wine
        from test_windows import uninstall, user_folder
        authority = os.path.join(SIGNED, "authenticode", "ca.pem")
        release = os.path.join(SIGNED, "release")
        self.assertTrue(os.path.isfile(authority), f"no signed release in {SIGNED} (test_apt)")
        with tempfile.TemporaryDirectory() as tmp:
            setup = os.path.join(release, f"twofires-{VERSION}-win64-setup.exe")
            with zipfile.ZipFile(os.path.join(release, f"twofires-{VERSION}-win64.zip")) as z:
                z.extractall(tmp)
            files = {"the installer": setup,
                     "the zip's program": os.path.join(tmp, f"twofires-{VERSION}-win64",
                                                       "twofires.exe")}
            with wine.WineDesktop() as x:
                result = wine.wine_run([setup, "/S"], x.display, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                folder = os.path.join(user_folder("AppData", "Local", "Programs"), "twofires")
                try:
                    for name in ("twofires.exe", "uninstall.exe"):
                        shutil.copy(os.path.join(folder, name), os.path.join(tmp, name))
                        files[f"the installed {name}"] = os.path.join(tmp, name)
                finally:
                    uninstall(x, folder)
            for what, path in files.items():
                with self.subTest(file=what):
                    status, said = verify(path, authority)
                    signer = re.search(r"Subject: (.*signer.*)", said)
                    figure(f"Authenticode, {what}: osslsigncode verify status {status}, signer "
                           f"{signer and signer.group(1)}")
                    self.assertEqual(status, 0, said)
                    self.assertIn("Signature verification: ok", said)
                    # The copy goes in the test's own folder, not beside
                    # the installer in the signed release that others read.
                    changed = os.path.join(tmp, os.path.basename(path) + ".changed")
                    shutil.copy(path, changed)
                    flip_a_byte(changed)
                    status, said = verify(changed, authority)
                    self.assertNotEqual(status, 0, f"a changed byte verified: {said}")


if __name__ == "__main__":
    unittest.main()
