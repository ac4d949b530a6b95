"""A virtual X server for the tests, and the program's window on it.

Xvfb provides the display, xdotool sends real key events through XTEST, and
the X protocol itself (python-xlib) finds the window, follows its redraws
with the Damage extension and reads back its pixels and colormap.
"""
import os
import select
import socket
import subprocess
import threading
import time
import traceback

import Xlib.protocol.display
from Xlib import X, display
from Xlib.ext import damage

import config
from config import TOOL_LIMIT, X_LIMIT
from harness import HEIGHT, WIDTH, Picture


class NoAnswer(Exception):
    """An X server that gave no answer in time."""


def _awaited():
    """The call of python-xlib that waits, and the line of the tests that
    made it, read from the stack."""
    xlib = f"{os.sep}Xlib{os.sep}"
    call, caller = None, None
    for entry in reversed(traceback.extract_stack()[:-2]):
        if xlib in entry.filename:
            call = entry.name
        elif call is not None:
            caller = f"{os.path.basename(entry.filename)}:{entry.lineno} ({entry.name})"
            break
    return f"{call or 'a call'}, for {caller}"


class _SelectWithLimit:
    """select() for python-xlib, which waits for an answer of the server
    without end: after X_LIMIT seconds the connection's socket (the one that
    it waits on) is shut down, so that no other call waits on it either, and
    NoAnswer tells what was awaited."""
    error = select.error

    @staticmethod
    def select(rlist, wlist, xlist, timeout=None):
        ready = select.select(rlist, wlist, xlist, X_LIMIT if timeout is None else timeout)
        if timeout is None and ready == ([], [], []):
            for sock in rlist:
                sock.shutdown(socket.SHUT_RDWR)
            raise NoAnswer(f"the X server gave no answer within {X_LIMIT:.0f} s to {_awaited()}")
        return ready


_send_request = Xlib.protocol.display.Display.send_request


def _send_request_of_its_thread(conn, request, wait_for_response):
    """A connection is used by the thread that opened it, and no other:
    python-xlib is not safe to share between threads."""
    owner = conn.__dict__.setdefault("twofires_thread", threading.get_ident())
    if owner != threading.get_ident():
        raise RuntimeError(f"{type(request).__name__} sent from another thread than the one that "
                           "opened the connection; open one of its own with XServer.connect()")
    return _send_request(conn, request, wait_for_response)


Xlib.protocol.display.select = _SelectWithLimit
Xlib.protocol.display.Display.send_request = _send_request_of_its_thread


class XServer:
    """An Xvfb server on a free display number, with a connection to it.

    At depth 24 the window is shown in true colour, as on a usual desktop;
    at depth 8 the window's own colormap holds the program's palette and
    its pixels are the palette indices themselves.
    """

    # Whether the server repeats a held key (below).
    KEY_REPEAT = False

    def __init__(self, depth=24):
        self.depth = depth
        self.proc = None
        self.display = None
        self.conn = None
        self.on_close = []  # called before the server stops

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"1024x768x{self.depth}",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 10
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([r], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(r, 16) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        except BaseException:
            self.kill()
            raise
        finally:
            os.close(r)
        self.display = ":" + number.decode().strip()
        self.conn = self.connect()
        # The server sends no Damage events to a client that has not said
        # which version of the extension it speaks.
        self.conn.damage_query_version()
        self.root = self.conn.screen().root
        # Hear of every top-level window as soon as it is created.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        # A held key stays held, without repeats. Xvfb repeats a held key
        # as a release and a press of the same time, every 40 ms after
        # 660 ms, and Debian's Allegro passes such a release over only when
        # the press is in its queue already: on a busy machine it takes one
        # now and then for a real release, and the program sees the key up
        # for a frame.
        if not self.KEY_REPEAT:
            self.conn.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        self.conn.sync()
        return self

    def __exit__(self, *exc):
        self.kill()

    def kill(self):
        """Stops what runs on the server, closes the connection and stops
        the server."""
        while self.on_close:
            self.on_close.pop()()
        if self.conn:
            try:
                self.conn.close()
            except Exception:
                pass  # the server may be gone already
            self.conn = None
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)

    def connect(self):
        """A new connection to the server, for the calling thread alone."""
        return display.Display(self.display)

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.update(extra)
        return env

    def run(self, *args):
        return subprocess.run(list(args), env=self.env(), check=True, capture_output=True,
                              timeout=TOOL_LIMIT)

    # --- the program -------------------------------------------------------

    def start(self, wrapper=(), **env):
        """Starts twofires on this display; returns the process."""
        return subprocess.Popen(list(wrapper) + config.EMULATOR + [config.BINARY],
                                env=self.env(**env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def _next_event(self, deadline):
        """The next event, or None once `deadline` has passed."""
        if time.monotonic() >= deadline:
            return None
        while not self.conn.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.conn.fileno()], [], [], left)
        return self.conn.next_event()

    def window(self, timeout=2.0):
        """The program's window, once mapped, followed by Damage from its
        creation on; None if no window is mapped within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        created = None
        while True:
            event = self._next_event(deadline)
            if event is None:
                return None
            if event.type == X.CreateNotify and event.parent == self.root and created is None:
                created = Window(self, event.window)
            elif event.type == X.MapNotify and created and event.window.id == created.id:
                return created

    def top_level_windows(self):
        return [w for w in self.root.query_tree().children
                if w.get_attributes().map_state == X.IsViewable]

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


class Window:
    def __init__(self, server, xwindow):
        self.server = server
        self.xwin = xwindow
        self.id = xwindow.id
        self.damage = xwindow.damage_create(damage.DamageReportRawRectangles)
        server.conn.sync()

    def size(self):
        g = self.xwin.get_geometry()
        return g.width, g.height

    def capture(self):
        """The window's pixels now."""
        image = self.xwin.get_image(0, 0, WIDTH, HEIGHT, X.ZPixmap, 0xFFFFFFFF)
        return Picture(image.data, self.server.depth)

    def colormap(self):
        """The 256 entries of the window's colormap, 8 bits a component."""
        cmap = self.xwin.get_attributes().colormap
        return [(c.red >> 8, c.green >> 8, c.blue >> 8)
                for c in cmap.query_colors(list(range(256)))]

    # Where the picture lies in the X window: its top-left corner.
    left = top = 0

    def redraws_picture(self, area):
        """True when a damaged area is a redraw of the whole picture: its
        rows, across all of its width (Wine 10 redraws the window's borders
        beside them too)."""
        return (area.y == self.top and area.height == HEIGHT and area.x <= self.left and
                area.x + area.width >= self.left + WIDTH)

    def redraws(self, seconds, grab=False, until=None):
        """Follows the window for `seconds`: one (time, Picture or None) per
        redraw of the whole picture, the picture read just after the redraw.
        With `until`, a test of a picture, it stops early at the first
        picture that passes it."""
        conn = self.server.conn
        deadline = time.monotonic() + seconds
        seen = []
        while True:
            event = self.server._next_event(deadline)
            if event is None:
                return seen
            if event.type == conn.extension_event.DamageNotify and \
                    self.redraws_picture(event.area):
                t = time.monotonic()
                seen.append((t, self.capture() if grab or until else None))
                if until and until(seen[-1][1]):
                    return seen
