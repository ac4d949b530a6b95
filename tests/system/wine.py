"""Glue for running the Windows build of twofires under Wine, in a virtual X
server, the way the Linux tests run the Linux build.

The programs run in a Wine prefix of the tests' own (in the build tree),
set to show a virtual desktop, which behaves like a Windows desktop (focus
included) and keeps the program's exit status, and to draw Direct3D with
GDI, which costs a fraction of the CPU of the OpenGL renderer. Inside the
desktop, each Windows window is an X window with Wine's own frame; the
program's 800 x 600 client area lies inside it. Without the virtual desktop
(WineDesktop(virtual=False)), each Windows window is a top-level X window
of its own, as on a Linux desktop, with its icon in _NET_WM_ICON.
"""
import os
import shutil
import subprocess
import tempfile
import time

from Xlib import X

import harness
from harness import HEIGHT, WIDTH, Picture, XServer

# The title bar of the active window in Wine's own colours, which the tests'
# prefix keeps (its ActiveTitle); other windows' are grey.
ACTIVE_TITLE = (50, 150, 250)
PREFIX = os.path.abspath(os.environ.get("TWOFIRES_WINEPREFIX", "build/wine-prefix"))
EXE = os.path.abspath(os.environ.get("TWOFIRES_EXE", "build-win/twofires.exe"))
FRAMES_EXE = os.path.abspath(os.environ.get("TWOFIRES_FRAMES_EXE", "build-win/tests/frames.exe"))
UNIT_EXE = os.path.abspath(os.environ.get("TWOFIRES_UNIT_EXE", "build-win/tests/unit_tests.exe"))
# The other test programs of the Windows build, beside frames.exe.
RESTARTS_EXE = os.path.join(os.path.dirname(FRAMES_EXE), "restarts.exe")
CONVERSION_EXE = os.path.join(os.path.dirname(FRAMES_EXE), "conversion.exe")
READY = os.path.join(PREFIX, ".twofires-ready")
DESKTOP_SIZE = "1024x768"
# Every run of Wine is killed after this long, whatever the test does.
LIMIT = 60


def wineserver():
    for path in (shutil.which("wineserver"), "/usr/lib/wine/wineserver64",
                 "/usr/lib/wine/wineserver"):
        if path and os.access(path, os.X_OK):
            return path
    raise RuntimeError("no wineserver")


def wine_env(display=None, **extra):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all",
               # No offer to install Mono or Gecko while the prefix is made.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    env.update(extra)
    return env


def wine_run(args, display=None, timeout=LIMIT, winedebug="-all", **kwargs):
    return subprocess.run(["timeout", "-s", "KILL", str(timeout), "wine", *args],
                          env=wine_env(display, WINEDEBUG=winedebug), capture_output=True,
                          timeout=timeout + 5, **kwargs)


def kill_wine():
    """Ends every process of the tests' prefix, and its server."""
    subprocess.run([wineserver(), "-k"], env=wine_env(), capture_output=True, timeout=20)
    subprocess.run([wineserver(), "-w"], env=wine_env(), capture_output=True, timeout=20)


def make_prefix(display):
    """Creates the tests' Wine prefix once; returns the seconds it took, or
    None when it was there already."""
    if os.path.exists(READY):
        return None
    t0 = time.monotonic()
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
    subprocess.run(["timeout", "-s", "KILL", "120", "wineboot", "-i"], env=wine_env(display),
                   capture_output=True, check=True, timeout=125)
    settings = [
        (r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
        (r"HKCU\Software\Wine\Explorer\Desktops", "Default", DESKTOP_SIZE),
        (r"HKCU\Software\Wine\Direct3D", "renderer", "gdi"),
    ]
    for key, name, value in settings:
        wine_run(["reg", "add", key, "/v", name, "/d", value, "/f"], display, check=True)
    # The registry reaches the prefix's files only when the server ends.
    subprocess.run([wineserver(), "-w"], env=wine_env(), timeout=60, check=True)
    with open(READY, "w") as f:
        f.write("made for the windows tests\n")
    return time.monotonic() - t0


class WineDesktop(XServer):
    """An Xvfb server with the tests' Wine prefix started on it: its
    virtual desktop is up before any program of the tests runs, unless
    `virtual` is false, when the programs' windows are X windows of the
    server's own. `exe` is the program that start() runs."""

    def __init__(self, size=DESKTOP_SIZE, virtual=True):
        super().__init__(depth=24)
        self.size = size
        self.virtual = virtual
        self.exe = EXE
        self.made_in = None

    def set_virtual(self, virtual):
        explorer = r"HKCU\Software\Wine\Explorer"
        if virtual:
            wine_run(["reg", "add", explorer, "/v", "Desktop", "/d", "Default", "/f"],
                     self.display, check=True)
        else:
            # Gone already when an earlier run was stopped before it could
            # set it back.
            wine_run(["reg", "delete", explorer, "/v", "Desktop", "/f"], self.display)
        kill_wine()

    def set_size(self, size):
        wine_run(["reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default",
                  "/d", size, "/f"], self.display, check=True)
        kill_wine()

    def __enter__(self):
        super().__enter__()
        try:
            kill_wine()  # a server left from another display
            self.made_in = make_prefix(self.display)
            if self.size != DESKTOP_SIZE:
                self.set_size(self.size)
                self.on_close.append(lambda: self.set_size(DESKTOP_SIZE))
            if not self.virtual:
                self.set_virtual(False)
                self.on_close.append(lambda: self.set_virtual(True))
            # Start the server and the desktop with the real clock, before
            # a program runs with a faked one.
            started = wine_run(["cmd", "/c", "exit"], self.display, winedebug="err+all,fixme-all")
            if started.returncode != 0:
                raise RuntimeError(f"Wine did not start: status {started.returncode}, stderr "
                                   f"{started.stderr.decode(errors='replace')!r}")
            self.on_close.append(kill_wine)
        except BaseException:
            self.kill()
            raise
        return self

    def desktop(self, root=None):
        """The X window that holds the programs' windows, found from `root`:
        the server's root on the calling thread's own connection (by
        default the server's first connection)."""
        root = root or self.root
        if not self.virtual:
            return root
        for w in root.query_tree().children:
            name = w.get_wm_name()
            if name and name.endswith("Wine desktop"):
                return w
        return None

    def background(self):
        """The colour (red, green, blue) of the desktop itself, from a corner
        that no window of the tests covers."""
        desktop = self.desktop()
        g = desktop.get_geometry()
        data = desktop.get_image(g.width - 4, 4, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]

    def start(self, wrapper=(), **env):
        return subprocess.Popen(list(wrapper) + ["timeout", "-s", "KILL", str(LIMIT), "wine",
                                                 self.exe],
                                env=wine_env(self.display, **env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def windows(self, name="twofires"):
        """The mapped X windows inside the desktop that carry `name`."""
        desktop = self.desktop()
        if desktop is None:
            return []
        found = []
        for w in desktop.query_tree().children:
            try:
                if w.get_wm_name() == name and w.get_attributes().map_state == X.IsViewable:
                    found.append(w)
            except Exception:
                pass  # gone meanwhile
        return found

    def window(self, timeout=5.0):
        """The program's window once it is mapped at its full size, followed
        by Damage; None if none is within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.windows():
                g = w.get_geometry()
                if g.width >= WIDTH and g.height >= HEIGHT:
                    return FramedWindow(self, w)
            time.sleep(0.05)
        return None


class FramedWindow(harness.Window):
    """A window with Wine's frame around its client area: left, right and
    bottom borders of the same width, the title bar above."""

    def __init__(self, server, xwindow):
        super().__init__(server, xwindow)
        g = xwindow.get_geometry()
        self.frame = (g.width, g.height)
        self.left = (g.width - WIDTH) // 2
        self.top = g.height - HEIGHT - self.left

    def size(self):
        """The size of the client area."""
        return self.frame[0] - 2 * self.left, self.frame[1] - self.top - self.left

    def capture(self):
        image = self.xwin.get_image(self.left, self.top, WIDTH, HEIGHT, X.ZPixmap, 0xFFFFFFFF)
        return Picture(image.data, self.server.depth)

    def gone(self):
        return all(w.id != self.id for w in self.server.windows())

    def title_colour(self):
        """The colour (red, green, blue) of the middle of the title bar; None
        outside the virtual desktop, where the X window is the client area."""
        if self.top == 0:
            return None
        data = self.xwin.get_image(self.frame[0] // 2, self.top // 2, 1, 1, X.ZPixmap,
                                   0xFFFFFFFF).data
        return data[2], data[1], data[0]

    def wait_active(self, timeout):
        """Waits until Wine shows the window as the active one, the one that
        keys go to; the seconds that took, or None if it did not within
        `timeout` seconds. A key pressed before then is not the program's."""
        t0 = time.monotonic()
        while True:
            if self.title_colour() == ACTIVE_TITLE:
                return time.monotonic() - t0
            if time.monotonic() - t0 >= timeout:
                return None
            time.sleep(0.01)

    def first_redraw(self, timeout):
        """Waits for the program to redraw the window from now on: the
        seconds that took, or None if it did not within `timeout` seconds."""
        t0 = time.monotonic()
        conn = self.server.conn
        conn.sync()
        while conn.pending_events():
            conn.next_event()  # from before now
        while time.monotonic() - t0 < timeout:
            if self.redraws(0.02):
                return time.monotonic() - t0
        return None


class Program(harness.Program):
    """twofires.exe started under Wine on a desktop, stopped at the end."""

    def __init__(self, test, server, wrapper=(), timeout=10.0, **env):
        # Wine takes well over a second to show the window.
        super().__init__(test, server, wrapper, timeout, **env)

    def pid(self):
        """The process that runs the Windows program: the one among the
        started process and its descendants that Wine names after the .exe."""
        todo = [self.proc.pid]
        while todo:
            pid = todo.pop()
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0]
            except OSError:
                continue
            if argv0.lower().endswith(b"twofires.exe"):
                return pid
            todo += [int(c) for c in subprocess.run(["pgrep", "-P", str(pid)],
                                                    capture_output=True, text=True,
                                                    timeout=harness.TOOL_LIMIT).stdout.split()]
        return None


def faked():
    """Starts a program with the calendar at the faked second that seeds the
    run; file times and the monotonic clock stay true, so that Wine neither
    takes its prefix for out of date nor sees its timers jump."""
    return ["env", "NO_FAKE_STAT=1", "faketime", "--exclude-monotonic", "-f",
            "@" + harness.FAKE_START]


def frames_tool(args):
    """Runs frames.exe with `args` and a file for it to write; returns what
    it wrote. Wine's error messages are kept, so that a failed run says
    why."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out")
        result = wine_run([FRAMES_EXE, *args, "Z:" + out], winedebug="err+all,fixme-all")
        if result.returncode != 0:
            written = os.path.getsize(out) if os.path.exists(out) else None
            raise RuntimeError(f"frames.exe {' '.join(args)}: status {result.returncode}, "
                               f"{written} bytes written, stderr "
                               f"{result.stderr.decode(errors='replace')!r}")
        with open(out, "rb") as f:
            return f.read()


def frames(seed, count):
    """The first `count` pictures for `seed`, as the step code built for
    Windows computes them under Wine: the palette indices of each."""
    data = frames_tool([str(seed), str(count)])
    size = WIDTH * HEIGHT
    return [data[i:i + size] for i in range(0, len(data), size)]


def frames_crcs(seed, count):
    """The CRC-32 of each of the first `count` pictures for `seed`, as the
    step code built for Windows computes them under Wine, with the Windows
    C runtime's rand()."""
    return [int(line) for line in frames_tool(["--crc", str(seed), str(count)]).split()]
