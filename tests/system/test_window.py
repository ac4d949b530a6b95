"""The program as a user meets it: its window, its keys, its pixels, its pace."""
import os
import statistics
import threading
import time
import unittest

from Xlib import X, Xutil

from harness import (BLANK, FAKE_SEED, FIRE_A, FIRE_B, HEIGHT, LIGHT_BLUE, ORANGE, OUTSIDE,
                     PALETTE, TOOL_LIMIT, WIDTH, Program, XServer, cpu_seconds, expected_frames,
                     faked, figure, match_run, png_rgba, scale6, wait_exit)

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class WindowAndColours(unittest.TestCase):
    def test_only_black_orange_and_light_blue_in_rectangles_and_discs(self):
        with XServer(depth=24) as x:
            p = Program(self, x)
            check_colours_and_shapes(self, p.window)

    def test_palette_entries_0_to_4_and_black_elsewhere(self):
        with XServer(depth=8) as x:
            p = Program(self, x)
            time.sleep(0.3)
            cmap = p.window.colormap()
            for index in range(256):
                want = tuple(map(scale6, PALETTE.get(index, (0, 0, 0))))
                self.assertEqual(cmap[index], want, f"entry {index}")
            pic = p.window.capture()
            self.assertEqual(set(pic.indices) - {0, FIRE_A, FIRE_B}, set())


def check_enter_held(test, x, window, settle):
    """Holds Enter for 1.5 s after `settle` seconds, a few frames, so that
    the key has been seen: every picture meanwhile is the first step of a
    fresh run; once it is released, the run goes on."""
    x.key_down("Return")
    try:
        time.sleep(settle)
        held = [pic for _, pic in window.redraws(1.5, grab=True)]
    finally:
        x.key_up("Return")
    test.assertGreater(len(held), 15)
    for n, pic in enumerate(held):
        test.assertTrue(first_step_only(pic), f"picture {n} while Enter was held")
        test.assertGreater(pic.count(FIRE_A) + pic.count(FIRE_B), 0)
    # Fresh runs, not the same one: the pictures differ.
    test.assertGreater(len({pic.indices for pic in held}), len(held) // 2)
    after = [pic for _, pic in window.redraws(1.5, grab=True)]
    test.assertFalse(all(first_step_only(pic) for pic in after),
                     "the fires stayed at the edges after Enter was released")


def check_colours_and_shapes(test, window):
    """Over a few seconds of pictures: only black, orange and light blue;
    orange in 9 x 7 rectangles at cell corners, light blue in discs all of
    one shape."""
    time.sleep(0.5)
    seen = {FIRE_A: 0, FIRE_B: 0}
    lone_rects, lone_discs = 0, []
    for _ in range(6):
        pic = window.capture()
        test.assertEqual(pic.count(OUTSIDE), 0, "a colour outside black, "
                         f"orange {ORANGE} and light blue {LIGHT_BLUE}")
        for index in seen:
            seen[index] += pic.count(index)
        lone_rects += check_rectangles(test, pic)
        lone_discs += lone_disc_shapes(pic)
        time.sleep(0.4)
    test.assertGreater(seen[FIRE_A], 0, "no orange at all")
    test.assertGreater(seen[FIRE_B], 0, "no light blue at all")
    test.assertGreater(lone_rects, 0, "no lone 9x7 rectangle seen")
    test.assertTrue(lone_discs, "no lone 11-pixel disc seen")
    # Every lone disc has the same shape, centred on a cell corner.
    test.assertEqual(len(set(lone_discs)), 1, "discs of different shapes")


def touches(pic, pixels, index):
    for x, y in pixels:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if 0 <= x + dx < WIDTH and 0 <= y + dy < HEIGHT and \
                        pic.index_at(x + dx, y + dy) == index:
                    return True
    return False


def check_rectangles(test, pic):
    """Orange groups clear of any disc are unions of 9 x 7 rectangles at cell
    corners; returns how many were a single whole rectangle."""
    singles = 0
    for group in pic.components(FIRE_A):
        if touches(pic, group, FIRE_B):
            continue
        xs = [p[0] for p in group]
        ys = [p[1] for p in group]
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
        test.assertEqual((x0 % 8, y0 % 6), (0, 0), f"rectangle at {x0},{y0}")
        test.assertTrue((x1 - x0) % 8 == 0 or x1 == WIDTH - 1, f"width at {x0},{y0}")
        test.assertTrue((y1 - y0) % 6 == 0 or y1 == HEIGHT - 1, f"height at {x0},{y0}")
        if (x1 - x0 + 1, y1 - y0 + 1) == (9, 7):
            test.assertEqual(len(group), 63, f"rectangle at {x0},{y0} is not filled")
            singles += 1
    return singles


def lone_disc_shapes(pic):
    """The shapes (pixels relative to the centre) of light-blue groups that
    are one whole disc 11 pixels across, clear of rectangles and edges."""
    shapes = []
    for group in pic.components(FIRE_B):
        xs = [p[0] for p in group]
        ys = [p[1] for p in group]
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
        if (x1 - x0 + 1, y1 - y0 + 1) != (11, 11) or touches(pic, group, FIRE_A):
            continue
        cx, cy = x0 + 5, y0 + 5
        if cx % 8 or cy % 6:
            shapes.append(("off the cell corner", cx, cy))
        else:
            shapes.append(frozenset((px - cx, py - cy) for px, py in group))
    return shapes


def first_step_only(pic):
    """True when orange lies only in cell column 2 and light blue only in
    the discs of cell columns 97 and 99: the first step of a fresh run."""
    orange = pic.columns_with(FIRE_A)
    blue = pic.columns_with(FIRE_B)
    return orange <= set(range(16, 25)) and blue <= set(range(771, 798))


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


class KnownToTheDesktop(unittest.TestCase):
    def test_the_class_names_the_entry_and_the_icon_is_the_installed_picture(self):
        with XServer(depth=24) as x:
            p = Program(self, x)
            check_known_to_the_desktop(self, p.window,
                                       os.path.join(SOURCE, "data", "twofires.desktop"),
                                       os.path.join(SOURCE, "data", "icons"))


class Keys(unittest.TestCase):
    def test_holding_enter_shows_only_first_steps_until_released(self):
        with XServer(depth=8) as x:
            p = Program(self, x)
            time.sleep(0.5)
            check_enter_held(self, x, p.window, 0.15)

    def test_keypad_enter_and_other_keys_change_nothing(self):
        keys = ["KP_Enter", "space", "a", "Tab", "Shift_L", "F1", "Up", "BackSpace", "KP_0",
                "Delete", "Control_L", "Alt_L", "End"]  # the last three: the library's emergency exit
        with XServer(depth=8) as x:
            expected = expected_frames(FAKE_SEED, 200)
            p = Program(self, x, wrapper=faked())

            def press_all():
                time.sleep(0.2)
                for k in keys:
                    x.hold([k], 0.15)
                x.hold(keys, 0.3)  # and all of them at once

            presser = threading.Thread(target=press_all)
            presser.start()
            pictures = [pic for _, pic in p.window.redraws(3.0, grab=True)]
            presser.join(TOOL_LIMIT)
            self.assertFalse(presser.is_alive(), "the keys are still being pressed")
            shown = match_run(self, [p.indices for p in pictures], expected, BLANK, pictures,
                              expected.__getitem__)
            figure(f"{len(pictures)} pictures, frames {shown[0]} to {shown[-1]} of one run")
            self.assertLessEqual(shown[0], 1)
            self.assertGreater(len(set(shown)), 40)
            self.assertIsNone(p.proc.poll())


class Repeatable(unittest.TestCase):
    def test_a_fixed_seed_shows_the_frames_the_step_code_computes(self):
        expected = expected_frames(FAKE_SEED, 100)
        runs = []
        for _ in range(2):
            with XServer(depth=8) as x:
                p = Program(self, x, wrapper=faked())
                pictures = [pic for _, pic in p.window.redraws(1.5, grab=True)]
                x.hold(["Escape"], 0.2)
                self.assertEqual(wait_exit(p.proc, 2), 0)
            shown = match_run(self, [p.indices for p in pictures], expected, BLANK, pictures,
                              expected.__getitem__)
            self.assertLessEqual(shown[0], 1, "the first frames were missed")
            self.assertGreater(len(set(shown)), 20)
            runs.append(shown)
            figure(f"frames shown: {shown[0]} to {shown[-1]}, {len(set(shown))} distinct")
        # Both runs showed the same frames from the start.
        common = min(runs[0][-1], runs[1][-1])
        self.assertEqual([k for k in runs[0] if k <= common][:10],
                         [k for k in runs[1] if k <= common][:10])


class Pace(unittest.TestCase):
    def test_about_20_frames_a_second_at_little_cpu(self):
        with XServer() as x:
            p = Program(self, x)
            time.sleep(0.5)
            cpu0, t0 = cpu_seconds(p.proc.pid), time.monotonic()
            times = [t for t, _ in p.window.redraws(5.0)]
            cpu = (cpu_seconds(p.proc.pid) - cpu0) / (time.monotonic() - t0)
            periods = [(b - a) * 1000 for a, b in zip(times, times[1:])]
            median = statistics.median(periods)
            figure(f"frame period median {median:.2f} ms over {len(periods)} frames; "
                   f"cpu {cpu * 100:.2f}% of one core")
            self.assertGreaterEqual(median, 45)
            self.assertLessEqual(median, 60)
            self.assertLess(cpu, 0.25)


if __name__ == "__main__":
    unittest.main()
