"""The pace of the arm64 package's program under qemu's emulation, which
the test command runs with the arm64 window tests (TWOFIRES_EMULATOR)."""
import time
import unittest

import config
from xserver import XServer
from harness import Program, figure, main_thread_seconds


class EmulatedPace(unittest.TestCase):
    def test_the_pause_is_the_clocks_and_the_work_small_under_emulation(self):
        if not config.EMULATOR:
            self.skipTest("the program runs under no emulator here (TWOFIRES_EMULATOR): the "
                          "test command runs this with the arm64 window tests")
        # A frame is the program's work, then a pause of 50 ms. Under qemu
        # the work is the emulator's translation of it, which takes 3.6 to
        # 6 ms a frame on a 2 GHz Xeon, as the machine's load goes; the
        # pause is the machine's own clock. So the period, less the time
        # that the main thread ran and waited for a CPU, is the pause (50.0
        # to 51.1 ms measured, the rest being the time that a CPU takes to
        # wake up, and the library's lock, which its background thread
        # holds while it talks to the X server).
        # The period is the mean over 8 s: the library sends each picture
        # to the X server on a tick of its own background thread, about
        # every 10 ms, so that one period between redraws may be 50 ms and
        # the next 60, and their median falls on either.
        with XServer() as x:
            p = Program(self, x)
            pid = p.proc.pid
            p.window.redraws(0.5)  # the redraws that waited in the queue
            first = p.window.redraws(1.0)
            self.assertTrue(first, "no redraw in 1 s")
            (ran0, waited0), t0 = main_thread_seconds(pid), time.monotonic()
            times = [t for t, _ in p.window.redraws(8.0)]
            (ran1, waited1), t1 = main_thread_seconds(pid), time.monotonic()
            self.assertGreater(len(times), 100, "too few frames")
            period = (times[-1] - first[-1][0]) / len(times) * 1000
            ran = (ran1 - ran0) / (t1 - t0) * period
            waited = (waited1 - waited0) / (t1 - t0) * period
            pause = period - ran - waited
            figure(f"under emulation: frame period {period:.2f} ms over {len(times)} frames: "
                   f"the work {ran:.2f} ms, waiting for a CPU {waited:.2f} ms, the pause "
                   f"{pause:.2f} ms")
            self.assertGreaterEqual(pause, 49.5, "the pause is cut short")
            self.assertLessEqual(pause, 55, "the program waits for something besides its "
                                            "work, a CPU and its pause")
            self.assertLessEqual(ran, 25, "the work takes half as long as the pause")


if __name__ == "__main__":
    unittest.main()
