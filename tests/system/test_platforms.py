"""The one table of what is built where (platforms.json), against what
repeats it: the README's and the docs' tables of labels, Debian releases
and architectures, which must name what the table names and nothing else;
the other files, which list none of its releases or architectures;
the platforms' commands, which install the table's set; and a build tree
without tests, which fails on every label of the table."""
import os
import re
import subprocess
import tempfile
import unittest

from config import CHECK_LIMIT, DEBIAN_RELEASES, PLATFORMS, SOURCE, TABLE, packaged

LABELS = [entry["name"] for entry in TABLE["labels"]]
PACKAGED = {(DEBIAN_RELEASES[r], arch) for r in DEBIAN_RELEASES for arch in packaged(r)}
EVERY = {(release["number"], arch) for release in TABLE["debian"]
         for kind in ("packaged", "cross-built", "unserved") for arch in release[kind]}
UNSERVED = {(release["number"], arch) for release in TABLE["debian"]
            for arch in release["unserved"]}


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def table_after(text, heading):
    """The rows of the first Markdown table from `heading` on (a line of
    the text: a title, or the table's own header), each a list of its
    cells, the header left out."""
    start = text.index(heading)
    rows = []
    for line in text[start:].splitlines()[0 if heading.startswith("|") else 1:]:
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not set("".join(cells)) <= set("-: "):
                rows.append(cells)
        elif rows:
            break
    return rows[1:]  # the header row left out


def quoted(cell):
    """The names in backticks of a cell."""
    return re.findall(r"`([^`]+)`", cell)


def words(cell):
    """The architectures or numbers that a cell lists, before any colon:
    "arm64 and armhf", "12 or 13"."""
    listed = re.sub(r"\(.*?\)", "", cell.split(":")[0])
    return [w for w in re.findall(r"[a-z0-9]+", listed) if w not in ("and", "or")]


class Labels(unittest.TestCase):
    def test_the_readme_and_testing_md_name_every_label_and_no_other(self):
        cases = {
            "README.md": table_after(read("README.md"), "| label | what it tests |"),
            "docs/testing.md": table_after(read("docs/testing.md"), "## The labels"),
        }
        for doc, rows in cases.items():
            with self.subTest(doc=doc):
                named = [label for row in rows for label in quoted(row[0])]
                self.assertEqual(sorted(named), sorted(LABELS))

    def test_a_tree_without_tests_fails_on_every_label(self):
        with tempfile.TemporaryDirectory() as build:
            subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DTWOFIRES_TESTS=OFF"],
                           capture_output=True, check=True, timeout=CHECK_LIMIT)
            for label in LABELS:
                with self.subTest(label=label):
                    result = subprocess.run(["ctest", "--test-dir", build, "-L", f"^{label}$"],
                                            capture_output=True, text=True, timeout=CHECK_LIMIT)
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn("no_tests_configured_run_test.sh", result.stdout)

    def test_a_name_that_is_no_label_stops_the_test_command(self):
        result = subprocess.run([os.path.join(SOURCE, "test.sh"), "-L", "windowz"],
                                capture_output=True, text=True, timeout=CHECK_LIMIT)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("no label 'windowz'", result.stderr)
        for label in LABELS:
            self.assertIn(f" {label}", result.stderr)


class DebianReleases(unittest.TestCase):
    def test_the_readme_names_the_packaged_releases_and_architectures(self):
        rows = table_after(read("README.md"), "| system | the file | how to install and start it |")
        debian = [row for row in rows if row[0].startswith("Debian ")]
        self.assertEqual(len(debian), 1, rows)
        numbers = {int(n) for n in words(debian[0][0][len("Debian "):].split(",")[0])}
        self.assertEqual(numbers, set(DEBIAN_RELEASES.values()))
        arches = re.search(r"ARCH from `dpkg --print-architecture` \(([^)]*)\)", debian[0][1])
        self.assertIsNotNone(arches, debian[0][1])
        self.assertEqual(set(words(arches.group(1))), {arch for _, arch in PACKAGED})

    def test_the_debian_readme_names_the_packaged_architectures(self):
        rows = table_after(read("platforms/debian/README.md"), "| architecture | package | for |")
        self.assertEqual(sorted(row[0] for row in rows), sorted({arch for _, arch in PACKAGED}))

    def test_every_release_architecture_is_in_the_debian_readmes_table_once(self):
        rows = table_after(read("platforms/debian/README.md"), "## Every release architecture")
        named, unserved = [], set()
        for row in rows:
            number = int(re.fullmatch(r"Debian (\d+)", row[0]).group(1))
            for arch in words(row[1]):
                named.append((number, arch))
                if row[2].startswith("no"):
                    unserved.add((number, arch))
        self.assertEqual(sorted(named), sorted(EVERY))
        self.assertEqual(unserved, UNSERVED)

    def test_the_release_readme_names_each_package_of_the_release(self):
        rows = table_after(read("platforms/release/README.md"), "## What the folder holds")
        named = []
        for row in rows:
            files = quoted(row[0])
            first = re.fullmatch(r"twofires-VERSION-debian(\d+)-([a-z0-9]+)\.deb", files[0])
            if not first:
                continue
            named.append((int(first.group(1)), first.group(2)))
            named += [(int(first.group(1)), re.fullmatch(r"-([a-z0-9]+)\.deb", f).group(1))
                      for f in files[1:]]
        self.assertEqual(sorted(named), sorted(PACKAGED))


class OnlyTheTable(unittest.TestCase):
    def test_no_file_but_the_table_the_docs_changelogs_and_guards_lists_releases_or_architectures(self):
        # A list copied out of the table is what drifts from it: a file
        # that names every Debian release, or a line that names three
        # architectures. A name alone, as an example or in a platform's
        # own logic, is no list.
        releases = [release["name"] for release in TABLE["debian"]]
        arches = sorted({arch for release in TABLE["debian"]
                         for kind in ("packaged", "cross-built", "unserved") for arch in release[kind]})
        files = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True,
                               check=True, timeout=CHECK_LIMIT).stdout.decode().split("\0")
        lists = []
        for path in filter(None, files):
            if (path == "platforms.json" or path.startswith("docs/") or path.endswith(".md") or
                    "/guards/" in path or os.path.basename(path) == "changelog"):
                continue
            try:
                text = read(path)
            except (UnicodeDecodeError, FileNotFoundError):
                continue  # a picture, or a file that this change removes
            if all(re.search(rf"\b{name}\b", text) for name in releases):
                lists.append(f"{path}: every release ({', '.join(releases)})")
            for n, line in enumerate(text.splitlines(), 1):
                named = [arch for arch in arches if re.search(rf"\b{arch}\b", line)]
                if len(named) >= 3:
                    lists.append(f"{path}:{n}: {', '.join(named)}")
        self.assertEqual(lists, [], "lists of the table's releases or architectures outside it")


class Commands(unittest.TestCase):
    def test_each_platforms_command_installs_the_tables_set_and_the_readme_gives_it(self):
        readme = read("README.md")
        for name, platform in PLATFORMS.items():
            command = platform["command"].split()[0]
            with self.subTest(platform=name):
                self.assertIn(command.lstrip("./"), readme + read("docs/hacking.md"))
                if not command.startswith("./"):
                    continue  # a tool of the tests, which installs nothing
                script = read(command)
                door = re.search(r'exec "\$\(dirname "\$0"\)/(platforms/\S+)"', script)
                if door:
                    script = read(door.group(1))
                self.assertRegex(script, rf"(?m)^\s*scripts/deps\.sh {re.escape(platform['set'])}\b")


if __name__ == "__main__":
    unittest.main()
