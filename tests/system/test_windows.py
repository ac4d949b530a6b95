"""The Windows build, twofires.exe, under Wine in a virtual X server: the
same checks as on Linux, on the real .exe and the Windows C runtime."""
import re
import statistics
import threading
import time
import unittest
import zlib

import wine
from harness import (BLANK, FAKE_SEED, FIRE_A, FIRE_B, HEIGHT, WIDTH, cpu_seconds,
                     expected_crcs, figure, match_run, wait_exit)
from test_window import check_colours_and_shapes, first_step_only
from wine import Program, WineDesktop, faked


def setUpModule():
    with WineDesktop() as x:
        if x.made_in is not None:
            figure(f"Wine prefix made in {x.made_in:.1f} s")


def seeded_run(test, x, pictures_for, seconds, during=None):
    """Starts the program with its clock faked to a known second and follows
    it for `seconds`; returns the program, the seed that its first picture
    shows (the program starts within a few seconds of the faked one), the
    frames shown and when each was seen."""
    p = Program(test, x, wrapper=faked())
    worker = threading.Thread(target=during) if during else None
    if worker:
        worker.start()
    redraws = p.window.redraws(seconds, grab=True)
    keys = [pictures_for(pic) for _, pic in redraws]
    if worker:
        worker.join()
    first = next((k for k in keys if k != pictures_for.blank), None)
    test.assertIsNotNone(first, "only blank pictures")
    for seed in range(FAKE_SEED, FAKE_SEED + 5):
        expected = pictures_for.expected(seed)
        # Wine shows about every other frame: the first seen may be any of
        # the first four.
        if first in expected[:4]:
            shown = match_run(test, keys, expected, pictures_for.blank)
            # The times at which the frames were seen, blank pictures left out.
            times = [t for (t, _), k in zip(redraws, keys) if k != pictures_for.blank]
            return p, seed, shown, times[-len(shown):]
    test.fail("the first picture is none of the first four frames of any seed "
              f"from {FAKE_SEED} to {FAKE_SEED + 4}")


class ByCrc:
    """Pictures compared by their CRC-32, the expected ones from frames.exe."""
    blank = zlib.crc32(BLANK)

    def __init__(self, count):
        self.count = count
        self.cache = {}

    def __call__(self, pic):
        return zlib.crc32(pic.indices)

    def expected(self, seed):
        if seed not in self.cache:
            self.cache[seed] = wine.frames_crcs(seed, self.count)
        return self.cache[seed]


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


class Keys(unittest.TestCase):
    def test_holding_enter_shows_only_first_steps_until_released(self):
        with WineDesktop() as x:
            p = Program(self, x)
            time.sleep(0.5)
            x.key_down("Return")
            try:
                time.sleep(0.2)
                held = [pic for _, pic in p.window.redraws(1.5, grab=True)]
            finally:
                x.key_up("Return")
            self.assertGreater(len(held), 15)
            for n, pic in enumerate(held):
                self.assertTrue(first_step_only(pic), f"picture {n} while Enter was held")
                self.assertGreater(pic.count(FIRE_A) + pic.count(FIRE_B), 0)
            self.assertGreater(len({pic.indices for pic in held}), len(held) // 2)
            after = [pic for _, pic in p.window.redraws(1.5, grab=True)]
            self.assertFalse(all(first_step_only(pic) for pic in after),
                             "the fires stayed at the edges after Enter was released")

    def test_keypad_enter_and_other_keys_change_nothing(self):
        keys = ["KP_Enter", "space", "a", "Tab", "Shift_L", "F1", "Up", "BackSpace", "KP_0",
                "Delete", "Control_L", "End"]
        with WineDesktop() as x:
            def press_all():
                time.sleep(0.3)
                for k in keys:
                    x.hold([k], 0.15)
                x.hold(keys, 0.3)

            p, seed, shown, _ = seeded_run(self, x, ByCrc(200), 4.0, during=press_all)
            figure(f"Windows: other keys held, frames {shown[0]} to {shown[-1]} of one run")
            self.assertLessEqual(shown[0], 3)
            self.assertGreater(len(set(shown)), 30)
            self.assertGreater(shown[-1], 60)
            self.assertIsNone(p.proc.poll())


class Ending(unittest.TestCase):
    def test_esc_ends_the_program_with_status_0_and_its_window_goes(self):
        for keys in (["Escape"], ["Escape", "Return"]):
            with self.subTest(keys=keys), WineDesktop() as x:
                p = Program(self, x)
                time.sleep(0.5)
                t0 = time.monotonic()
                x.key_down(*keys)
                time.sleep(0.3)
                x.key_up(*keys)
                status = wait_exit(p.proc, 3.0 - (time.monotonic() - t0))
                took = time.monotonic() - t0
                figure(f"Windows: {'+'.join(keys)} held 0.3 s: status {status} "
                       f"after {took * 1000:.0f} ms")
                # Ended by itself within the time, not by the time limit.
                self.assertEqual(status, 0)
                self.assertLess(took, 3.0)
                self.assertTrue(p.window.gone(), "the window is still there")


class StartUpFailure(unittest.TestCase):
    def test_a_window_that_cannot_open_is_reported_in_a_message_box(self):
        # A desktop smaller than the window: the library refuses the mode.
        with WineDesktop(size="640x480") as x:
            p = x.start()
            deadline = time.monotonic() + 10
            boxes = []
            while not boxes and time.monotonic() < deadline:
                # The library's own window waits off the desktop, at -100, -100.
                boxes = [g for g in (w.get_geometry() for w in x.windows())
                         if g.x >= 0 and g.y >= 0 and g.width > 100]
                time.sleep(0.1)
            self.assertEqual(len(boxes), 1, "no message box")
            g = boxes[0]
            self.assertLess((g.width, g.height), (WIDTH, HEIGHT))
            self.assertIsNone(p.poll(), "ended before the message was read")
            x.hold(["Return"], 0.2)  # OK
            status = wait_exit(p, 3.0)
            figure(f"Windows: desktop 640x480: a {g.width}x{g.height} message box, "
                   f"status {status} after OK")
            self.assertEqual(status, 1)
            self.assertEqual(x.windows(), [])


class Pace(unittest.TestCase):
    def test_about_19_frames_a_second_at_little_cpu(self):
        # Wine hands the window's pixels to X at most every 50 ms or so, and
        # so shows about every other frame; which frame each picture is tells
        # the program's own pace.
        with WineDesktop() as x:
            p, seed, shown, times = seeded_run(self, x, ByCrc(200), 6.0)
            pid = p.pid()
            self.assertIsNotNone(pid)
            cpu0, t0 = cpu_seconds(pid), time.monotonic()
            time.sleep(3.0)
            use = (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
            seen = list(zip(times, shown))
            periods = [(tb - ta) * 1000 / (kb - ka)
                       for (ta, ka), (tb, kb) in zip(seen, seen[1:]) if kb > ka]
            median = statistics.median(periods)
            figure(f"Windows: frame period median {median:.2f} ms over frames {shown[0]} to "
                   f"{shown[-1]} ({len(shown)} pictures, {1000 / median:.1f} frames a second); "
                   f"cpu {use * 100:.2f}% of one core")
            self.assertGreaterEqual(median, 50)
            self.assertLessEqual(median, 55)
            self.assertLess(use, 0.5)


if __name__ == "__main__":
    unittest.main()
