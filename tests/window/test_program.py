"""The built program started as a user starts it: exit on Esc, no display."""
import os
import subprocess
import time
import unittest

from harness import BINARY, XServer, stop, wait_exit


class EndsOnEsc(unittest.TestCase):
    def test_esc_held_ends_the_program_with_status_0(self):
        with XServer() as x:
            proc = x.start()
            try:
                self.assertIsNotNone(x.window(), "no window appeared")
                time.sleep(0.5)
                x.hold(["Escape"], 0.3)
                self.assertEqual(wait_exit(proc, 2), 0)
                self.assertEqual(proc.stderr.read(), b"")
            finally:
                stop(proc)


class NoDisplay(unittest.TestCase):
    def check_fails_cleanly(self, env):
        t0 = time.monotonic()
        result = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=10)
        elapsed = time.monotonic() - t0
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("twofires: starting the Allegro library failed", lines[0])
        self.assertEqual(result.stdout, "")
        self.assertLess(elapsed, 1.0)

    def test_display_unset(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.check_fails_cleanly(env)

    def test_display_naming_no_server(self):
        self.check_fails_cleanly(dict(os.environ, DISPLAY=":987"))


if __name__ == "__main__":
    unittest.main()
