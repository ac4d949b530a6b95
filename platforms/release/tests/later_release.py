"""A release later than the commit's, made as a maintainer makes one, for
the upgrade tests: a clone of the source's commit with a release commit on
top, of the next minor version, which writes its version and date in
CHANGELOG, the Debian changelog, the metainfo and the man page (as
docs/hacking.md's "Making a release" says). It names the Windows readme
READ-ME.txt: a file of the earlier release's that the later one does not
have, which an upgrade must take away. Only what the upgrades need is
built: each Debian release's package for this machine's architecture
(./debian.sh), and the Windows zip and installer (./windows.sh), with the
source's own Debian chroots and Windows library, so that nothing is
fetched or built again.

  python3 later_release.py OUT   makes OUT/clone, and prints its version
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import time

from config import BUILD_LIMIT, DEBIAN_RELEASES, NATIVE, RELEASE, SOURCE


def next_version():
    """The next minor version after the release that the source's commit is
    of, or follows."""
    major, minor, _ = RELEASE.split(".")
    return f"{major}.{int(minor) + 1}.0"


def clone_of(out):
    return os.path.join(out, "clone")


def git(repo, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="twofires release test",
               GIT_AUTHOR_EMAIL="release-test@twofires.invalid",
               GIT_COMMITTER_NAME="twofires release test",
               GIT_COMMITTER_EMAIL="release-test@twofires.invalid")
    return subprocess.run(["git", "-C", repo, *args], env=env, capture_output=True, text=True,
                          check=True, timeout=BUILD_LIMIT).stdout.strip()


def edit(path, change):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    new = change(text)
    if new == text:
        raise AssertionError(f"{path}: the release's edit changed nothing")
    with open(path, "w", encoding="utf-8") as f:
        f.write(new)


def release_commit(clone, version):
    """Writes the release of `version`, dated today, in the clone's files
    and commits it."""
    day = time.strftime("%Y-%m-%d", time.gmtime())
    month = time.strftime("%B %Y", time.gmtime())
    edit(os.path.join(clone, "CHANGELOG"), lambda text: (
        f"twofires {version}, {day}\n\n  * A release of the release tests' own.\n\n{text}"))
    maintainer = subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(clone, "debian", "changelog"),
                                 "-S", "Maintainer"], capture_output=True, text=True, check=True,
                                timeout=BUILD_LIMIT).stdout.strip()
    name, email = re.fullmatch(r"(.*) <(.*)>", maintainer).groups()
    subprocess.run(["dch", "--newversion", f"{version}-1", "--distribution", "unstable",
                    "--force-distribution", "A release of the release tests' own."],
                   cwd=clone, env=dict(os.environ, DEBFULLNAME=name, DEBEMAIL=email, TZ="UTC"),
                   capture_output=True, check=True, timeout=BUILD_LIMIT)
    edit(os.path.join(clone, "data", "invalid.twofires.twofires.metainfo.xml"),
         lambda text: text.replace("<release ", f'<release version="{version}" date="{day}"/>\n    <release ', 1))
    edit(os.path.join(clone, "data", "twofires.6"),
         lambda text: re.sub(r'^\.TH TWOFIRES 6 "[^"]*" "twofires [^"]*"',
                             f'.TH TWOFIRES 6 "{month}" "twofires {version}"', text, count=1, flags=re.M))
    # The readme for Windows users under another name.
    windows = os.path.join(clone, "platforms", "windows")
    git(clone, "mv", "platforms/windows/README.txt.in", "platforms/windows/READ-ME.txt.in")
    for name in ("windows.cmake", "NSIS.template.in"):
        edit(os.path.join(windows, name), lambda text: text.replace("README.txt", "READ-ME.txt"))
    git(clone, "commit", "-qam", f"Release {version}")


def make(out):
    version = next_version()
    clone = clone_of(out)
    if os.path.isdir(out):
        subprocess.run(["chmod", "-R", "u+w", out], timeout=BUILD_LIMIT)
        shutil.rmtree(out)
    os.makedirs(out)
    subprocess.run(["git", "clone", "-q", SOURCE, clone], check=True, timeout=BUILD_LIMIT)
    release_commit(clone, version)
    made = subprocess.run([os.path.join(clone, "scripts", "version.sh")], capture_output=True,
                          text=True, check=True, timeout=BUILD_LIMIT).stdout.strip()
    if made != version:
        raise AssertionError(f"the release commit builds as {made}, not {version}")
    # What the source built already: the Debian chroots, the Windows library.
    os.makedirs(os.path.join(clone, "build-debian"))
    os.symlink(os.path.join(SOURCE, "build-debian", "chroots"),
               os.path.join(clone, "build-debian", "chroots"))
    if os.path.isdir(os.path.join(SOURCE, "build-win", "allegro")):
        shutil.copytree(os.path.join(SOURCE, "build-win", "allegro"),
                        os.path.join(clone, "build-win", "allegro"), symlinks=True)
    for command in ([os.path.join(clone, "debian.sh"), *(f"{r}:{NATIVE}" for r in DEBIAN_RELEASES)],
                    [os.path.join(clone, "windows.sh")]):
        result = subprocess.run(command, cwd=clone, capture_output=True, text=True,
                                timeout=2 * BUILD_LIMIT)
        if result.returncode != 0:
            raise AssertionError(f"{os.path.basename(command[0])}: status {result.returncode}: "
                                 f"{result.stderr[-3000:]}")
    return version


def packages(out, version):
    """The later release's Debian package of each release, by its name."""
    found = {}
    for release in DEBIAN_RELEASES:
        debs = glob.glob(os.path.join(clone_of(out), "build-debian", f"{release}-{NATIVE}",
                                      f"twofires_{version}-1_{NATIVE}.deb"))
        if len(debs) != 1:
            raise AssertionError(f"no package of {version} for {release} in {out}")
        found[release] = debs[0]
    return found


def windows_files(out, version):
    """The later release's installer and zip."""
    build = os.path.join(clone_of(out), "build-win")
    return (os.path.join(build, f"twofires-{version}-win64-setup.exe"),
            os.path.join(build, f"twofires-{version}-win64.zip"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: later_release.py OUT")
    print(make(sys.argv[1]))
