"""Glue for running the real twofires binary in a virtual X server.

Xvfb provides the display, xdotool sends real key events through XTEST,
xwd and ImageMagick read back the window's pixels.
"""
import os
import select
import subprocess
import time

BINARY = os.environ.get("TWOFIRES", "build/twofires")

# Palette entries on the library's 0..63 scale, as the window shows them in
# 8-bit-per-channel colour (the library scales 63 to 255).
def scale6(v):
    return (v * 255 + 31) // 63 if v < 63 else 255


BLACK = (0, 0, 0)
ORANGE = (scale6(63), scale6(32), scale6(13))
LIGHT_BLUE = (scale6(13), scale6(43), scale6(63))


class XServer:
    """An Xvfb server on a free display number, for one test or suite."""

    def __init__(self, depth=24):
        self.depth = depth
        self.proc = None
        self.display = None

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"1024x768x{self.depth}",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                self.proc.kill()
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb exited before it was ready")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.kill()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.update(extra)
        return env

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=self.env(), check=True,
                              capture_output=True, **kw)

    # --- the program -------------------------------------------------------

    def start(self, wrapper=(), **env):
        """Starts twofires on this display; returns the process."""
        return subprocess.Popen(list(wrapper) + [BINARY], env=self.env(**env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def window(self, timeout=2.0):
        """Id of the program's window, once it is mapped; None if it is not."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^twofires$"],
                                 env=self.env(), capture_output=True, text=True).stdout.split()
            if out:
                return int(out[0])
            time.sleep(0.02)
        return None

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(window), text=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    # --- keys --------------------------------------------------------------

    def key_down(self, *keys):
        self.run("xdotool", "keydown", *keys)

    def key_up(self, *keys):
        self.run("xdotool", "keyup", *keys)

    def hold(self, keys, seconds):
        """Holds the keys (X keysym names) down together for `seconds`."""
        self.key_down(*keys)
        try:
            time.sleep(seconds)
        finally:
            self.key_up(*keys)

    # --- pixels ------------------------------------------------------------

    def xwd(self, window):
        """The window's pixels as an X window dump."""
        return self.run("xwd", "-silent", "-id", str(window)).stdout

    def capture(self, window):
        """The window's pixels as a Picture."""
        return Picture.from_xwd(self.xwd(window))


def wait_exit(proc, timeout):
    """Exit status of `proc` within `timeout` seconds, or None if it runs on."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


class Picture:
    """An RGB picture, width x height, 3 bytes a pixel, rows top to bottom."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_xwd(cls, xwd):
        return cls.from_ppm(subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd,
                                           capture_output=True, check=True).stdout)

    @classmethod
    def from_ppm(cls, ppm):
        # P6, width, height, maximum, one whitespace byte, then the pixels;
        # a '#' starts a comment that runs to the end of its line.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        width, height = int(fields[1]), int(fields[2])
        data = ppm[pos + 1:]
        assert len(data) == width * height * 3, (len(data), width, height)
        return cls(width, height, data)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def colours(self):
        """Every colour present, with how many pixels have it."""
        counts = {}
        d = self.data
        for i in range(0, len(d), 3):
            c = (d[i], d[i + 1], d[i + 2])
            counts[c] = counts.get(c, 0) + 1
        return counts

    def columns_with(self, colour):
        """The set of pixel columns holding at least one pixel of `colour`."""
        cols = set()
        target = bytes(colour)
        w = self.width
        for i in range(0, len(self.data), 3):
            if self.data[i:i + 3] == target:
                cols.add((i // 3) % w)
        return cols
