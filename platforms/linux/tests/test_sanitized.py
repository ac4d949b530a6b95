"""A real-window run of the program built with AddressSanitizer and
UndefinedBehaviorSanitizer: it must end on Esc with status 0 and no report,
leaks at exit included (the library leaves none, so nothing is suppressed)."""
import time
import unittest

from xserver import XServer
from harness import Program, figure, wait_exit


class SanitizedRun(unittest.TestCase):
    def test_20_s_with_new_runs_and_esc_has_no_finding(self):
        seconds = 20
        env = {
            "ASAN_OPTIONS": "detect_leaks=1:check_initialization_order=1:strict_init_order=1",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        }
        with XServer() as x:
            p = Program(self, x, **env)
            t0 = time.monotonic()
            frames = 0
            while time.monotonic() - t0 < seconds - 2:
                frames += len(p.window.redraws(4.0))
                x.hold(["Return"], 1.0)  # a run set-up in every frame
            frames += len(p.window.redraws(1.0))
            x.hold(["Escape"], 0.3)
            status = wait_exit(p.proc, 5)
            err = p.proc.stderr.read().decode(errors="replace") if status is not None else ""
            figure(f"{frames} frames in {time.monotonic() - t0:.0f} s; status {status}")
            self.assertEqual(err, "", "the sanitizers reported something")
            self.assertEqual(status, 0)
            self.assertGreater(frames, 10 * (seconds - 5))


if __name__ == "__main__":
    unittest.main()
