"""The Windows build, twofires.exe, its zip and its installer, under Wine
in a virtual X server: the same checks as on Linux, on the real .exe and the
Windows C runtime, and what a Windows user gets besides."""
import faulthandler
import glob
import os
import re
import statistics
import subprocess
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile
import zlib

import pefile
from Xlib import X

import config
from config import RELEASE, SOURCE, VERSION
import harness
import wine
from harness import (BLANK, FAKE_SEED, HEIGHT, WIDTH, check_colours_and_shapes, check_enter_held,
                     cpu_seconds, expected_crcs, figure, match_run, png_rgba, run_queue_seconds,
                     wait_exit)
from wine import Program, WineDesktop, faked

BUILD = os.path.dirname(wine.EXE)
ZIP = os.path.join(BUILD, f"twofires-{VERSION}-win64.zip")
SETUP = os.path.join(BUILD, f"twofires-{VERSION}-win64-setup.exe")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\twofires"


def setUpModule():
    # Should a step stall, show where before the test command's time limit
    # ends the suite.
    faulthandler.dump_traceback_later(270)
    with WineDesktop() as x:
        if x.made_in is not None:
            figure(f"Wine prefix made in {x.made_in:.1f} s")
        else:
            # As made, whatever a run that was stopped half-way left.
            x.set_virtual(True)


# The starts that seeded_run followed, those whose first pictures showed the
# desktop behind the window, and how many such pictures they showed.
desktop_first = {"starts": 0, "showed it": 0, "pictures": 0}
# The pictures that seeded_run took while the window was being updated.
caught = {"pictures": 0, "torn": 0}
# How long after the window each start that seeded_run followed showed its
# first frame, in seconds.
first_frame = []


def seeded_run(test, x, pictures_for, seconds, during=None, fake_clock=True):
    """Starts the program and follows it for `seconds` from its first frame
    on; returns the program, the seed that its first picture shows, the
    frames shown and when each was seen. The program seeds its run with the
    calendar second of its start, a few seconds after it is started: with
    `fake_clock`, a known second that faketime gives it; otherwise the true
    one.

    Wine maps the program's X window before it has put any of the window's
    pixels in it, and a picture taken then shows what lies behind: the
    desktop, one colour all over (once or twice, as the server reports the
    mapping). Just that is passed over, before anything else; then the blank
    window, and from there every picture must be a frame, or be caught
    between two of them (see match_run)."""
    base = FAKE_SEED if fake_clock else int(time.time())
    p = Program(test, x, wrapper=faked() if fake_clock else ())
    worker = threading.Thread(target=during, args=(p,)) if during else None
    if worker:
        worker.start()
    start = time.monotonic()
    redraws = p.window.redraws(seconds, grab=True)
    if worker:
        worker.join(config.TOOL_LIMIT)
        test.assertFalse(worker.is_alive(), "the keys are still being pressed")
    # The run is followed for `seconds` from its first frame on: the busier
    # the machine, the longer Wine takes from showing the window to showing
    # the program's first frame in it.
    first = next((t for t, pic in redraws if pictures_for(pic) != pictures_for.blank
                  and set(zip(*pic.rgb)) != {x.background()}), None)
    if first is not None:
        first_frame.append(first - start)
        redraws += p.window.redraws(first - start, grab=True)
    pictures_for.at_least(frames_so_far(p))
    desktop_first["starts"] += 1
    behind = {x.background()}
    lead = 0
    while lead < len(redraws) and set(zip(*redraws[lead][1].rgb)) == behind:
        lead += 1
    before = harness.BLANK
    if lead:
        desktop_first["showed it"] += 1
        desktop_first["pictures"] += lead
        before = redraws[lead - 1][1].indices
        redraws = redraws[lead:]
    pictures = [pic for _, pic in redraws]
    keys = [pictures_for(pic) for pic in pictures]
    # Wine shows about every other frame: the first seen may be any of the
    # first four.
    torn = []
    seed, shown = harness.match_seeded_run(
        test, keys, pictures, range(base, base + 5), pictures_for.expected, pictures_for.frame,
        pictures_for.blank, torn, before, within=4, first_frames=lambda seed: wine.frames(seed, 4))
    caught["pictures"] += len(pictures)
    caught["torn"] += len(torn)
    # When the frames were seen: the pictures from the first that is not
    # blank, the torn ones left out.
    n = next(n for n, k in enumerate(keys) if k != pictures_for.blank)
    times = [t for m, (t, _) in enumerate(redraws) if m >= n and m not in torn]
    return p, seed, shown, times


def tearDownModule():
    faulthandler.cancel_dump_traceback_later()
    if desktop_first["starts"]:
        figure(f"Windows: {desktop_first['showed it']} of {desktop_first['starts']} starts showed "
               f"the desktop behind the window first ({desktop_first['pictures']} pictures); "
               f"{caught['torn']} of {caught['pictures']} pictures caught between two frames")
    if first_frame:
        figure(f"Windows: the first frame seen {1000 * min(first_frame):.0f} to "
               f"{1000 * max(first_frame):.0f} ms after the window, in {len(first_frame)} starts")


def frames_so_far(p):
    """The most frames that the program can have shown by now: one a pause
    of 50 ms at most, since it was started. How long its start took and how
    long the test took between two looks at it do not matter."""
    return int((time.monotonic() - p.started) / 0.05) + 1


class ByCrc:
    """Pictures compared by their CRC-32, the expected ones from frames.exe."""
    blank = zlib.crc32(BLANK)

    def __init__(self, count):
        self.count = count
        self.cache = {}

    def at_least(self, count):
        """Gives `count` expected frames from now on, if that is more."""
        if count > self.count:
            self.count = count
            self.cache.clear()

    def __call__(self, pic):
        return zlib.crc32(pic.indices)

    def expected(self, seed):
        if seed not in self.cache:
            self.cache[seed] = wine.frames_crcs(seed, self.count)
        return self.cache[seed]

    def frame(self, seed):
        """A function that gives the palette indices of each of the
        expected frames for `seed`, computed once, when first asked for."""
        frames = []

        def indices(k):
            if not frames:
                frames.extend(wine.frames(seed, self.count))
            return frames[k]
        return indices


def copyright_line():
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        return next(line.strip() for line in f if line.startswith("Copyright "))


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


class Resources(unittest.TestCase):
    """What Windows reads from the .exe files: icon, version, manifest."""

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(wine.EXE)

    def resource(self, kind):
        """{name or id: data} of the resources of one kind."""
        found = {}
        for top in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if top.id == kind:
                for entry in top.directory.entries:
                    name = str(entry.name) if entry.name else entry.id
                    lang = entry.directory.entries[0].data.struct
                    found[name] = self.pe.get_data(lang.OffsetToData, lang.Size)
        return found

    def test_the_icon_is_named_for_the_library_and_has_every_size(self):
        groups = self.resource(pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
        # The library gives its window the icon of this name.
        self.assertEqual(list(groups), ["ALLEGRO_ICON"])
        group = groups["ALLEGRO_ICON"]
        count = int.from_bytes(group[4:6], "little")
        sizes = sorted(group[6 + 14 * i] or 256 for i in range(count))
        figure(f"twofires.exe icon sizes: {sizes}")
        self.assertEqual(sizes, list(ICON_SIZES))
        icons = self.resource(pefile.RESOURCE_TYPE["RT_ICON"])
        self.assertEqual(len(icons), count)
        for i in range(count):
            entry = group[6 + 14 * i:6 + 14 * (i + 1)]
            data = icons[int.from_bytes(entry[12:14], "little")]
            self.assertEqual(len(data), int.from_bytes(entry[8:12], "little"))
            # Each picture a PNG or a bitmap of its own size.
            size = entry[0] or 256
            if data.startswith(b"\x89PNG"):
                self.assertEqual(int.from_bytes(data[16:20], "big"), size)
            else:
                self.assertEqual(int.from_bytes(data[4:8], "little"), size)

    def test_version_information_gives_the_project_version_and_licence(self):
        strings = version_strings(self.pe)
        figure(f"twofires.exe version information: {strings}")
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["ProductName"], "twofires")
        self.assertEqual(strings["OriginalFilename"], "twofires.exe")
        self.assertEqual(strings["LegalCopyright"], copyright_line())
        self.assertTrue(strings["FileDescription"])
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
        # A release's fourth number is 0; a snapshot's counts the commits
        # since its release, so that it sorts after it.
        self.assertEqual(numbers[:3], [int(n) for n in RELEASE.split(".")])
        if VERSION == RELEASE:
            self.assertEqual(numbers[3], 0)
        else:
            self.assertGreater(numbers[3], 0)

    def test_the_manifest_runs_it_as_invoker_unaware_of_scale(self):
        manifests = self.resource(pefile.RESOURCE_TYPE["RT_MANIFEST"])
        self.assertEqual(list(manifests), [1])
        root = ET.fromstring(manifests[1])
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "s5": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
              "s16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
        self.assertEqual(root.find("v1:assemblyIdentity", ns).get("version"),
                         ".".join(map(str, numbers)))
        level = root.find(".//v3:requestedExecutionLevel", ns)
        self.assertEqual(level.get("level"), "asInvoker")
        systems = {e.get("Id") for e in root.findall(".//c:supportedOS", ns)}
        # Windows 10 and 11, and 7 to 8.1.
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", systems)
        self.assertEqual(len(systems), 4)
        self.assertEqual(root.find(".//s5:dpiAware", ns).text, "false")
        self.assertEqual(root.find(".//s16:dpiAwareness", ns).text, "unaware")

    def test_no_link_time_and_only_the_dlls_windows_has(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        dlls = sorted(d.dll.decode().lower() for d in self.pe.DIRECTORY_ENTRY_IMPORT)
        figure(f"twofires.exe imports {dlls}")
        self.assertEqual(set(dlls) - {"msvcrt.dll", "ddraw.dll", "dsound.dll", "gdi32.dll",
                                      "kernel32.dll", "ole32.dll", "user32.dll", "winmm.dll"},
                         set())

    def test_the_installer_is_64_bit_and_carries_the_version(self):
        setup = pefile.PE(SETUP)
        self.assertEqual(setup.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        strings = version_strings(setup)
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["LegalCopyright"], copyright_line())


class Zip(unittest.TestCase):
    def test_one_folder_with_the_program_its_readme_and_licences(self):
        with zipfile.ZipFile(ZIP) as z:
            names = sorted(z.namelist())
            top = f"twofires-{VERSION}-win64/"
            self.assertEqual(names, [top + n for n in ("LICENSE-allegro.txt", "LICENSE.txt",
                                                        "README.txt", "twofires.exe")])
            texts = {n[len(top):]: z.read(n) for n in names if n.endswith(".txt")}
            with open(wine.EXE, "rb") as f:
                built = f.read()
            # The packed program is the built one without its symbols, and
            # with no link time either.
            packed = pefile.PE(data=z.read(top + "twofires.exe"))
            self.assertLessEqual(len(packed.__data__), len(built))
            self.assertEqual(packed.FILE_HEADER.TimeDateStamp, 0)
        for name, text in texts.items():
            # Windows line ends throughout, and no markup left.
            self.assertNotIn(b"\n", text.replace(b"\r\n", b""), name)
            self.assertFalse(re.search(rb"(^|\n)@", text), name)
        readme = texts["README.txt"].decode()
        for words in (VERSION, "Esc", "Enter", "Alt", "message box", "Wine", "/S",
                      "uninstall.exe", "LICENSE.txt", "LICENSE-allegro.txt"):
            self.assertIn(words, readme)
        self.assertIn("Permission is hereby granted", texts["LICENSE.txt"].decode())
        self.assertIn("Allegro is gift-ware", texts["LICENSE-allegro.txt"].decode())


class UnitTests(unittest.TestCase):
    def test_the_unit_tests_pass_on_the_windows_runtime(self):
        result = wine.wine_run([wine.UNIT_EXE], timeout=120)
        out = result.stdout.decode(errors="replace")
        passed = re.search(r"\[  PASSED  \] (\d+) tests?", out)
        figure(f"unit_tests.exe under Wine: status {result.returncode}, "
               f"{passed.group(1) if passed else 'no'} tests passed")
        self.assertEqual(result.returncode, 0, out[-3000:])
        self.assertIsNotNone(passed, out[-3000:])
        self.assertNotIn("[  FAILED  ]", out)


class WindowAndColours(unittest.TestCase):
    def test_800x600_in_black_orange_and_light_blue_rectangles_and_discs(self):
        with WineDesktop() as x:
            p = Program(self, x)
            figure(f"Windows: window mapped after {p.shown_after * 1000:.0f} ms")
            self.assertEqual(p.window.size(), (WIDTH, HEIGHT))
            self.assertEqual(len(x.windows()), 1)
            check_colours_and_shapes(self, p.window)


    def test_a_window_painted_before_its_first_palette_shows_black(self):
        # The window is painted as soon as it is shown, which comes before
        # set_gfx_mode() loads its first palette; a table of colours that
        # memory left over would show on the screen.
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "colours")
            result = wine.wine_run([wine.CONVERSION_EXE, "Z:" + out])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(out) as f:
                colours = f.read().split()
        figure(f"Windows: colours of indices 0 to 15 before the first palette: "
               f"{sorted(set(colours))}")
        self.assertEqual(colours, ["0x000000"] * 16)


class Repeatable(unittest.TestCase):
    def test_every_picture_is_a_frame_of_the_seeded_run(self):
        with WineDesktop() as x:
            p, seed, shown, _ = seeded_run(self, x, ByCrc(100), 3.0)
            figure(f"Windows: seed {seed} (faked start {FAKE_SEED}); frames shown "
                   f"{shown[0]} to {shown[-1]}, {len(set(shown))} distinct")
            self.assertLessEqual(shown[0], 3, "the first frames were missed")
            self.assertGreater(len(set(shown)), 20)

    def test_the_windows_runtime_gives_other_runs_than_glibc(self):
        # The expected pictures must come from the Windows build itself.
        self.assertNotEqual(ByCrc(5).expected(FAKE_SEED), expected_crcs(FAKE_SEED, 5))


def goes_on(test, p, by_crc, seed, shown):
    """Follows the program for a second more, once the keys are let go:
    every picture the next frames of the run that `shown` followed, and the
    run going on, past its last frame shown by several. (A count of frames
    from the start would depend on how fast the machine lets the program
    run.)"""
    pictures = [pic for _, pic in p.window.redraws(1.0, grab=True)]
    test.assertTrue(pictures, "no picture in the second after the keys")
    # The test's own work since the keys (finding the seed among several,
    # each a run of frames.exe) may have let the run go far on meanwhile.
    by_crc.at_least(frames_so_far(p))
    frame = by_crc.frame(seed)
    torn = []
    after = match_run(test, [by_crc(pic) for pic in pictures], by_crc.expected(seed)[shown[-1]:],
                      ByCrc.blank, pictures, lambda k: frame(shown[-1] + k), torn,
                      before=frame(shown[-1]))
    caught["pictures"] += len(pictures)
    caught["torn"] += len(torn)
    test.assertGreater(after[-1] if after else 0, 5,
                       f"the run stopped: in the second after the keys, frames {after} after frame "
                       f"{shown[-1]}")


class Keys(unittest.TestCase):
    def test_holding_enter_shows_only_first_steps_until_released(self):
        with WineDesktop() as x:
            p = Program(self, x)
            time.sleep(0.5)
            check_enter_held(self, x, p.window)

    def test_keypad_enter_and_other_keys_change_nothing(self):
        keys = ["KP_Enter", "space", "a", "Tab", "Shift_L", "F1", "Up", "BackSpace", "KP_0",
                "Delete", "Control_L", "End"]
        with WineDesktop() as x:
            def press_all(_program):
                time.sleep(0.3)
                for k in keys:
                    x.hold([k], 0.15)
                x.hold(keys, 0.3)

            by_crc = ByCrc(200)
            p, seed, shown, _ = seeded_run(self, x, by_crc, 4.0, during=press_all)
            figure(f"Windows: other keys held, frames {shown[0]} to {shown[-1]} of one run")
            self.assertLessEqual(shown[0], 3)
            self.assertGreater(len(set(shown)), 30)
            goes_on(self, p, by_crc, seed, shown)
            self.assertIsNone(p.proc.poll())


    def test_alt_f10_and_alt_space_open_no_menu_and_leave_esc_working(self):
        # In many programs these open the window's system menu; the
        # library's window takes every system key itself while its keyboard
        # is installed, so none reaches Windows' menu handling here.
        presses = [["Alt_L"], ["F10"], ["Alt_L", "space"], ["Alt_R"], ["F10"]]
        with WineDesktop() as x:
            others = []

            def press_all(_program):
                conn = x.connect()
                try:
                    time.sleep(0.3)
                    for keys in presses:
                        x.hold(keys, 0.3)
                        time.sleep(0.2)
                        # A menu would be a window of its own on the desktop.
                        desktop = x.desktop(conn.screen().root)
                        others.extend(w for w in desktop.query_tree().children
                                      if w.get_attributes().map_state == X.IsViewable and
                                      w.get_wm_name() != "twofires")
                finally:
                    conn.close()

            # The true clock, as faketime slows Wine's exit.
            by_crc = ByCrc(200)
            p, seed, shown, _ = seeded_run(self, x, by_crc, 4.5, during=press_all,
                                           fake_clock=False)
            figure(f"Windows: Alt, F10, Alt+Space held: frames {shown[0]} to {shown[-1]} of "
                   f"one run, {len(others)} other windows")
            self.assertEqual(others, [], "a menu opened")
            self.assertLessEqual(shown[0], 3)
            goes_on(self, p, by_crc, seed, shown)
            end_on_esc(self, x, p, "after Alt, F10, Alt+Space")


class Ending(unittest.TestCase):
    def test_esc_ends_the_program_with_status_0_and_its_window_goes(self):
        for keys in (["Escape"], ["Escape", "Return"]):
            with self.subTest(keys=keys), WineDesktop() as x:
                p = Program(self, x)
                time.sleep(0.5)
                end_on_esc(self, x, p, "in the desktop", keys)


def ready_for_keys(test, x, p, timeout=5.0):
    """Waits until the program's window is the active one, where Wine sends
    the keys, and the program has drawn a frame since, in the loop that
    reads them; returns the seconds that took. A key pressed before the
    window is active goes elsewhere, and the library does not see a key
    that was already down when its window became active."""
    t0 = time.monotonic()
    if p.window.wait_active(timeout) is None:
        test.fail(f"the window was not made active within {timeout} s: its title bar is "
                  f"{p.window.title_colour()}; the screen in {harness.save_screen(test, x, 'screen')}")
    if p.window.first_redraw(2.0) is None:
        test.fail(f"no frame drawn within 2 s of the window being made active; the screen in "
                  f"{harness.save_screen(test, x, 'screen')}")
    return time.monotonic() - t0


def keyboard_focus(x):
    """Where the X server sends the keys: the window that has its focus, or,
    with the focus on the pointer's root, the window under the pointer;
    each named."""
    def named(w):
        if not w:
            return "no window"
        try:
            return f"0x{w.id:x} {w.get_wm_name()!r}"
        except Exception as e:  # a window gone meanwhile
            return f"0x{w.id:x} ({type(e).__name__})"
    focus = x.conn.get_input_focus().focus
    if isinstance(focus, int):
        return (f"the X focus {'on the pointer' if focus == X.PointerRoot else 'nowhere'}, the "
                f"pointer over {named(x.root.query_pointer().child)}")
    return f"the X focus on {named(focus)}"


def after_esc(test, x, p):
    """What a program that Esc did not end does next, to tell a key that was
    not seen from a program that is stuck: whether it redraws, whether its
    window is active, what a second Esc does; and a picture of the screen."""
    screen = harness.save_screen(test, x, "screen")
    if p.proc.poll() is not None or p.window.gone():
        return f"the window is gone, status {p.proc.poll()}; the screen in {screen}"
    redraws = len(p.window.redraws(1.0))
    title = p.window.title_colour()
    x.hold(["Escape"], 0.3)
    status = wait_exit(p.proc, 3.0)
    # A program that runs on and sees no key: where its threads are, its
    # input thread's among them, and which other processes are there.
    threads = ("" if status is not None else
               f"; its threads: {wine.stuck_threads(test, x.display, x.exe, wine.written(p.proc))}")
    return (f"then {redraws} redraws in 1 s, its title bar {title}"
            f"{' (active)' if title == wine.ACTIVE_TITLE else ''}, {keyboard_focus(x)}, and a "
            f"second Esc gave status {status}{threads}; the screen in {screen}")


def ends(test, x, p, label, t0, window_limit=3.0, report=True):
    """After a key that ends the program, pressed at `t0`: its window must go
    within `window_limit` seconds, which a user sees; then the program must
    end, in Wine's own time (END_LIMIT); and once it has, its window must be
    gone. Returns its status; a failure says how long it waited. With
    `report`, the times are a figure."""
    gone = p.window.wait_gone(max(0.0, window_limit - (time.monotonic() - t0)))
    if gone is None:
        test.fail(f"{label}: the window is still there {window_limit} s after the key; "
                  f"{after_esc(test, x, p)}")
    window = time.monotonic() - t0
    status = wait_exit(p.proc, wine.END_LIMIT)
    took = time.monotonic() - t0
    if status is None:
        test.fail(f"{label}: the window went {window:.2f} s after the key, and the program did "
                  f"not end in the {wine.END_LIMIT:.0f} s after that; its threads: "
                  f"{wine.stuck_threads(test, x.display, x.exe, wine.written(p.proc))}; "
                  f"{after_esc(test, x, p)}")
    test.assertTrue(p.window.gone(), f"{label}: the window is back after the program's end")
    if report:
        figure(f"Windows: {label}: the window gone after {window * 1000:.0f} ms, "
               f"status {status} after {took * 1000:.0f} ms")
    return status


def end_on_esc(test, x, p, label, keys=("Escape",), window_limit=3.0):
    """Holds Esc (and `keys`) for 0.3 s: the window must go within
    `window_limit` s, and the program end with status 0."""
    if p.window.title_colour() is not None:  # in the virtual desktop
        ready_for_keys(test, x, p)
    t0 = time.monotonic()
    x.hold(list(keys), 0.3)
    test.assertEqual(ends(test, x, p, f"{label}: {'+'.join(keys)} held 0.3 s", t0, window_limit), 0)


class OutsideTheDesktop(unittest.TestCase):
    """Each window an X window of its own, as Wine shows programs on a
    Linux desktop, and focused as a window manager would focus it."""

    def test_the_window_has_the_programs_icon_and_esc_ends_it_focused(self):
        with WineDesktop(virtual=False) as x:
            p = Program(self, x)
            self.assertEqual(p.window.size(), (WIDTH, HEIGHT))
            prop = p.window.xwin.get_full_property(x.conn.intern_atom("_NET_WM_ICON"),
                                                   X.AnyPropertyType)
            self.assertIsNotNone(prop, "no _NET_WM_ICON")
            icons, values, i = {}, list(prop.value), 0
            while i + 2 <= len(values):
                w, h = values[i], values[i + 1]
                icons[(w, h)] = values[i + 2:i + 2 + w * h]
                i += 2 + w * h
            figure(f"Windows: _NET_WM_ICON sizes {sorted(icons)}")
            self.assertIn((32, 32), icons)
            for (w, h), argb in icons.items():
                self.assertEqual(w, h)
                self.assertIn(w, ICON_SIZES)
                rgba = b"".join(bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24))
                                for v in argb)
                self.assertEqual(rgba, png_rgba(os.path.join(SOURCE, "data", "icons",
                                                             f"{w}x{h}.png")),
                                 f"the {w}x{h} icon is not the program's")

            # The library's exit used to hang here, with the window focused.
            time.sleep(0.5)
            x.run("xdotool", "windowfocus", "--sync", str(p.window.id))
            self.assertEqual(x.conn.get_input_focus().focus.id, p.window.id)
            end_on_esc(self, x, p, "outside the desktop, focused",
                       window_limit=3.0 + wine.NO_WINDOW_MANAGER_WAIT)


def reg_values(x, key):
    """The values under a registry key of the tests' prefix, or None when
    there is no such key."""
    result = wine.wine_run(["reg", "query", key], x.display)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        m = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
        if m:
            values[m.group(1)] = m.group(3).strip()
    return values


def uninstall(x, folder):
    """Runs the uninstaller in `folder` silently, and waits for the folder
    to go: the uninstaller runs on from a copy of itself, and removes its
    folder last, while Wine runs."""
    wine.wine_run([os.path.join(folder, "uninstall.exe"), "/S"], x.display)
    deadline = time.monotonic() + 30
    while os.path.exists(folder) and time.monotonic() < deadline:
        time.sleep(0.2)


def user_folder(*parts):
    """The one folder of the prefix's user, under drive_c/users."""
    found = glob.glob(os.path.join(wine.PREFIX, "drive_c", "users", "*", *parts))
    found = [f for f in found if "/users/Public/" not in f]
    return found[0] if len(found) == 1 else None


class Installer(unittest.TestCase):
    def test_silent_install_start_menu_uninstall_entry_run_and_silent_uninstall(self):
        with WineDesktop() as x:
            t0 = time.monotonic()
            result = wine.wine_run([SETUP, "/S"], x.display, timeout=60)
            installed_in = time.monotonic() - t0
            self.assertEqual(result.returncode, 0, result.stderr)
            programs = user_folder("AppData", "Local", "Programs")
            self.assertIsNotNone(programs, "nothing installed under AppData\\Local\\Programs")
            folder = os.path.join(programs, "twofires")
            self.assertEqual(sorted(os.listdir(folder)),
                             ["LICENSE-allegro.txt", "LICENSE.txt", "README.txt", "twofires.exe",
                              "uninstall.exe"])
            with zipfile.ZipFile(ZIP) as z:
                packed = z.read(f"twofires-{VERSION}-win64/twofires.exe")
            with open(os.path.join(folder, "twofires.exe"), "rb") as f:
                self.assertTrue(f.read() == packed, "the installed program is not the zip's")

            menu = user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                               "Programs")
            shortcut = os.path.join(menu, "Two Fires.lnk")
            self.assertTrue(os.path.isfile(shortcut), "no Start-menu entry")
            with open(shortcut, "rb") as f:
                link = f.read()
            # It starts the installed program, with the program's own icon.
            self.assertGreaterEqual(link.lower().count("twofires\\twofires.exe".encode("utf-16-le")),
                                    1, link)

            entry = reg_values(x, UNINSTALL_KEY)
            figure(f"Windows installer: installed in {installed_in:.1f} s; uninstall entry {entry}")
            self.assertIsNotNone(entry, "no uninstall entry")
            self.assertEqual(entry["DisplayName"], "Two Fires")
            self.assertEqual(entry["DisplayVersion"], VERSION)
            self.assertEqual(entry["Publisher"], copyright_line().split(" ", 3)[3])
            self.assertIn("uninstall.exe", entry["UninstallString"])
            self.assertTrue(entry["QuietUninstallString"].endswith(" /S"))
            self.assertIn("twofires.exe", entry["DisplayIcon"])

            # The installed program, as the Start menu starts it.
            x.exe = os.path.join(folder, "twofires.exe")
            p, seed, shown, _ = seeded_run(self, x, ByCrc(100), 3.0, fake_clock=False)
            self.assertLessEqual(shown[0], 3)
            self.assertGreater(len(set(shown)), 20)
            end_on_esc(self, x, p, "installed")

            t0 = time.monotonic()
            uninstall(x, folder)
            figure(f"Windows installer: uninstalled in {time.monotonic() - t0:.1f} s")
            self.assertFalse(os.path.exists(folder), os.listdir(folder) if os.path.exists(folder)
                             else "")
            self.assertFalse(os.path.exists(shortcut), "the Start-menu entry is left")
            self.assertIsNone(reg_values(x, UNINSTALL_KEY), "the uninstall entry is left")


class StartUp(unittest.TestCase):
    def test_every_start_on_a_busy_machine_shows_the_window_and_ends_on_esc(self):
        # The library's window thread once took a message off its queue in
        # two looks, and a paint sent between them left it waiting for good,
        # with install_keyboard() waiting for it. That happens in about one
        # start in four with one core busy, and only now and then on an idle
        # machine: twelve starts catch it nearly always.
        starts = 12
        busy = subprocess.Popen(["sh", "-c", "while :; do :; done"])
        self.addCleanup(lambda: (busy.kill(), busy.wait(10)))
        with WineDesktop() as x:
            shown, readied = [], []
            for n in range(starts):
                try:
                    p = Program(self, x)
                except AssertionError:
                    figure(f"Windows: start {n + 1} of {starts} with one core busy hung")
                    raise
                shown.append(p.shown_after)
                ready = ready_for_keys(self, x, p)
                readied.append(ready)
                t0 = time.monotonic()
                x.hold(["Escape"], 0.3)
                status = ends(self, x, p, f"start {n + 1}, Esc pressed {ready:.2f} s after the "
                              "window was mapped", t0, report=False)
                self.assertEqual(status, 0, f"start {n + 1}")
            figure(f"Windows: {starts} starts with one core busy: window after "
                   f"{min(shown) * 1000:.0f} to {max(shown) * 1000:.0f} ms, active and drawn "
                   f"{min(readied) * 1000:.0f} to {max(readied) * 1000:.0f} ms later")


    def restarts(self, starts, *mode, stall=10.0):
        """Runs restarts.exe for `starts` starts and stops of the library in
        one process; fails if one does not end within `stall` seconds,
        however long they all take. Returns the time they took."""
        with WineDesktop() as x, tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "starts")
            t0 = time.monotonic()
            proc = subprocess.Popen(["timeout", "-s", "KILL", str(wine.LIMIT * 2), *wine.FIXED,
                                     "wine", wine.RESTARTS_EXE, str(starts), "Z:" + out, *mode],
                                    env=wine.wine_env(x.display), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.addCleanup(harness.stop, proc)

            def lines():
                try:
                    with open(out) as f:
                        return f.read().splitlines()
                except FileNotFoundError:
                    return []

            done, last = 0, time.monotonic()
            while proc.poll() is None and time.monotonic() - last < stall:
                now = len([line for line in lines() if line.isdigit()])
                if now != done:
                    done, last = now, time.monotonic()
                time.sleep(0.05)
            status = wait_exit(proc, 1.0)
            took = time.monotonic() - t0
            got = lines()
            done = [line for line in got if line.isdigit()]
            if len(done) < starts and status is None:
                self.fail(f"{' '.join(mode)}: start {len(done) + 1} did not end within "
                          f"{stall:.0f} s: {got[len(done):]}; its threads: "
                          f"{wine.stuck_threads(self, x.display, wine.RESTARTS_EXE, wine.written(proc))}")
            self.assertEqual(done, [str(n) for n in range(1, starts + 1)],
                             f"{' '.join(mode)}: {got[len(done):]}")
            self.assertEqual(status, 0)
            return took

    def test_forty_starts_of_the_library_in_one_process_all_end(self):
        # The same paint at each start of the library, in one process, each
        # time with a window thread made anew: without the mend, a start
        # hangs within the first few. A start takes 0.1 s on a quiet machine
        # and 0.5 s beside three browsers taking screenshots: what fails is
        # a start that does not end within 10 s, however long the forty
        # take.
        took = self.restarts(40)
        figure(f"Windows: the library started and stopped 40 of 40 times in one process, "
               f"in {took:.1f} s")

    def test_the_library_stops_when_its_window_thread_has_gone_first(self):
        # The exit tells the window thread to end, then waits for it. Kept
        # from running in between, the exiting thread finds the thread gone,
        # and new handles made since: the stop must still end. Here the
        # thread is ended, and the handles made, before each stop.
        took = self.restarts(3, "thread-gone")
        figure(f"Windows: the library stopped 3 of 3 times after its window thread had "
               f"gone and new handles were made, in {took:.1f} s")

    def test_the_keyboard_stops_whole_when_the_window_is_activated_meanwhile(self):
        # The window thread takes up the keyboard whenever the window is
        # activated, as when the focus comes back to it from a message box
        # that closed, or during an exit on Esc. Here the window is
        # activated while the keyboard is being removed, and the window
        # thread is held inside taking it up until the removal has
        # returned: it must find the keyboard whole, or none.
        took = self.restarts(3, "activated-in-stop")
        figure(f"Windows: the keyboard removed 3 of 3 times with the window activated "
               f"meanwhile, in {took:.1f} s")


class StartUpFailure(unittest.TestCase):
    def test_a_window_that_cannot_open_is_reported_in_a_message_box(self):
        # A desktop smaller than the window: the library refuses the mode.
        with WineDesktop(size="640x480") as x:
            p = x.start()
            self.addCleanup(harness.stop, p)

            def boxes():
                # The library's own window waits off the desktop, at -100, -100.
                return [(w, g) for w, g in ((w, w.get_geometry()) for w in x.windows())
                        if g.x >= 0 and g.y >= 0 and g.width > 100]

            def box_picture():
                found = boxes()
                if len(found) != 1:
                    return None
                w, g = found[0]
                return w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data

            deadline = time.monotonic() + 10
            shown = []
            while not shown and time.monotonic() < deadline:
                shown = boxes()
                time.sleep(0.1)
            self.assertEqual(len(shown), 1, "no message box")
            g = shown[0][1]
            self.assertLess((g.width, g.height), (WIDTH, HEIGHT))
            self.assertIsNone(p.poll(), "ended before the message was read")
            # Return once the box is drawn in full, its OK button in it.
            settled = None
            while time.monotonic() < deadline:
                picture = box_picture()
                if picture is not None and picture == settled:
                    break
                settled = picture
                time.sleep(0.05)
            # Wine shows the library's box inactive, with a grey title bar (a
            # plain program's box is active): Wine 8 gives it the keys all the
            # same, Wine 10 only once it is clicked, as a user does.
            if wine.major_version() >= 10:
                at = x.root.translate_coords(shown[0][0], g.width // 2, 12)
                x.run("xdotool", "mousemove", str(at.x), str(at.y), "click", "1")
                figure("Windows: Wine 10: the message box's title bar clicked before Return")
            t0 = time.monotonic()
            x.hold(["Return"], 0.2)  # OK
            # The box goes at once, which a user sees; the program then ends
            # in Wine's own time.
            while boxes() and time.monotonic() - t0 < 3.0:
                time.sleep(0.02)
            closed = time.monotonic() - t0
            if boxes():
                screen = harness.save_screen(self, x, "screen")
                x.hold(["Return"], 0.2)
                self.fail(f"the message box is still shown 3 s after Return; a second Return "
                          f"gave status {wait_exit(p, 3.0)}; the screen before it in {screen}")
            status = wait_exit(p, wine.END_LIMIT)
            figure(f"Windows: desktop 640x480: a {g.width}x{g.height} message box, closed "
                   f"{closed * 1000:.0f} ms after OK, status {status} after "
                   f"{(time.monotonic() - t0) * 1000:.0f} ms")
            if status is None:
                screen = harness.save_screen(self, x, "screen")
                self.fail(f"the message box went {closed:.2f} s after Return, and the program did "
                          f"not end in the {wine.END_LIMIT:.0f} s after that; its threads: "
                          f"{wine.stuck_threads(self, x.display, x.exe, wine.written(p))}; "
                          f"the screen in {screen}")
            self.assertEqual(status, 1)
            self.assertEqual(x.windows(), [], "a window is left after the program's end")


class Pace(unittest.TestCase):
    def test_a_frame_every_50_to_55_ms_at_little_cpu(self):
        # Wine hands the window's pixels to X at most every 50 ms or so, and
        # so shows about every other frame; which frame each picture is tells
        # the program's own pace. On a busy machine the program's thread,
        # woken at the end of its pause, may wait for a CPU before it runs:
        # the kernel counts that wait, and the pace that is the program's
        # is its period less that wait (its pause and its own work).
        waits = []

        def follow(program):
            until = time.monotonic() + config.TOOL_LIMIT
            while not waits and time.monotonic() < until:
                pid = program.pid()
                if pid is not None:
                    waits.append((time.monotonic(), run_queue_seconds(pid)))
                else:
                    time.sleep(0.05)

        with WineDesktop() as x:
            p, seed, shown, times = seeded_run(self, x, ByCrc(200), 6.0, during=follow)
            pid = p.pid()
            self.assertIsNotNone(pid)
            self.assertTrue(waits, "the program's process was not found")
            waits.append((time.monotonic(), run_queue_seconds(pid)))
            cpu0, t0 = cpu_seconds(pid), time.monotonic()
            time.sleep(3.0)
            use = (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
            seen = list(zip(times, shown))
            periods = [(tb - ta) * 1000 / (kb - ka)
                       for (ta, ka), (tb, kb) in zip(seen, seen[1:]) if kb > ka]
            median = statistics.median(periods)
            # The mean period over the frames seen while the waits were
            # counted, and the part of it that the thread spent waiting.
            (w0_at, w0), (w1_at, w1) = waits
            within = [(t, k) for t, k in seen if w0_at <= t <= w1_at]
            self.assertGreater(len(within), 20, "too few pictures while the waits were counted")
            mean = (within[-1][0] - within[0][0]) * 1000 / (within[-1][1] - within[0][1])
            waited = (w1 - w0) / (w1_at - w0_at) * mean
            figure(f"Windows: frame period median {median:.2f} ms over frames {shown[0]} to "
                   f"{shown[-1]} ({len(shown)} pictures, {1000 / median:.1f} frames a second); "
                   f"mean {mean:.2f} ms, of which the program's thread waited for a CPU "
                   f"{waited:.2f} ms; cpu {use * 100:.2f}% of one core")
            self.assertGreaterEqual(median, 50)
            self.assertLessEqual(mean - waited, 55,
                                 f"the program's own pace: {mean:.2f} ms a frame, less the "
                                 f"{waited:.2f} ms that it waited for a CPU")
            self.assertLess(use, 0.5)


if __name__ == "__main__":
    unittest.main()
