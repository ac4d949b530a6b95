"""Checks of what the builds make: the window as the desktop knows it (its
class and icon against the desktop entry and the icon files), and two
clean builds of the same commit, byte for byte, one of which may be the
test command's own."""
import concurrent.futures
import contextlib
import hashlib
import os
import shutil
import subprocess
import tempfile

from Xlib import X, Xutil

from config import BUILD_LIMIT, SOURCE, TOOL_LIMIT
from harness import figure, png_rgba


def desktop_entry(path):
    """The keys of a desktop entry file's [Desktop Entry] group."""
    entry, group = {}, None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


def check_known_to_the_desktop(test, window, entry_file, icons):
    """The window's class is the one that the desktop entry names, and its
    icon, read back from the X server as a window manager reads it (the
    WM_HINTS icon pixmap), is pixel for pixel the picture of that size in
    `icons` (a folder of NxN.png, or a hicolor theme folder)."""
    wm_class = window.xwin.get_wm_class()
    entry = desktop_entry(entry_file)
    figure(f"WM_CLASS {wm_class}; StartupWMClass {entry.get('StartupWMClass')}")
    test.assertEqual(wm_class, ("twofires", "twofires"))
    test.assertEqual(entry.get("StartupWMClass"), wm_class[1])

    hints = window.xwin.get_wm_hints()
    test.assertIsNotNone(hints, "no WM_HINTS")
    test.assertTrue(hints.flags & Xutil.IconPixmapHint, "no icon pixmap")
    icon = hints.icon_pixmap
    g = icon.get_geometry()
    figure(f"window icon: {g.width}x{g.height} pixmap of depth {g.depth}")
    test.assertEqual((g.width, g.height, g.depth), (48, 48, 24))
    data = icon.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    # 32 bits a pixel, blue, green, red, unused: compared as red, green, blue.
    shown = bytearray(3 * g.width * g.height)
    shown[0::3], shown[1::3], shown[2::3] = data[2::4], data[1::4], data[0::4]
    size = f"{g.width}x{g.height}"
    picture = os.path.join(icons, f"{size}.png")
    if not os.path.exists(picture):
        picture = os.path.join(icons, size, "apps", "twofires.png")
    rgba = png_rgba(picture)
    test.assertEqual(set(rgba[3::4]), {255}, f"{picture} is not opaque")
    want = bytearray(len(shown))
    want[0::3], want[1::3], want[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    differ = sum(shown[i:i + 3] != want[i:i + 3] for i in range(0, len(want), 3))
    test.assertEqual(differ, 0, f"{differ} pixels of the window's icon differ from {picture}")
    # Opaque, as the picture: no mask that would cut holes in it.
    test.assertFalse(hints.flags & Xutil.IconMaskHint and hints.icon_mask.id,
                     "the icon has a mask")


@contextlib.contextmanager
def reversed_folders(folder):
    """`folder` as disorderfs shows it, each folder's entries listed in the
    reverse of the order that its file system gives: a path to use while
    the context lasts."""
    view = folder + "-reversed"
    os.makedirs(view)
    subprocess.run(["disorderfs", "--quiet", "--reverse-dirents=yes", "--shuffle-dirents=no",
                    "--multi-user=no", folder, view], check=True, timeout=TOOL_LIMIT)
    try:
        yield view
    finally:
        subprocess.run(["fusermount", "-u", "-z", view], check=True, timeout=TOOL_LIMIT)
        os.rmdir(view)


def own_build(folder, made):
    """The test command's own build in `folder` of the source, when its
    platform's tests/prepare.sh made it from nothing in a checkout of the
    source's commit with no change, and nothing has changed since:
    {name: path} as `made(top)` names them; else None."""
    try:
        with open(os.path.join(SOURCE, folder, ".built-from")) as f:
            commit = f.read().strip()
    except OSError:
        return None
    git = ["git", "-C", SOURCE]
    head = subprocess.run([*git, "rev-parse", "HEAD"], capture_output=True, text=True,
                          timeout=TOOL_LIMIT).stdout.strip()
    changes = subprocess.run([*git, "status", "--porcelain"], capture_output=True, text=True,
                             timeout=TOOL_LIMIT).stdout
    return made(SOURCE) if commit == head and not changes else None


def check_two_builds(test, build, members=None, own=None):
    """Builds two clean clones of the source's commit, in two places of
    different lengths so that no path can hide, with
    `build(clone, build_dir)`, which returns {name: path} of what it made;
    compares each pair byte for byte, and on a difference prints what
    diffoscope and `members` (a file's parts and their hashes) tell of it.
    When `own()` gives the test command's own clean build of the commit, in
    the source's own place ({name: path}, or None), that is the first of
    the two. Both are on the source's file system, and the second sees each
    folder's entries in the reverse order (disorderfs): a build that takes
    files in the order that a folder lists them gives other bytes."""
    head = subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], capture_output=True,
                          text=True, timeout=TOOL_LIMIT)
    test.assertEqual(head.returncode, 0, "the source is not a git checkout")
    ours = own() if own else None
    figure("reproducible: " + ("the test command's own build and a clean clone's"
                               if ours else "two clean clones' builds"))
    with tempfile.TemporaryDirectory(prefix="build-twice-", dir=SOURCE) as a, \
            tempfile.TemporaryDirectory(prefix="build-twice-", dir=SOURCE) as real_b, \
            reversed_folders(real_b) as b:
        places = []
        for top, name in ((a, "one"), (b, "second-place"))[1 if ours else 0:]:
            clone = os.path.join(top, name)
            subprocess.run(["git", "clone", "-q", "--no-hardlinks", SOURCE, clone],
                           check=True, timeout=TOOL_LIMIT)
            subprocess.run(["git", "-C", clone, "checkout", "-q", head.stdout.strip()],
                           check=True, timeout=TOOL_LIMIT)
            build_dir = os.path.join(top, "build-" + name)
            os.makedirs(build_dir)
            places.append((clone, build_dir))
        test.assertNotEqual(len(places[-1][0]), len(SOURCE), "two places of the same length")
        # Both at once: much of a build runs on one core (configuring,
        # packing), and two builds fill the machine better than one.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            made = [f.result() for f in [pool.submit(build, *place) for place in places]]
        if ours:
            made.insert(0, ours)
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
            with test.subTest(what=what):
                test.assertTrue(first == second, f"{what}: the two builds differ (see above)")
