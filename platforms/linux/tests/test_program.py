"""The program's start and end: its window, Esc, and a display it cannot open."""
import os
import time
import unittest

from xserver import XServer
from harness import HEIGHT, Program, WIDTH, failure_line, figure, wait_exit


class StartAndEnd(unittest.TestCase):
    def test_one_window_of_800x600_appears_within_2_s(self):
        with XServer() as x:
            t0 = time.monotonic()
            p = Program(self, x)
            took = time.monotonic() - t0
            figure(f"window mapped after {took * 1000:.0f} ms")
            self.assertLess(took, 2.0)
            self.assertEqual(p.window.size(), (WIDTH, HEIGHT))
            time.sleep(0.3)
            self.assertEqual(len(x.top_level_windows()), 1)

    def test_esc_ends_the_program_with_status_0_within_half_a_second(self):
        for keys in (["Escape"], ["Escape", "Return"]):
            with self.subTest(keys=keys), XServer() as x:
                p = Program(self, x)
                time.sleep(0.5)
                t0 = time.monotonic()
                x.key_down(*keys)
                status = wait_exit(p.proc, 0.5)
                took = time.monotonic() - t0
                x.key_up(*keys)
                figure(f"{'+'.join(keys)}: status {status} after {took * 1000:.0f} ms")
                self.assertEqual(status, 0)


class NoDisplay(unittest.TestCase):
    def check_fails_cleanly(self, env):
        line = failure_line(self, env, f"DISPLAY={env.get('DISPLAY')!r}")
        self.assertIn("twofires: starting the Allegro library failed", line)

    def test_display_unset(self):
        self.check_fails_cleanly({k: v for k, v in os.environ.items() if k != "DISPLAY"})

    def test_display_naming_no_server(self):
        self.check_fails_cleanly(dict(os.environ, DISPLAY=":987"))


if __name__ == "__main__":
    unittest.main()
