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
import re
import shutil
import subprocess
import tempfile
import time

from Xlib import X

import config
import xserver
import harness
from xserver import XServer
from harness import HEIGHT, Picture, WIDTH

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
# What the server of a desktop says of itself (start_server).
SERVER_LOG = os.path.join(PREFIX, ".twofires-server.log")
DESKTOP_SIZE = "1024x768"
# Every run of Wine is killed after this long, whatever the test does.
LIMIT = 60
# How each Wine process of the tests starts: with its addresses not
# randomized. Debian 12's Wine has no preloader: its loader sits at the
# fixed address 0x7d000000, and a kernel that puts the heap anywhere in
# the gigabyte after it puts it, now and then, where Wine must map its own
# pages (its shared page at 0x7ffe0000), and the start fails ("failed to
# map the shared user data"): 5 of 30,000 starts of frames.exe here, each
# with its heap between 0x7ffc3000 and 0x80002000. Without randomization
# the heap follows the loader, at 0x7d005000: none of 30,000 failed.
FIXED = ["setarch", "--addr-no-randomize"]
# How long Wine may take on a busy machine to show a program's window
# (0.4 s on a quiet machine; 0.7 to 1.7 s beside three browsers taking
# screenshots, the load average at 8 on two cores), and to end a program
# once its window or message box has gone (0.1 s quiet, up to 0.4 s there,
# and now and then, on a shared machine, seconds more).
START_LIMIT = 30.0
END_LIMIT = 20.0
# Outside the virtual desktop, Wine waits 2 s for a window manager to
# withdraw a window that is being hidden (winex11's
# wait_for_withdrawn_state), and the tests' X server has none: there the
# window goes 2 s after the program hides it.
NO_WINDOW_MANAGER_WAIT = 2.0


def major_version():
    """Wine's major version: 8 on Debian 12, 10 on Debian 13."""
    said = subprocess.run([*FIXED, "wine", "--version"], capture_output=True, text=True,
                          timeout=LIMIT).stdout
    found = re.match(r"wine-(\d+)", said)
    if not found:
        raise RuntimeError(f"wine --version said {said!r}")
    return int(found.group(1))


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


def wine_run(args, display=None, timeout=LIMIT, winedebug="-all", check=False):
    """Runs a Windows program to its end; returns its status and output.
    The output comes through files, not pipes: the programs that it starts
    and that outlive it (Wine's services, the desktop) would hold a pipe
    open after it has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        ended = subprocess.run(["timeout", "-s", "KILL", str(timeout), *FIXED, "wine", *args],
                               env=wine_env(display, WINEDEBUG=winedebug),
                               stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                               timeout=timeout + 5)
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(ended.args, ended.returncode, out.read(),
                                             err.read())
    if check:
        result.check_returncode()
    return result


def kill_wine():
    """Ends every process of the tests' prefix, and its server."""
    subprocess.run([wineserver(), "-k"], env=wine_env(), capture_output=True, timeout=20)
    subprocess.run([wineserver(), "-w"], env=wine_env(), capture_output=True, timeout=20)
    # What that server said is no message of the next one's.
    try:
        os.remove(SERVER_LOG)
    except FileNotFoundError:
        pass


def start_server():
    """Starts the prefix's server to run until kill_wine() ends it, with
    the real clock, its own messages going to SERVER_LOG. Left to itself,
    Debian's server begins to shut down the moment its last program ends:
    it tells the desktop and Wine's services to quit, stops taking new
    programs, and kills whatever still runs two seconds later. A program
    started then would wait for that server to go and start one of its
    own, under whatever clock the program runs with."""
    with open(SERVER_LOG, "w") as log:
        started = subprocess.run([wineserver(), "-p"], env=wine_env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=log, timeout=20)
    if started.returncode != 0:
        raise RuntimeError(f"wineserver -p: status {started.returncode}, {server_messages()}")


def server_pid():
    """The process id of the prefix's running server, or None: the server
    holds the lock in a folder named for the prefix's device and inode."""
    st = os.stat(PREFIX)
    lock = f"/server-{st.st_dev:x}-{st.st_ino:x}/lock"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            for fd in os.listdir(f"/proc/{entry}/fd"):
                if os.readlink(f"/proc/{entry}/fd/{fd}").endswith(lock):
                    return int(entry)
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return None


def stuck_threads(test, display, exe, stderr=b""):
    """Where each thread of the prefix's processes is, from winedbg's "bt
    all", saved whole in a new evidence folder; returns the frames of the
    threads of the processes that run `exe` (a path), one thread after
    another, with the program's own frames named from its symbols, and
    the file. A program that crashed is held by Wine's crash dialog, out
    of winedbg's reach: then what Wine wrote of the crash on the program's
    `stderr` is given, its address named."""
    try:
        dump = subprocess.run([*FIXED, "winedbg", "--command", "bt all"], env=wine_env(display),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=config.TOOL_LIMIT * 2)
    except subprocess.TimeoutExpired:
        return "winedbg did not end"
    path = os.path.join(harness.evidence_folder(test), "threads.txt")
    with open(path, "wb") as f:
        f.write(dump.stdout + dump.stderr)
    name = os.path.basename(exe)
    module = os.path.splitext(name)[0]
    symbols = []
    listed = subprocess.run(["x86_64-w64-mingw32-nm", "-n", "-C", exe], capture_output=True,
                            text=True, timeout=config.TOOL_LIMIT)
    for line in listed.stdout.splitlines():
        words = line.split(maxsplit=2)
        if len(words) == 3 and words[1] in "tT":
            symbols.append((int(words[0], 16), words[2]))

    def named(offset):
        # The module's image base is the linker's default for a 64-bit .exe.
        address = 0x140000000 + offset
        below = [s for a, s in symbols if a <= address]
        return below[-1] if below else hex(offset)

    threads, current = [], False
    for line in dump.stdout.decode(errors="replace").splitlines():
        if line.startswith("Backtracing for thread"):
            current = name.lower() in line.lower()
            if current:
                threads.append([line.split()[3]])
            continue
        frame = re.match(r"\s*(?:=>)?\d+ 0x[0-9a-f]+ (?:in (\S+) \(\+0x([0-9a-f]+)\)|(\S+?)[(+ ])",
                         line)
        if current and frame:
            in_module, offset, function = frame.groups()
            threads[-1].append(named(int(offset, 16)) if in_module == module else
                               function or in_module)
    said = "; ".join(f"thread {t[0]}: {' < '.join(t[1:])}" for t in threads)
    crash = re.search(r"Unhandled (.*?) at address ([0-9A-Fa-f]+)", stderr.decode(errors="replace"))
    held = b"display_crash_dialog" in dump.stdout
    if crash or held:
        what = (f"{crash.group(1)} in {named(int(crash.group(2), 16) - 0x140000000)}" if crash
                else "a program of the prefix")
        dialog = ", and Wine's crash dialog holds it" if held else ""
        said = f"it crashed: {what}{dialog}" + (f"; {said}" if said else "")
    if not said:
        # Wine leaves out a process that its debugger holds, or that has
        # begun to end: what its Linux threads wait in tells more.
        said = f"{name} is none of Wine's processes; its Linux threads: {linux_threads(name)}"
    return f"{said}; all threads in {path}"


def written(proc):
    """What a running process started with a pipe for its stderr has
    written there so far."""
    os.set_blocking(proc.stderr.fileno(), False)
    return proc.stderr.read() or b""


def linux_threads(name):
    """The state and wait channel of each Linux thread of the processes
    whose program is `name`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
            if not argv0.lower().endswith(name.lower().encode()):
                continue
            for task in sorted(os.listdir(f"/proc/{pid}/task")):
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                with open(f"/proc/{pid}/task/{task}/wchan") as f:
                    found.append(f"{pid}/{task} {state} {f.read() or '-'}")
        except OSError:
            continue  # gone meanwhile
    return ", ".join(found) or "none"


def server_messages():
    """What the server started by start_server() has said, for a failure's
    message."""
    try:
        with open(SERVER_LOG, errors="replace") as f:
            said = f.read()
    except OSError:
        return "no server messages"
    return f"server messages {said[-2000:]!r}"


def make_prefix(display):
    """Creates the tests' Wine prefix once; returns the seconds it took, or
    None when it was there already."""
    if os.path.exists(READY):
        return None
    t0 = time.monotonic()
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
    subprocess.run(["timeout", "-s", "KILL", "120", *FIXED, "wineboot", "-i"],
                   env=wine_env(display),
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

    # The server repeats a held key, as a desktop's does: without repeats,
    # the Windows program under Wine showed 14 pictures in 1.5 s of Enter
    # held, where it shows about 30 with them.
    KEY_REPEAT = True

    def __init__(self, size=DESKTOP_SIZE, virtual=True):
        super().__init__(depth=24)
        self.size = size
        self.virtual = virtual
        self.exe = EXE
        self.made_in = None
        self.server = None  # the process id of the server it starts

    def set_virtual(self, virtual):
        explorer = r"HKCU\Software\Wine\Explorer"
        if virtual:
            wine_run(["reg", "add", explorer, "/v", "Desktop", "/d", "Default", "/f"],
                     self.display, check=True)
        else:
            # Gone already when an earlier run was stopped before it could
            # set it back.
            wine_run(["reg", "delete", explorer, "/v", "Desktop", "/f"], self.display)
        self.restart_wine()

    def set_size(self, size):
        wine_run(["reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default",
                  "/d", size, "/f"], self.display, check=True)
        self.restart_wine()

    def start_wine(self):
        """Starts the server, and with it Wine's services, with the real
        clock, before a program runs with a faked one; they stay until
        stop_wine()."""
        start_server()
        self.server = server_pid()
        if self.server is None:
            raise RuntimeError(f"wineserver -p ended at once; {server_messages()}")
        started = wine_run(["cmd", "/c", "exit"], self.display, winedebug="err+all,fixme-all")
        if started.returncode != 0:
            raise RuntimeError(f"Wine did not start: status {started.returncode}, stderr "
                               f"{started.stderr.decode(errors='replace')!r}, "
                               f"{server_messages()}")

    def stop_wine(self):
        self.server = None
        kill_wine()

    def restart_wine(self):
        """Ends the server, which writes the registry out as it ends, and
        starts the desktop's again if it had one."""
        running = self.server is not None
        self.stop_wine()
        if running:
            self.start_wine()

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
            self.on_close.append(self.stop_wine)
            self.start_wine()
        except BaseException:
            self.kill()
            raise
        return self

    def __exit__(self, *exc):
        # Every program of the test ran with the desktop's one server, or
        # the test proved less than it says.
        expected, server, said = self.server, server_pid(), server_messages()
        self.kill()
        if exc[0] is None and server != expected:
            raise RuntimeError(f"the desktop's server (process {expected}) did not last until "
                               f"the desktop closed: the server now is {server}; {said}")

    def desktop(self, root=None):
        """The X window that holds the programs' windows, found from `root`:
        the server's root on the calling thread's own connection (by
        default the server's first connection)."""
        root = root or self.root
        if not self.virtual:
            return root
        # Wine's explorer.exe shows the virtual desktop: the X window of its
        # own process (its title is Wine's text, "Wine desktop" in Wine 8
        # and "Wine Desktop" in Wine 10).
        for w in root.query_tree().children:
            try:
                wm_class = w.get_wm_class()
            except Exception:
                continue  # gone meanwhile
            if wm_class and wm_class[0] == "explorer.exe":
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
        return subprocess.Popen(list(wrapper) + ["timeout", "-s", "KILL", str(LIMIT), *FIXED,
                                                 "wine", self.exe],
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


class FramedWindow(xserver.Window):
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

    def wait_gone(self, timeout):
        """The seconds until the window is gone, or None if it is still
        there after `timeout` seconds."""
        t0 = time.monotonic()
        while not self.gone():
            if time.monotonic() - t0 >= timeout:
                return None
            time.sleep(0.02)
        return time.monotonic() - t0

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

    def __init__(self, test, server, wrapper=(), timeout=START_LIMIT, **env):
        # Wine takes a while to show the window, the longer the busier the
        # machine.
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
                                                    timeout=config.TOOL_LIMIT).stdout.split()]
        return None


def faked():
    """Starts a program with the calendar at the faked second that seeds the
    run; file times and the monotonic clock stay true, so that Wine neither
    takes its prefix for out of date nor sees its timers jump."""
    harness.forget_killed_faked_clocks()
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
                               f"{result.stderr.decode(errors='replace')!r}, {server_messages()}")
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
