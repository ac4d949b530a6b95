"""Proves guards: for each, builds the project without it in a scratch
folder, runs its test there 5 times, and says how many runs failed and
with what. A guard is proven when every run failed.

Usage: python3 tests/guards/prove.py [NAME]...   (every guard when none is
named; the names are those of the patches NAME.patch in tests/guards, for
the program and what every platform shares, and in each platform's
guards folder, platforms/PLATFORM/guards)

Usage: python3 tests/guards/prove.py --list   (the table of the guards, read
from their headers)

Each guard's removal is a patch of the project, NAME.patch, with a header
before its diff:
    what the guard keeps from happening, in a sentence or more, then
    "Without it, " and what fails without it
    build: the platforms' fixtures that its test needs (platforms.json:
    windows, web, debian), or none
    test: the ctest test whose environment and folder its command runs in
    run: its command, a shell command line
or, where the build itself fails without the guard, "test: build". A
guard that is a patch of the library's (platforms/windows/patches/,
platforms/web/patches/) is the header alone, whose first line "without:
PATH" names that patch, which says what it mends: its removal is that
file's. The scratch copy is a clone
of the project with the working tree's files and the guard's removal
committed on top, in build-guards/NAME/. A patch that no longer applies
stops the command, with status 2: its guard cannot be taken out any more as
the patch says.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
with open(os.path.join(SOURCE, "platforms.json"), encoding="utf-8") as _f:
    TABLE = json.load(_f)
# The guards' folders: the program's and what every platform shares, then
# each platform's.
FOLDERS = [os.path.join(SOURCE, "tests", "guards")] + [
    os.path.join(SOURCE, "platforms", p["name"], "guards") for p in TABLE["platforms"]]
PLATFORMS = {p["name"]: p for p in TABLE["platforms"]}
# Each platform's fixtures, by name: what a guard's build: may name.
FIXTURES = {fixture["name"]: platform for platform, entry in PLATFORMS.items()
            for fixture in entry["fixtures"]}
SCRATCH = os.path.join(SOURCE, "build-guards")
RUNS = 5
PYTHON = "-DPython3_EXECUTABLE=/usr/bin/python3"


class CannotTakeOut(Exception):
    """A guard whose patch does not apply, or whose builds fail."""


def patch_of(name):
    """The file of the guard `name`."""
    for folder in FOLDERS:
        path = os.path.join(folder, name + ".patch")
        if os.path.exists(path):
            return path
    raise KeyError(name)


def read_guard(name):
    with open(patch_of(name)) as f:
        text = f.read()
    diff = re.search(r"^(diff --git|--- )", text, re.M)
    header = text[:diff.start()] if diff else text
    fields, about = {}, []
    for line in header.splitlines():
        key = re.match(r"(without|build|test|run): (.*)", line)
        if key:
            fields[key.group(1)] = key.group(2).strip()
        elif line.strip():
            about.append(line.strip())
    fields["about"] = " ".join(about)
    # Where the guard lives: the files that its removal changes.
    if "without" in fields:
        fields["files"] = [fields["without"]]
        with open(os.path.join(SOURCE, fields["without"])) as f:
            mends = " ".join(f.read().split("\n\n")[0].split())
        # What the library's patch does, in its own first sentence.
        fields["keeps"] = re.match(r"(.+?\.)(?:\s|$)", mends).group(1)
        fields["fails"] = fields["about"]
    else:
        fields["files"] = sorted(set(re.findall(r"^diff --git a/(\S+) ", text, re.M)))
        keeps, _, fails = fields["about"].partition("Without it, ")
        fields["keeps"], fields["fails"] = keeps.strip(), ("Without it, " + fails).strip()
    fields["builds"] = [b for b in fields.get("build", "none").split(",") if b.strip() != "none"]
    fields["builds"] = [b.strip() for b in fields["builds"]]
    return fields


def sh(args, cwd, what, log, timeout=1800, env=None):
    """Runs a command for the scratch copy; its output goes to the log."""
    with open(log, "a") as out:
        out.write(f"\n$ {' '.join(args) if isinstance(args, list) else args}\n")
        out.flush()
        result = subprocess.run(args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, timeout=timeout, env=env,
                                shell=isinstance(args, str))
    if result.returncode != 0:
        raise CannotTakeOut(f"{what} failed (status {result.returncode}); see {log}")


def last_lines(log, count=6):
    with open(log, errors="replace") as f:
        lines = [line.rstrip() for line in f if line.strip()]
    return " | ".join(lines[-count:])


def guard_names():
    """Every guard, by the names of its NAME.patch, sorted."""
    return sorted(f[:-len(".patch")] for folder in FOLDERS if os.path.isdir(folder)
                  for f in os.listdir(folder) if f.endswith(".patch"))


def scratch_copy(name, guard):
    """A clone of the project with the working tree's files and the guard's
    patch committed on top; the caches of the project's own builds (the
    library's source, the browser tools, the Wine prefix) copied in, and
    the Debian chroots and testbeds shared, so that nothing is downloaded
    again."""
    top = os.path.join(SCRATCH, name)
    src = os.path.join(top, "src")
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(top)
    log = os.path.join(top, "log.txt")
    sh(["git", "clone", "-q", "--no-hardlinks", SOURCE, src], top, "cloning the project", log)
    files = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True,
                           check=True).stdout
    tar = subprocess.run(["tar", "--null", "-T", "-", "--ignore-failed-read", "-cf", "-"],
                         cwd=SOURCE, input=files, capture_output=True, check=True).stdout
    subprocess.run(["tar", "-xf", "-", "-C", src], input=tar, check=True)
    sh(["git", "add", "-A"], src, "adding the working tree", log)
    if "without" in guard:
        removal = ["git", "rm", "-q", guard["without"]]
    else:
        removal = ["git", "apply", "--index", patch_of(name)]
    applied = subprocess.run(removal, cwd=src, capture_output=True, text=True)
    if applied.returncode != 0:
        raise CannotTakeOut(f"{os.path.relpath(patch_of(name), SOURCE)} cannot be taken out: "
                            f"{applied.stderr.strip()}")
    sh(["git", "-c", "user.name=guards", "-c", "user.email=guards@twofires.invalid",
        "commit", "-q", "--allow-empty", "-m", f"Without the guard {name}"], src,
       "committing the copy", log)
    for kept in ("build-win/allegro", "build-web/allegro"):
        if os.path.isdir(os.path.join(SOURCE, kept)):
            shutil.copytree(os.path.join(SOURCE, kept), os.path.join(src, kept), symlinks=True)
    chroots = os.path.join(SOURCE, "build-debian", "chroots")
    if os.path.isdir(chroots):
        os.makedirs(os.path.join(src, "build-debian"))
        os.symlink(chroots, os.path.join(src, "build-debian", "chroots"))
    modules = os.path.join(SOURCE, "platforms", "web", "tests", "node_modules")
    if os.path.isdir(modules):
        os.symlink(modules, os.path.join(src, "platforms", "web", "tests", "node_modules"))
    prefix = os.path.join(SOURCE, "build", "wine-prefix")
    if os.path.isdir(prefix):
        # Not the log of a Wine server that a test may be running meanwhile.
        shutil.copytree(prefix, os.path.join(src, "build", "wine-prefix"), symlinks=True,
                        ignore=shutil.ignore_patterns(".twofires-server.log*"))
    return src, log


def build(src, builds, log):
    """The platforms' fixtures that the test needs, each made by its
    platform's tests/prepare.sh, then the Linux build that runs it."""
    jobs = f"-j{os.cpu_count() or 2}"
    options = []
    for fixture in builds:
        platform = FIXTURES[fixture]
        prepare = f"platforms/{platform}/tests/prepare.sh"
        sh([prepare, fixture], src, f"{prepare} {fixture}", log)
        option = f"-DTWOFIRES_{platform.upper()}_BUILD={src}/{PLATFORMS[platform]['folder']}"
        if option not in options:
            options.append(option)
    sh(["cmake", "-S", ".", "-B", "build", "-DTWOFIRES_TESTS=ON", PYTHON, *options], src,
       "configuring the Linux build", log)
    sh(["cmake", "--build", "build", jobs], src, "building the Linux build", log)


def ctest_context(src, test):
    """The environment and folder in which ctest runs `test`."""
    listed = subprocess.run(["ctest", "--test-dir", os.path.join(src, "build"), "-R",
                             f"^{test}$", "--show-only=json-v1"], capture_output=True,
                            text=True, check=True).stdout
    tests = [t for t in json.loads(listed)["tests"] if t["name"] == test]
    if not tests:
        raise CannotTakeOut(f"no ctest test {test} in the scratch copy's build")
    # Debian's python3, which sees python3-xlib, as the tests' own.
    env = dict(os.environ, PATH="/usr/bin:" + os.environ["PATH"])
    folder = src
    for prop in tests[0].get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            for item in prop["value"]:
                key, _, value = item.partition("=")
                env[key] = value
        elif prop["name"] == "WORKING_DIRECTORY":
            folder = prop["value"]
    return env, folder


def reason(output):
    """What a failed run said first of why."""
    for pattern in (r"^\s*error: '(?!\d+ subtests? failed)(.+)'$", r"^\s*error: \|-\n\s*(.+)$",
                    r"^(?:AssertionError|\w+Error): (.+)$", r"^(FAIL: .+)$",
                    r"^CMake Error.*\n(.+)$", r"error: (.+)$"):
        found = re.search(pattern, output, re.M)
        if found:
            return found.group(1).strip()[:300]
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-1][:300] if lines else "(nothing said)"


def prove(name):
    guard = read_guard(name)
    t0 = time.monotonic()
    src, log = scratch_copy(name, guard)
    failures = []
    if guard.get("test") == "build":
        for _ in range(RUNS):
            try:
                build(src, guard["builds"], log)
            except CannotTakeOut:
                failures.append("the build: " + reason(open(log, errors="replace").read()))
            shutil.rmtree(os.path.join(src, "build"), ignore_errors=True)
    else:
        build(src, guard["builds"], log)
        env, folder = ctest_context(src, guard["test"])
        for run in range(RUNS):
            result = subprocess.run(guard["run"], shell=True, cwd=folder, env=env,
                                    capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                    timeout=1800)
            output = result.stdout + result.stderr
            with open(log, "a") as out:
                out.write(f"\n--- run {run + 1} of {RUNS}: {guard['run']}: status "
                          f"{result.returncode}\n{output}")
            if result.returncode != 0:
                failures.append(reason(output))
    return {"name": name, "failed": len(failures), "reasons": failures,
            "seconds": time.monotonic() - t0, "log": log, "about": guard["about"]}


def its_test(guard):
    """The guard's test in words: the test's own name, or the names that a
    node test run picks and its engines."""
    run = guard.get("run", "")
    unit = re.search(r"unittest -v (\S+)$", run)
    node = re.search(r'--test-name-pattern="([^"]+)"((?: \w+\.test\.js)+)', run)
    if unit:
        words = unit.group(1).split(".")[-1]
        said = words[len("test_"):].replace("_", " ") if words.startswith("test_") else words
    elif node:
        engines = ", ".join(e[:-len(".test.js")] for e in node.group(2).split())
        said = f'"{node.group(1)}" ({engines})'
    else:
        said = "the build itself" if guard.get("test") == "build" else run
    return f"{guard['test']}: {said}" if guard.get("test") != "build" else said


def list_guards(every):
    """Prints the table of the guards, from their headers."""
    print("| guard | what it does | where it lives | its test | what fails without it |")
    print("|---|---|---|---|---|")
    for name in every:
        g = read_guard(name)
        where = ", ".join(f"`{f}`" for f in g["files"])
        cells = [name, g["keeps"], where, its_test(g), g["fails"]]
        print("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return 0


def main(names):
    every = guard_names()
    if names == ["--list"]:
        return list_guards(every)
    names = names or every
    unknown = [n for n in names if n not in every]
    if unknown:
        print(f"prove.py: no guard {', '.join(unknown)} (the guards: {', '.join(every)})",
              file=sys.stderr)
        return 2
    results, broken = [], []
    for name in names:
        print(f"{name}: taken out, built, its test run {RUNS} times ...", flush=True)
        try:
            r = prove(name)
        except (CannotTakeOut, subprocess.CalledProcessError) as e:
            print(f"{name}: CANNOT BE TAKEN OUT: {e}", flush=True)
            broken.append(name)
            continue
        said = sorted(set(r["reasons"]))
        print(f"{name}: {r['failed']} of {RUNS} runs failed, in {r['seconds']:.0f} s: "
              f"{' // '.join(said) or 'none'} (log: {os.path.relpath(r['log'], SOURCE)})",
              flush=True)
        results.append(r)
    print()
    print("| guard | runs that failed | what failed first |")
    print("|---|---|---|")
    for r in results:
        said = " // ".join(sorted(set(r["reasons"]))).replace("|", "\\|")
        print(f"| {r['name']} | {r['failed']} of {RUNS} | {said or 'nothing'} |")
    for name in broken:
        print(f"| {name} | cannot be taken out | see above |")
    if broken:
        return 2
    return 0 if all(r["failed"] == RUNS for r in results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
