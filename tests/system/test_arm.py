"""The pace of the arm64 package's program under qemu's emulation, which
the test command runs with the arm64 window tests (TWOFIRES_EMULATOR)."""
import statistics
import time
import unittest

import harness
from harness import Program, XServer, figure, run_queue_seconds


class EmulatedPace(unittest.TestCase):
    def test_about_20_frames_a_second_under_emulation(self):
        if not harness.EMULATOR:
            self.skipTest("the program runs under no emulator here (TWOFIRES_EMULATOR): the "
                          "test command runs this with the arm64 window tests")
        # qemu translates the program's own work, about 1 ms a frame, and
        # the pause is the machine's own. On a busy machine the program's
        # thread, woken at the end of its pause, may wait for a CPU before
        # it runs: the kernel counts that wait, and the pace that is the
        # program's is its period less that wait.
        with XServer() as x:
            p = Program(self, x)
            time.sleep(0.5)
            pid = p.proc.pid
            w0, t0 = run_queue_seconds(pid), time.monotonic()
            times = [t for t, _ in p.window.redraws(5.0)]
            w1, t1 = run_queue_seconds(pid), time.monotonic()
            periods = [(b - a) * 1000 for a, b in zip(times, times[1:])]
            self.assertGreater(len(periods), 50, "too few frames")
            median = statistics.median(periods)
            waited = (w1 - w0) / (t1 - t0) * median
            figure(f"under emulation: frame period median {median:.2f} ms over {len(periods)} "
                   f"frames, of which the program's thread waited for a CPU {waited:.2f} ms")
            self.assertGreaterEqual(median, 49.5)
            self.assertLessEqual(median - waited, 55,
                                 f"the program's own pace: {median:.2f} ms a frame, less the "
                                 f"{waited:.2f} ms that it waited for a CPU")


if __name__ == "__main__":
    unittest.main()
