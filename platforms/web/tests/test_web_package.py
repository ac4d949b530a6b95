"""The web page and its hosted copy as the web build makes them: two clean
builds of the same commit give the same bytes; the page within its bound
and its parts within their budgets; its markup as the HTML standard has it;
and what ASYNCIFY instruments in it."""
import base64
import glob
import gzip
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zlib

from config import BUILD_LIMIT, CHECK_LIMIT, SOURCE, VERSION
from harness import figure
from packages import check_two_builds, own_build

LIMIT = CHECK_LIMIT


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
    return web_made(clone)


def web_made(top):
    made = {"web page": os.path.join(top, "build-web", "twofires.html")}
    site = os.path.join(top, "build-web", "site")
    for name in sorted(os.listdir(site)):
        made[f"hosted copy's {name}"] = os.path.join(site, name)
    return made


class Reproducible(unittest.TestCase):
    """Two clean builds of the same commit, in two places of different
    lengths so that no path can hide, built apart: the same bytes. The
    test command's own build from a fresh clone is one of them."""

    def test_two_clean_web_builds_give_the_same_page(self):
        check_two_builds(self, build_web, own=lambda: own_build("build-web", web_made))


def web_build(test):
    """The web build that the test command names; the test is skipped
    when it names none."""
    build = os.environ.get("TWOFIRES_WEB_BUILD")
    if not build:
        test.skipTest("no web build was named (TWOFIRES_WEB_BUILD)")
    return build


# What the page may weigh. The page's bytes, whatever toolchain built it,
# are what a user downloads: at most PAGE_BOUND, so that it opens at once on
# a phone's connection. For each toolchain, its parts have budgets that tell
# where growth came from: the page gzipped, as a web server sends it; the
# program's WebAssembly, unpacked; the page's script and markup; and what
# the hosted copy's page adds to the page. Each choice that keeps code out
# of the page takes one of them over: the library's other colour depths or
# its loaders, ASYNCIFY everywhere, the standard allocator, the WebAssembly
# not gzipped, the library's parts that a page never calls (platforms/web/patches),
# the closure compiler.
#
# Each budget leaves about 5 % of room over what its toolchain gives, so
# that a change that adds 10 % to a part fails with either.
PAGE_BOUND = 50_000
PAGE_BUDGETS = {
    "3.1.6": {"release": "Debian 12", "gzipped": 28_500, "wasm": 41_200,
              "script": 19_300, "hosted": 1_000},
    "3.1.69": {"release": "Debian 13", "gzipped": 27_500, "wasm": 42_000,
               "script": 16_200, "hosted": 1_000},
}


def emscripten_version(build):
    """The version of the emscripten that made the web build in `build`:
    as a build made in another system recorded it (emscripten-version), or
    this machine's, which made the test command's own."""
    try:
        with open(os.path.join(build, "emscripten-version")) as f:
            said = f.read()
    except FileNotFoundError:
        said = subprocess.run(["emcc", "--version"], capture_output=True, text=True,
                              check=True, timeout=LIMIT).stdout
    return re.search(r"^emcc .*? (\d+\.\d+\.\d+)", said, re.M).group(1)


def check_page_weight(test, build):
    """The page in the web build `build` within its bound, and its parts
    within the budgets of the toolchain that made it."""
    version = emscripten_version(build)
    if version not in PAGE_BUDGETS:
        known = ", ".join(f"{b['release']}'s {v}" for v, b in PAGE_BUDGETS.items())
        test.fail(f"the page was built with emscripten {version}, which has no budgets ({known}): "
                  "measure its page and give it its own")
    budget = PAGE_BUDGETS[version]
    with open(os.path.join(build, "twofires.html"), "rb") as f:
        page = f.read()
    packed = re.search(rb'<script id="program" type="application/gzip">([^<]*)</script>', page)
    gzipped = len(gzip.compress(page, 9, mtime=0))
    figure(f"web page ({budget['release']}'s emscripten {version}): {len(page)} bytes, "
           f"{gzipped} gzipped")
    test.assertLessEqual(len(page), PAGE_BOUND, "the page is over its bound")
    test.assertLessEqual(gzipped, budget["gzipped"], "the page gzipped is over its budget")
    test.assertIsNotNone(packed, "the page carries no gzipped WebAssembly")
    wasm = zlib.decompress(base64.b64decode(packed.group(1)), wbits=31)
    script = len(page) - len(packed.group(0))
    figure(f"web page ({budget['release']}): its WebAssembly {len(wasm)} bytes unpacked, "
           f"{len(packed.group(1))} as gzip in base64; its script and markup {script} bytes")
    test.assertEqual(wasm[:4], b"\0asm", "what the page carries is no WebAssembly")
    test.assertLessEqual(len(wasm), budget["wasm"], "the WebAssembly is over its budget")
    test.assertLessEqual(script, budget["script"], "the script and markup are over their budget")
    # The hosted copy's page is the page with its manifest and worker.
    with open(os.path.join(build, "site", "index.html"), "rb") as f:
        hosted = len(f.read())
    figure(f"web page ({budget['release']}): the hosted copy's {hosted} bytes")
    test.assertLessEqual(hosted - len(page), budget["hosted"],
                         "the hosted copy's page adds more than its budget to the page")


class WebPageWeight(unittest.TestCase):
    """The web page that the test command built: light enough to open at
    once on a phone's connection."""

    def test_the_page_is_within_its_bound_and_its_parts_within_their_budgets(self):
        check_page_weight(self, web_build(self))


# The Nu Html Checker, the lockfile's vnu-jar.
HTML_CHECKER = os.path.join(SOURCE, "platforms", "web", "tests", "node_modules", "vnu-jar", "build", "dist",
                            "vnu.jar")
# What the checker's CSS module says of CSS that it does not know yet
# (container queries), each where the page has it.
UNKNOWN_CSS = {"CSS: \u201ccontainer-type\u201d: Property \u201ccontainer-type\u201d doesn't exist.":
               "type: size",
               "CSS: \u201cwidth\u201d: Parse Error.": "100cqh * 4 / 3"}


def check_page_markup(test, build):
    """The page of the web build `build` and its hosted copy's page, as
    the HTML standard has them."""
    pages = [os.path.join(build, "twofires.html"), os.path.join(build, "site", "index.html")]
    for page in pages:
        with open(page, "rb") as f:
            head = f.read(4096)
        charset = head.find(b'<meta charset="utf-8">')
        # A browser that opens a file from disk looks for its encoding
        # in its first 1024 bytes.
        with test.subTest(page=page):
            test.assertGreaterEqual(charset, 0, "no <meta charset>")
            test.assertLessEqual(charset + len(b'<meta charset="utf-8">'), 1024)
            test.assertGreater(head.find(b"MIT License"), charset, "the licence comes first")
    test.assertTrue(os.path.exists(HTML_CHECKER), f"no HTML checker: {HTML_CHECKER} "
                    "(platforms/web/tests/install-tools.sh)")
    result = subprocess.run(["java", "-jar", HTML_CHECKER, "--format", "json", *pages],
                            capture_output=True, text=True, timeout=LIMIT)
    messages = json.loads(result.stderr)["messages"]
    said = [m for m in messages if m["type"] in ("error", "non-document-error") or
            m.get("subType") == "fatal"]
    known = [m for m in said if m["message"] in UNKNOWN_CSS and
             UNKNOWN_CSS[m["message"]] in m.get("extract", "")]
    figure(f"Nu Html Checker: {len(said)} errors in the page and the hosted copy's, "
           f"{len(known)} of them on CSS that it does not know yet; "
           f"{len(messages) - len(said)} other messages")
    test.assertEqual([m for m in said if m not in known], [])


class WebPageMarkup(unittest.TestCase):
    """The web page and its hosted copy's page, as the HTML standard has
    them: checked by the Nu Html Checker."""

    def test_its_encoding_is_declared_first_and_the_checker_finds_no_error(self):
        check_page_markup(self, web_build(self))

    def test_the_page_and_its_hosted_copy_name_the_commits_version(self):
        build = web_build(self)
        for page in ("twofires.html", os.path.join("site", "index.html")):
            with open(os.path.join(build, page), encoding="utf-8") as f:
                head = f.read(2048)
            with self.subTest(page=page):
                self.assertIn(f"Two Fires {VERSION}: ", head)


class WebPageAsyncify(unittest.TestCase):
    """What ASYNCIFY instruments in the page, as its own link, run again
    with emscripten's advice, says: the way from main() to the page's
    pause, and no name of a function that the linked program lacks."""

    def test_the_way_to_the_pause_is_instrumented_and_no_name_given_is_missing(self):
        build = web_build(self)
        with open(os.path.join(build, "CMakeFiles", "twofires.dir", "link.txt")) as f:
            link = f.read().strip()
        self.assertIn(" -o twofires-linked.html ", link)
        with tempfile.TemporaryDirectory() as d:
            again = link.replace(" -o twofires-linked.html ", f" -o {d}/page.html ") + \
                " -sASYNCIFY_ADVISE"
            result = subprocess.run(again, shell=True, cwd=build, capture_output=True, text=True,
                                    timeout=BUILD_LIMIT)
        said = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, said[-3000:])
        missing = re.findall(r"non-existing function name: (\S+)", said)
        instrumented = set(re.findall(r"^\[asyncify\] (\S+) (?:can change the state|is in the "
                                      r"add-list)", said, re.M))
        figure(f"web page: ASYNCIFY instruments {len(instrumented)} functions "
               f"({', '.join(sorted(instrumented))}); names missing: {missing}")
        self.assertEqual(missing, [], "ASYNCIFY is given names of functions that the page lacks")
        for name in ("main", "_web_rest"):
            self.assertIn(name, instrumented)


if __name__ == "__main__":
    unittest.main()
