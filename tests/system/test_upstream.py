"""The upstream releases that Debian packages: the version that a commit
builds as (scripts/version.sh), the upstream tarball made from the commit
alone (scripts/tarball.sh), and uscan finding a release with debian/watch,
with and without an OpenPGP signature on its tag. Each works on a clone of
the project with commits of the test's own."""
import hashlib
import io
import os
import re
import subprocess
import tarfile
import tempfile
import unittest

from config import SOURCE
from harness import figure

LIMIT = 120
# The release that the test's clones make, and a snapshot's date: its
# commit's time is 01:30 on 4 January at UTC+3, which is 3 January at UTC.
RELEASE = "9.9.0"
SNAPSHOT_TIME = "2027-01-04T01:30:00+0300"
SNAPSHOT_DAY = "20270103"


def sh(args, cwd=None, env=None, check=True):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True,
                            timeout=LIMIT)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(args)}: status {result.returncode}\n"
                             f"{result.stdout}{result.stderr}")
    return result


def git(repo, *args, when=None, **extra):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@twofires.invalid",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@twofires.invalid", **extra)
    if when:
        env.update(GIT_AUTHOR_DATE=when, GIT_COMMITTER_DATE=when)
    return sh(["git", "-C", repo, *args], env=env).stdout.strip()


def version(repo, *args, check=True):
    return sh([os.path.join(repo, "scripts", "version.sh"), *args], check=check)


def release_clone(into):
    """A clone of the project's HEAD, without tags, with a release of the
    test's own on top (a new first line of CHANGELOG) and a commit after
    it. Returns the two commits."""
    git(SOURCE, "clone", "-q", "--no-tags", SOURCE, into)
    with open(os.path.join(into, "CHANGELOG"), encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(into, "CHANGELOG"), "w", encoding="utf-8") as f:
        f.write(f"twofires {RELEASE}, 2027-01-02\n\n  * A release of the tests' own.\n\n{text}")
    git(into, "commit", "-qam", "Release", when="2027-01-02T12:00:00+0000")
    released = git(into, "rev-parse", "HEAD")
    with open(os.path.join(into, "README.md"), "a", encoding="utf-8") as f:
        f.write("\nA change after the release.\n")
    git(into, "commit", "-qam", "After the release", when=SNAPSHOT_TIME)
    return released, git(into, "rev-parse", "HEAD")


def compare(a, op, b):
    return subprocess.run(["dpkg", "--compare-versions", a, op, b], timeout=LIMIT).returncode == 0


class OnAReleaseClone(unittest.TestCase):
    """Tests on one clone with a release of the test's own (release_clone),
    in a temporary folder of the class's."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.repo = os.path.join(cls.tmp.name, "repo")
        cls.released, cls.after = release_clone(cls.repo)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()


class Versions(OnAReleaseClone):

    def test_the_release_commit_is_the_release_and_a_later_one_a_snapshot_of_it(self):
        said = {c: version(self.repo, c).stdout.strip() for c in (self.released, self.after)}
        figure(f"versions: the release commit {said[self.released]}, the one after "
               f"{said[self.after]}")
        self.assertEqual(said[self.released], RELEASE)
        self.assertEqual(said[self.after], f"{RELEASE}+git{SNAPSHOT_DAY}.{self.after[:7]}")
        # Windows' four numbers: the commits since the release.
        self.assertEqual(version(self.repo, "--windows", self.released).stdout.strip(),
                         f"{RELEASE}.0")
        git(self.repo, "commit", "-q", "--allow-empty", "-m", "Another")
        self.assertEqual(version(self.repo, "--windows").stdout.strip(), f"{RELEASE}.2")
        git(self.repo, "reset", "-q", "--hard", self.after)

    def test_a_snapshot_sorts_after_its_release_and_before_the_next(self):
        snapshot = version(self.repo, self.after).stdout.strip()
        for earlier, later in ((RELEASE, snapshot), (snapshot, "9.9.1"), (snapshot, "9.10.0"),
                               (snapshot, "10.0.0"), (f"{RELEASE}-1", f"{snapshot}-1"),
                               (f"{snapshot}-1", "9.9.1-1"), (f"{snapshot}-1", "9.9.1~rc1-1")):
            with self.subTest(earlier=earlier, later=later):
                self.assertTrue(compare(earlier, "lt", later))

    def test_a_shallow_clone_gives_a_snapshot_its_version_and_says_when_it_cannot_tell(self):
        with tempfile.TemporaryDirectory() as d:
            said = {}
            for name, commit in (("snapshot", self.after), ("release", self.released)):
                shallow = os.path.join(d, name)
                git(d, "init", "-q", shallow)
                git(shallow, "fetch", "-q", "--depth=1", f"file://{self.repo}", commit)
                git(shallow, "checkout", "-q", "FETCH_HEAD")
                said[name] = version(shallow)
            self.assertEqual(said["snapshot"].stdout.strip(),
                             version(self.repo, self.after).stdout.strip())
            # The release's commit cannot be told from the oldest commit
            # of a shallow clone: taken for a snapshot, and said.
            self.assertIn("does not reach the commit of release", said["release"].stderr)
            self.assertTrue(said["release"].stdout.startswith(f"{RELEASE}+git"))

    def test_each_tag_of_this_checkout_is_on_the_commit_of_its_release(self):
        tags = git(SOURCE, "tag", "--list", "v*").split()
        if not tags:
            self.skipTest("this clone has no release tags")
        for tag in tags:
            with self.subTest(tag=tag):
                self.assertEqual(version(SOURCE, tag).stdout.strip(), tag[1:])


class SourcePackage(OnAReleaseClone):
    def test_a_snapshots_source_package_is_the_same_bytes_however_late_dch_starts(self):
        # A dch that starts 1.5 s late, as on a busy machine: the snapshot's
        # changelog entry still has its commit's time.
        slow = os.path.join(self.tmp.name, "slow")
        os.makedirs(slow, exist_ok=True)
        with open(os.path.join(slow, "dch"), "w") as f:
            f.write('#!/bin/sh\nsleep 1.5\nexec /usr/bin/dch "$@"\n')
        os.chmod(os.path.join(slow, "dch"), 0o755)
        # A snapshot's commit before now, as every commit is when it is
        # packaged: dpkg-source gives the files that dch writes now the
        # changelog's time.
        git(self.repo, "commit", "-q", "--allow-empty", "-m", "A snapshot",
            when="2026-12-01T12:00:00+0000")
        made = []
        for path in (os.environ["PATH"], f"{slow}:{os.environ['PATH']}"):
            result = sh([os.path.join(self.repo, "debian.sh"), "--source"], cwd=self.repo,
                        env=dict(os.environ, PATH=path))
            folder = os.path.dirname(os.path.join(self.repo, result.stdout.strip().splitlines()[-1]))
            files = {}
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    files[name] = hashlib.sha256(f.read()).hexdigest()
            made.append(files)
        figure(f"a snapshot's source package, made twice, dch 1.5 s late the second time: {made[1]}")
        self.assertEqual(made[0], made[1])


def members(tarball):
    with tarfile.open(tarball) as t:
        return {m.name: (t.extractfile(m).read() if m.isfile() else None) for m in t}


class Tarball(unittest.TestCase):
    def test_it_is_the_commit_alone_whatever_the_working_tree_holds(self):
        with tempfile.TemporaryDirectory() as d:
            repo = os.path.join(d, "repo")
            _, after = release_clone(repo)
            with open(os.path.join(repo, "stray.txt"), "w") as f:
                f.write("not committed\n")
            with open(os.path.join(repo, "README.md"), "a") as f:
                f.write("changed, not committed\n")
            tarball = sh([os.path.join(repo, "scripts", "tarball.sh"), os.path.join(d, "out")],
                         cwd=repo).stdout.strip()
            top = f"twofires-{RELEASE}+git{SNAPSHOT_DAY}.{after[:7]}/"
            self.assertEqual(os.path.basename(tarball), top[:-1] + ".tar.gz")
            got = members(tarball)
            committed = git(repo, "ls-tree", "-r", "--name-only", after).split("\n")
            files = sorted(n[len(top):] for n, data in got.items() if data is not None)
            figure(f"the upstream tarball of a snapshot: {len(files)} files, "
                   f"{os.path.getsize(tarball)} bytes")
            self.assertEqual(files, sorted(f for f in committed if not f.startswith("debian/")))
            self.assertEqual([n for n in got if not (n + "/").startswith(top)], [])
            self.assertEqual(got[top + "README.md"],
                             sh(["git", "-C", repo, "show", f"{after}:README.md"]).stdout.encode())

    def test_two_clones_in_two_places_with_their_own_settings_give_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as d:
            first = os.path.join(d, "a")
            released, _ = release_clone(first)
            second = os.path.join(d, "a-much-longer-path", "to", "the", "second-clone")
            git(d, "clone", "-q", "--no-tags", first, second)
            # Settings of git's that change what git archive writes.
            git(second, "config", "tar.umask", "0077")
            git(second, "config", "core.autocrlf", "true")
            made = [sh([os.path.join(repo, "scripts", "tarball.sh"), os.path.join(d, name),
                        released], cwd=repo).stdout.strip()
                    for repo, name in ((first, "out-a"), (second, "out-b"))]
            sums = []
            for path in made:
                with open(path, "rb") as f:
                    sums.append(hashlib.sha256(f.read()).hexdigest())
            figure(f"the upstream tarball of a release from two clones: sha256 {sums}")
            self.assertEqual(os.path.basename(made[0]), f"twofires-{RELEASE}.tar.gz")
            self.assertEqual(sums[0], sums[1], "the two clones' tarballs differ")


def watch_for(repo, pkg, pgpmode=None):
    """The project's debian/watch of the clone `repo`, in the package folder
    `pkg`, pointed at the clone, and with the given pgpmode."""
    os.makedirs(pkg)
    tar = subprocess.run(["git", "-C", repo, "archive", "--prefix=debian/", "HEAD:debian"],
                         capture_output=True, check=True, timeout=LIMIT).stdout
    tarfile.open(fileobj=io.BytesIO(tar)).extractall(pkg)
    path = os.path.join(pkg, "debian", "watch")
    with open(path) as f:
        text = f.read()
    url = re.search(r"^\s+(https://\S+)", text, re.M)
    assert url, f"no URL in debian/watch:\n{text}"
    text = text.replace(url.group(1), f"file://{repo}")
    if pgpmode:
        text = re.sub(r"pgpmode=\w+", f"pgpmode={pgpmode}", text)
    with open(path, "w") as f:
        f.write(text)
    return text


def uscan(pkg, out):
    os.makedirs(out, exist_ok=True)
    return sh(["uscan", "--no-conf", "--verbose", "--download-current-version",
               "--destdir", out], cwd=pkg, check=False)


class Uscan(OnAReleaseClone):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The packaging of the release: its changelog names the release.
        changelog = os.path.join(cls.repo, "debian", "changelog")
        sh(["dch", "--changelog", changelog, "--newversion", f"{RELEASE}-1",
            "--distribution", "unstable", "--force-distribution", "A release of the tests' own."],
           env=dict(os.environ, DEBFULLNAME="t", DEBEMAIL="t@twofires.invalid"))
        git(cls.repo, "commit", "-qam", "Package the release")
        cls.tarball = sh([os.path.join(cls.repo, "scripts", "tarball.sh"),
                          os.path.join(cls.tmp.name, "ours"), cls.released]).stdout.strip()

    def setUp(self):
        self.d = tempfile.mkdtemp(dir=self.tmp.name)
        self.gpg = os.path.join(self.d, "gnupg")
        os.makedirs(self.gpg, mode=0o700)

    def tearDown(self):
        sh(["gpgconf", "--homedir", self.gpg, "--kill", "all"], check=False)

    def tag(self, commit, signer=None):
        """Tags `commit` as the release, signed by `signer`'s key, or not."""
        signing = ["-c", f"user.signingkey={signer}"] if signer else []
        git(self.repo, *signing, "tag", "-f", *(["-s"] if signer else []), "-m",
            f"twofires {RELEASE}", f"v{RELEASE}", commit, GNUPGHOME=self.gpg)

    def key(self, name):
        """A new signing key of the test's own; returns its address."""
        sh(["gpg", "--batch", "--homedir", self.gpg, "--pinentry-mode", "loopback",
            "--passphrase", "", "--quick-gen-key", f"{name} <{name}@twofires.invalid>",
            "ed25519", "sign", "never"])
        return f"{name}@twofires.invalid"

    def test_it_finds_the_tagged_release_and_makes_the_same_tarball(self):
        self.tag(self.released)
        pkg = os.path.join(self.d, "pkg")
        watch_for(self.repo, pkg, "none")
        result = uscan(pkg, os.path.join(self.d, "out"))
        figure(f"uscan: status {result.returncode}; " + " | ".join(
            line.strip() for line in result.stdout.splitlines() + result.stderr.splitlines()
            if "Newest version" in line or "Successfully" in line))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        orig = os.path.join(self.d, "out", f"twofires_{RELEASE}.orig.tar.gz")
        with open(orig, "rb") as a, open(self.tarball, "rb") as b:
            self.assertEqual(a.read(), b.read(), "uscan's tarball is not the project's")

    def test_a_signed_tag_verifies_and_one_not_signed_by_the_key_does_not(self):
        maintainer = self.key("maintainer")
        pkg = os.path.join(self.d, "pkg")
        watch_for(self.repo, pkg, "gittag")
        exported = sh(["gpg", "--homedir", self.gpg, "--armor", "--export", maintainer]).stdout
        os.makedirs(os.path.join(pkg, "debian", "upstream"), exist_ok=True)
        with open(os.path.join(pkg, "debian", "upstream", "signing-key.asc"), "w") as f:
            f.write(exported)
        # A release changed after it was signed: a commit with a change,
        # tagged in its place by a key that is not the maintainer's.
        other = self.key("someone-else")
        cases = [("signed by the maintainer", self.released, maintainer, 0),
                 ("not signed", self.released, None, 1),
                 ("changed, signed by another key", self.after, other, 1)]
        for case, commit, signer, wanted in cases:
            with self.subTest(case=case):
                self.tag(commit, signer)
                result = uscan(pkg, os.path.join(self.d, f"out-{len(case)}"))
                said = [line for line in (result.stdout + result.stderr).splitlines()
                        if "signature" in line.lower() or "signed" in line.lower()]
                figure(f"uscan with pgpmode=gittag, a tag {case}: status {result.returncode}; "
                       f"{said[-1:] or ''}")
                if wanted == 0:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
