"""The program under strain: failing start-up steps, a display that goes
away, a starved machine, key mashing, and hours of frames in a minute."""
import os
import random
import subprocess
import threading
import time
import unittest
import zlib

from Xlib import XK, X
from Xlib.ext import xtest

from config import TOOL_LIMIT
from xserver import XServer
from harness import (BLANK, FAKE_SEED, Program, expected_crcs, expected_frames, failure_line,
                     faked, figure, match_seeded_run, wait_exit)

FAILING_STEP = os.environ.get("TWOFIRES_FAILING_STEP", "build/tests/libfailing_step.so")


def own_memory_kib(pid):
    """The memory that the program holds itself, in KiB: its anonymous and
    shared pages (the heap, the stack, the X server's shared image),
    resident or swapped. Its pages of files (the libraries' code) are left
    out: the kernel drops them under a busy machine's page cache and maps
    them again, so that the resident memory moved by 288 KiB in a minute
    with nothing allocated."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value
    return sum(int(fields[name].split()[0]) for name in ("RssAnon", "RssShmem", "VmSwap"))


class StartUpFailures(unittest.TestCase):
    def test_each_failing_step_gives_status_1_and_its_own_line(self):
        steps = {
            "install_keyboard": "twofires: installing the keyboard failed: ",
            "install_timer": "twofires: installing the timer failed: ",
            "set_gfx_mode": "twofires: opening the 800x600 window failed: mode refused for this test",
            "create_bitmap": "twofires: creating the 800x600 bitmap failed: ",
        }
        with XServer() as x:
            for step, message in steps.items():
                with self.subTest(step=step):
                    env = x.env(LD_PRELOAD=os.path.abspath(FAILING_STEP), TWOFIRES_FAIL=step)
                    line = failure_line(self, env, step)
                    self.assertTrue(line.startswith(message), line)
                    self.assertGreater(len(line), len("twofires: ") + 20)
                    self.assertEqual(x.top_level_windows(), [])


# The X library's report of a lost display, all that the program writes:
# its default handler of a broken connection names the error that the
# failed read left in errno. A broken pipe reads "X connection to :1
# broken"; any other, such as EAGAIN from the connection's non-blocking
# read, reads "XIO:  fatal IO error 11 (Resource temporarily unavailable)"
# with a second line of request counts (seen once in 10 kills, on two
# busy cores).
LOST_DISPLAY = (r'\A(?:X connection to \S+ broken \(explicit kill or server shutdown\)\.'
                r'|XIO:  fatal IO error \d+ \([^)\n]*\) on X server "[^"\n]+"\r?\n'
                r' +after \d+ requests \(\d+ known processed\) with \d+ events remaining\.)'
                r'\r?\n\Z')


class LostDisplay(unittest.TestCase):
    def test_the_program_ends_soon_when_its_x_server_is_killed(self):
        # The break can reach the library's event thread while the main loop
        # is anywhere in its frame: in the step, the copy or the pause. Ten
        # runs kill the server at moments 5 ms apart, one frame in all, once
        # the frames are well under way.
        results = []
        for n in range(10):
            with self.subTest(run=n), XServer() as x:
                p = Program(self, x)
                time.sleep(0.6 + n * 0.005)
                x.proc.kill()
                t0 = time.monotonic()
                status = wait_exit(p.proc, 1.0)
                took = time.monotonic() - t0
                err = p.proc.stderr.read().decode(errors="replace") if status is not None else ""
                results.append((status, round(took * 1000)))
                self.assertIsNotNone(status, "the program still runs 1 s after its display went")
                # Status 1 from the X library's report of the broken
                # connection, and nothing else: not a crash, whichever
                # thread saw the break first.
                self.assertEqual(status, 1, err)
                self.assertRegex(err, LOST_DISPLAY)
        figure(f"X server killed in 10 runs, 5 ms apart: (status, ms) {results}")

    def test_a_break_that_the_event_thread_sees_in_the_pause_ends_it_cleanly(self):
        # The moment chosen: the connection breaks in the pause of the tenth
        # frame, and the main thread is held there until the library's
        # event thread has met the break and the exit it makes has begun,
        # so that the exit runs while the loop still has frames to draw.
        with XServer() as x:
            env = x.env(LD_PRELOAD=os.path.abspath(FAILING_STEP), TWOFIRES_FAIL="display")
            line = failure_line(self, env, "X connection broken in the pause of frame 10",
                                within=2.0)
            self.assertIn("X connection", line)


class StarvedMachine(unittest.TestCase):
    def test_frames_go_on_and_esc_still_ends_it_with_every_core_busy(self):
        hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"])
                for _ in range(os.cpu_count() or 2)]
        for hog in hogs:
            self.addCleanup(hog.wait)
            self.addCleanup(hog.kill)
        with XServer() as x:
            p = Program(self, x)
            frames = len(p.window.redraws(2.0))
            figure(f"{frames} redraws in 2 s with {len(hogs)} cores busy")
            self.assertGreater(frames, 10)
            t0 = time.monotonic()
            x.key_down("Escape")
            status = wait_exit(p.proc, 0.5)
            x.key_up("Escape")
            if status is None:
                status = wait_exit(p.proc, max(0.0, 1.0 - (time.monotonic() - t0)))
            took = time.monotonic() - t0
            figure(f"Esc held 0.5 s: status {status} after {took * 1000:.0f} ms")
            self.assertEqual(status, 0)
            self.assertLess(took, 1.0)


class KeyMashing(unittest.TestCase):
    def test_random_keys_all_over_the_keyboard_leave_the_run_undisturbed(self):
        seconds = 30
        with XServer(depth=8) as x:
            expected = expected_crcs(FAKE_SEED, 20 * seconds + 200)
            # Every key of the keyboard but Esc and the main Enter, sent as
            # real key events through XTEST, from a thread of its own on a
            # connection of its own.
            info = x.conn.display.info
            spared = {XK.XK_Escape, XK.XK_Return}
            keys = [code for code in range(info.min_keycode, info.max_keycode + 1)
                    if not spared & {x.conn.keycode_to_keysym(code, i) for i in range(4)}]
            self.assertIn(x.conn.keysym_to_keycode(XK.XK_KP_Enter), keys)
            p = Program(self, x, wrapper=faked())
            rng = random.Random(2026)
            events = [0]

            def mash():
                conn = x.connect()
                try:
                    def send(kind, code):
                        xtest.fake_input(conn, kind, code)
                        conn.sync()
                        events[0] += 1

                    held = []
                    end = time.monotonic() + seconds
                    while time.monotonic() < end:
                        if held and (len(held) >= 4 or rng.random() < 0.5):
                            send(X.KeyRelease, held.pop(rng.randrange(len(held))))
                        else:
                            code = rng.choice([c for c in keys if c not in held])
                            held.append(code)
                            send(X.KeyPress, code)
                        time.sleep(rng.uniform(0.002, 0.03))
                    for code in held:
                        send(X.KeyRelease, code)
                finally:
                    conn.close()

            masher = threading.Thread(target=mash)
            masher.start()
            pictures = [pic for _, pic in p.window.redraws(seconds, grab=True)]
            masher.join(TOOL_LIMIT)
            self.assertFalse(masher.is_alive(), "the keys are still being pressed")
            crcs = [zlib.crc32(pic.indices) for pic in pictures]
            _, shown = match_seeded_run(self, crcs, pictures, [FAKE_SEED], lambda seed: expected,
                                        lambda seed: lambda k: expected_frames(seed, k + 1)[k],
                                        zlib.crc32(BLANK))
            del pictures
            figure(f"{events[0]} key events over {len(keys)} keys; {len(crcs)} pictures, "
                   f"frames {shown[0]} to {shown[-1]} of the seeded run")
            self.assertIsNone(p.proc.poll(), "the program ended")
            self.assertGreater(len(set(shown)), 10 * seconds)
            x.hold(["Escape"], 0.3)
            self.assertEqual(wait_exit(p.proc, 2), 0)


class Memory(unittest.TestCase):
    def test_its_own_memory_stays_flat_with_enter_pressed_every_5_s(self):
        seconds = float(os.environ.get("TWOFIRES_SOAK_SECONDS", "60"))
        with XServer() as x:
            p = Program(self, x)
            t0 = time.monotonic()
            at_10 = None
            while time.monotonic() - t0 < seconds:
                x.hold(["Return"], 1.0)
                while time.monotonic() - t0 < seconds:
                    elapsed = time.monotonic() - t0
                    if at_10 is None and elapsed >= 10:
                        at_10 = own_memory_kib(p.proc.pid)
                    if elapsed % 5 < 0.1:
                        break
                    time.sleep(0.05)
                self.assertIsNone(p.proc.poll(), "the program ended")
            at_end = own_memory_kib(p.proc.pid)
            figure(f"the program's own memory after 10 s {at_10} KiB, after {seconds:.0f} s "
                   f"{at_end} KiB ({at_end - at_10:+d} KiB)")
            self.assertLessEqual(abs(at_end - at_10), 256)
            x.hold(["Escape"], 0.3)
            self.assertEqual(wait_exit(p.proc, 2), 0)


if __name__ == "__main__":
    unittest.main()
