"""The program as a user meets it: its window, its keys, its pixels, its pace."""
import os
import statistics
import threading
import time
import unittest

from config import SOURCE, TOOL_LIMIT
from xserver import XServer
from harness import (BLANK, FAKE_SEED, FIRE_A, FIRE_B, PALETTE, Program, check_colours_and_shapes,
                     check_enter_held, cpu_seconds, expected_frames, faked, figure, match_seeded_run,
                     scale6, wait_exit)
from packages import check_known_to_the_desktop



class WindowAndColours(unittest.TestCase):
    def test_only_black_orange_and_light_blue_in_rectangles_and_discs(self):
        with XServer(depth=24) as x:
            p = Program(self, x)
            check_colours_and_shapes(self, p.window)

    def test_palette_entries_0_to_4_and_black_elsewhere(self):
        with XServer(depth=8) as x:
            p = Program(self, x)
            # The library's X thread writes the palette into the colormap
            # when it gets to it, which may be after the first frame: the
            # colormap is read until it holds the palette, for up to 2 s.
            wanted = [tuple(map(scale6, PALETTE.get(index, (0, 0, 0)))) for index in range(256)]
            deadline = time.monotonic() + 2.0
            cmap = p.window.colormap()
            while cmap != wanted and time.monotonic() < deadline:
                time.sleep(0.05)
                cmap = p.window.colormap()
            for index in range(256):
                self.assertEqual(cmap[index], wanted[index], f"entry {index}, 2 s after the window")
            pic = p.window.capture()
            self.assertEqual(set(pic.indices) - {0, FIRE_A, FIRE_B}, set())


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
            check_enter_held(self, x, p.window)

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
            _, shown = match_seeded_run(self, [p.indices for p in pictures], pictures,
                                        [FAKE_SEED], lambda seed: expected,
                                        lambda seed: expected.__getitem__, BLANK)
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
            _, shown = match_seeded_run(self, [p.indices for p in pictures], pictures,
                                        [FAKE_SEED], lambda seed: expected,
                                        lambda seed: expected.__getitem__, BLANK)
            self.assertLessEqual(shown[0], 1, "the first frames were missed")
            self.assertGreater(len(set(shown)), 20)
            runs.append(shown)
            figure(f"frames shown: {shown[0]} to {shown[-1]}, {len(set(shown))} distinct")
        # Both runs showed the same frames from the start. A frame may be
        # caught twice, when the server reports two redraws of it (seen for
        # frame 0, in one run of two): the frames are compared, not the
        # redraws. And the first frame may be missed, as above, when the
        # picture is read after the second was drawn (seen in autopkgtest's
        # Debian 13 testbed: one run showed frames 1 to 10 first, the other
        # 0 to 9): the frames are compared from the later run's start.
        start = max(runs[0][0], runs[1][0])
        common = min(runs[0][-1], runs[1][-1])
        self.assertEqual(sorted({k for k in runs[0] if start <= k <= common})[:10],
                         sorted({k for k in runs[1] if start <= k <= common})[:10])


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
