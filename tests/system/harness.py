"""The program's pictures and runs in the tests: what it must show (the
look, tests/look.json), the pictures read from its window, the frames that
a seed gives, the program started on an X server (xserver.py) and stopped,
and the checks of its pictures and keys that every platform's tests use."""
import calendar
import json
import os
import re
import subprocess
import tempfile
import time

import config
from config import EVIDENCE, FRAMES_TOOL, SOURCE, TOOL_LIMIT

# What the program must show: its window's size, a cell's size, fire B's
# disc, the palette and the first step of a run (tests/look.json).
with open(os.path.join(SOURCE, "tests", "look.json"), encoding="utf-8") as _f:
    LOOK = json.load(_f)
WIDTH, HEIGHT = LOOK["window"]
CELL_WIDTH, CELL_HEIGHT = LOOK["cell"]
DISC_RADIUS = LOOK["disc_radius"]


def scale6(v):
    """A palette component on the library's 0..63 scale, as X shows it: the
    six bits, then their top two bits again."""
    return (v << 2) | (v >> 4)


# The palette that the program loads; every other entry is black.
PALETTE = dict(enumerate(map(tuple, LOOK["palette"])))
# Palette indices of the two fires, and the mark for a colour outside the palette.
FIRE_A, FIRE_B = 2, 4
OUTSIDE = 255
ORANGE = tuple(map(scale6, PALETTE[2]))
LIGHT_BLUE = tuple(map(scale6, PALETTE[4]))


class Picture:
    """An 800 x 600 picture read from the window.

    `indices` holds one byte a pixel, rows top to bottom: the palette index
    that the pixel's colour stands for, or 255 for a colour outside it.
    """

    def __init__(self, data, depth):
        if depth == 8:
            self.indices = bytes(data)
            self.rgb = None
        else:
            # 32 bits a pixel, blue, green, red, unused.
            b, g, r = bytes(data[0::4]), bytes(data[1::4]), bytes(data[2::4])
            self.rgb = (r, g, b)
            self.indices = _to_indices(r, g, b)
        assert len(self.indices) == WIDTH * HEIGHT

    def ppm(self):
        """The picture as a binary PPM file (true-colour pictures only)."""
        r, g, b = self.rgb
        pixels = bytearray(3 * WIDTH * HEIGHT)
        pixels[0::3], pixels[1::3], pixels[2::3] = r, g, b
        return b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(pixels)

    def count(self, index):
        return self.indices.count(index)

    def index_at(self, x, y):
        return self.indices[y * WIDTH + x]

    def columns_with(self, index):
        """The pixel columns that hold at least one pixel of `index`."""
        cols = set()
        for y in range(HEIGHT):
            row = self.indices[y * WIDTH:(y + 1) * WIDTH]
            start = row.find(index)
            while start != -1:
                cols.add(start)
                start = row.find(index, start + 1)
        return cols

    def components(self, index):
        """Groups of 4-connected pixels of `index`, each a list of (x, y)."""
        todo = {(i % WIDTH, i // WIDTH) for i, v in enumerate(self.indices) if v == index}
        groups = []
        while todo:
            stack = [todo.pop()]
            group = []
            while stack:
                x, y = stack.pop()
                group.append((x, y))
                for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                    if n in todo:
                        todo.remove(n)
                        stack.append(n)
            groups.append(group)
        return groups


def _to_indices(r, g, b):
    # Each palette colour in use is told apart by any one component; a pixel
    # maps to an index only when all three components agree on it.
    tables = []
    for component in range(3):
        table = bytearray([OUTSIDE]) * 256
        for index in (0, 2, 4):
            table[scale6(PALETTE[index][component])] = index
        tables.append(bytes(table))
    ir, ig, ib = r.translate(tables[0]), g.translate(tables[1]), b.translate(tables[2])
    if ir == ig == ib:
        return ir
    return bytes(a if a == c == d else 255 for a, c, d in zip(ir, ig, ib))


BLANK = bytes(WIDTH * HEIGHT)


def expected_frames(seed, count):
    """The first `count` pictures that the program shows for `seed`, as the
    program's own step code computes them on a memory bitmap."""
    with tempfile.NamedTemporaryFile() as f:
        subprocess.run([FRAMES_TOOL, str(seed), str(count), f.name], check=True,
                       timeout=TOOL_LIMIT)
        data = f.read()
    size = WIDTH * HEIGHT
    return [data[i:i + size] for i in range(0, len(data), size)]


# faketime fixes the calendar second that seeds the run.
FAKE_START = LOOK["seeded_at"]
FAKE_SEED = calendar.timegm(time.strptime(FAKE_START, "%Y-%m-%d %H:%M:%S"))


def faked(start=FAKE_START):
    forget_killed_faked_clocks()
    return ["faketime", "-f", "@" + start]


def forget_killed_faked_clocks():
    """Removes the semaphores and shared memory that faketime processes
    left in /dev/shm when they were killed: they are named for the process
    id, and a faketime started later with the id of a killed one stops at
    once ("sem_open: File exists")."""
    for name in os.listdir("/dev/shm"):
        left = re.fullmatch(r"(?:sem\.faketime_sem|faketime_shm)_(\d+)", name)
        if left and not os.path.exists(f"/proc/{left.group(1)}"):
            try:
                os.remove(os.path.join("/dev/shm", name))
            except (FileNotFoundError, PermissionError):
                pass  # gone meanwhile, or another user's


class Program:
    """twofires started on a server, stopped at the end whatever happens."""

    def __init__(self, test, server, wrapper=(), timeout=2.0, **env):
        self.server = server
        self.started = started = time.monotonic()
        self.proc = server.start(wrapper, **env)
        self.reported = False
        server.on_close.append(self.report)
        test.addCleanup(self.report)
        self.window = server.window(timeout)
        test.assertIsNotNone(self.window, f"no window was mapped within {timeout} s")
        self.shown_after = time.monotonic() - started

    def report(self):
        """Stops the program; tells how it ended if it ended by itself with
        anything but status 0 or with output."""
        if self.reported:
            return
        self.reported = True
        status = self.proc.poll()
        err = b""
        if status is not None:
            # What it wrote, without waiting for the pipe's end: processes
            # it started may hold the pipe open (under Wine, the services
            # that a first program of a session starts).
            os.set_blocking(self.proc.stderr.fileno(), False)
            err = self.proc.stderr.read() or b""
        stop(self.proc)
        if status not in (None, 0) or err:
            print(f"twofires ended with status {status}: {err.decode(errors='replace')}")


def match_run(test, keys, expected, blank, pictures=None, frame=None, torn=None, before=BLANK):
    """Checks that the pictures, given by their keys (their bytes or their
    CRC-32), follow the expected frames in order: each is one of them and
    never an earlier one than the last. Pictures of the blank window before
    the first frame are passed over. Returns the frame numbers shown.

    With `torn`, a list: a picture caught while the window was being
    updated from one picture to the next is passed over too, and its number
    added to the list. That is a picture equal, up to some pixel in raster
    order, to what the window showed before (the picture before it; before
    the first, `before`, the palette indices of what the window showed; or,
    where the test caught none of them whole, one of the frames since the
    last one shown), and from that pixel on to one of the next frames after
    that, or the other way round: under Wine the new frame was seen to
    reach the bottom of the window before its top, and, on a busy machine,
    its top before its bottom; there, too, a picture was caught between two
    frames that came after the last picture caught whole.

    On a failure, the picture that failed and the one before it (from
    `pictures`) and the expected frames nearest to it (`frame(k)` gives the
    palette indices of frame k) are saved, and the failure says where."""
    index = {}
    for k, key in enumerate(expected):
        index.setdefault(key, []).append(k)
    shown = []
    for n, key in enumerate(keys):
        # The window is blank until the first frame comes, even where a run
        # that burns out shows a blank frame later.
        if not shown and key == blank:
            continue
        ks = [k for k in index.get(key, []) if not shown or k >= shown[-1]]
        nexts = range(shown[-1] + 1 if shown else 0, min((shown[-1] if shown else -1) + 5,
                                                          len(expected)))
        if not ks and torn is not None:
            previous = pictures[n - 1].indices if n else before
            # What the window showed before: the picture before, or a frame
            # from the last one shown on (with the frames that came after it).
            olds = [(previous, nexts.start - 1)]
            if shown:
                olds += [(frame(k), k) for k in range(shown[-1], nexts.stop - 1)]
            if any(caught_between(pictures[n].indices, old, frame(k))
                   for old, after in olds for k in nexts if k > after):
                torn.append(n)
                continue
        if not ks:
            saved = ""
            if pictures is not None and frame is not None:
                near = {f"frame-{k}": frame(k) for k in
                        range(shown[-1] if shown else 0, nexts.stop)}
                before_it = {f"picture-{n - 1}": pictures[n - 1]} if n else {}
                rows = rows_of(pictures[n].indices,
                               {**{k: p.indices for k, p in before_it.items()}, **near})
                saved = (f"; its rows: {rows}; saved: " +
                         save_pictures(test, {f"picture-{n}": pictures[n], **near, **before_it}))
            test.fail(f"picture {n} is none of the expected frames from "
                      f"{shown[-1] if shown else 0} on (frames shown so far: {shown[-10:]})"
                      + saved)
        shown.append(ks[0])
    return shown


def match_seeded_run(test, keys, pictures, seeds, expected, frame, blank, torn=None,
                     before=BLANK, within=None, first_frames=None):
    """Checks that the pictures (given by their keys, as match_run takes
    them) are the run of one of `seeds`, as the program seeds its run with
    the calendar second of its start: the first seed whose first `within`
    frames (every frame, without `within`) hold the first picture that is
    not blank, or, with `torn`, whose first frames (`first_frames(seed)`:
    their palette indices) that picture was caught between. From there,
    every picture is checked as match_run has it. `expected(seed)` gives
    the keys of the seed's frames, `frame(seed)` the function that gives
    the palette indices of its frame k. Returns the seed and the frame
    numbers shown. With one seed, the run is that seed's, and match_run
    says where the pictures are not."""
    if len(seeds) == 1:
        return seeds[0], match_run(test, keys, expected(seeds[0]), blank, pictures,
                                   frame(seeds[0]), torn, before)
    n = next((n for n, k in enumerate(keys) if k != blank), None)
    test.assertIsNotNone(n, "only blank pictures")
    previous = pictures[n - 1].indices if n else before
    for seed in seeds:
        if keys[n] in expected(seed)[:within] or torn is not None and first_frames and any(
                caught_between(pictures[n].indices, previous, f) for f in first_frames(seed)):
            return seed, match_run(test, keys, expected(seed), blank, pictures, frame(seed),
                                   torn, before)
    # Where the first picture is, for each seed, tells a late start from a
    # wrong picture.
    where = {seed: (expected(seed).index(keys[n]) if keys[n] in expected(seed) else None)
             for seed in seeds}
    firsts = {f"seed-{seed}-frame-{k}": f for seed in seeds
              for k, f in enumerate(first_frames(seed) if first_frames else [])}
    saved = save_pictures(test, {
        f"picture-{n}": pictures[n],
        **({f"picture-{n - 1}": pictures[n - 1]} if n else {}), **firsts})
    test.fail(f"the first picture is none of the first {within or 'any'} frames of any seed "
              f"from {seeds[0]} to {seeds[-1]} (frame of each seed: {where}; "
              f"{len(keys)} pictures; its rows: "
              f"{rows_of(pictures[n].indices, {'picture before': previous, **firsts})}); "
              f"saved: {saved}")


def rows_of(picture, pictures):
    """Where a picture's rows come from, in words: runs of rows, each with
    the names of those of `pictures` ({name: palette indices}) whose same
    rows it holds, or "none". A picture caught while the window changed
    shows which pictures it was made of, and in which order its parts
    came."""
    runs = []
    for y in range(HEIGHT):
        row = slice(y * WIDTH, (y + 1) * WIDTH)
        names = [name for name, p in pictures.items() if p[row] == picture[row]]
        # Rows that every picture shares (blank ones) say nothing: they
        # join the run before them.
        if runs and (runs[-1][2] == names or len(names) == len(pictures)):
            runs[-1][1] = y
        else:
            runs.append([y, y, names])
    return "; ".join(f"rows {first}-{last} " + (", ".join(names) or "none")
                     for first, last, names in runs)


def caught_between(picture, old, new):
    """True when `picture` (palette indices, as `old` and `new`) is one of
    them up to some pixel and the other from there on: `old` then `new`,
    where the new picture reached the bottom of the window first, or `new`
    then `old`, where it reached the top first."""
    def split(first, then):
        same_start = len(os.path.commonprefix([picture, first]))
        same_end = len(os.path.commonprefix([picture[::-1], then[::-1]]))
        return same_start + same_end >= len(picture)
    return split(old, new) or split(new, old)


def evidence_folder(test):
    """A new folder under EVIDENCE for what a failing `test` leaves, named
    after the test and the time."""
    folder = os.path.join(EVIDENCE, time.strftime("%Y%m%d-%H%M%S-") +
                          re.sub(r"[^\w.-]+", "_", test.id()))
    os.makedirs(folder, exist_ok=True)
    return folder


def save_screen(test, server, name):
    """Saves what the whole screen of `server` shows as NAME.png in a new
    evidence folder; returns the file."""
    path = os.path.join(evidence_folder(test), name + ".png")
    server.run("import", "-window", "root", path)
    return path


def save_pictures(test, pictures):
    """Saves {name: picture}, each a Picture or the palette indices of one,
    as NAME.png in a folder of its own under EVIDENCE, named after the test
    and the time; returns the folder."""
    folder = evidence_folder(test)
    colours = [bytes(map(scale6, PALETTE.get(i, (0, 0, 0)))) for i in range(256)]
    for name, pic in pictures.items():
        if isinstance(pic, Picture) and pic.rgb:
            ppm = pic.ppm()
        else:
            indices = pic.indices if isinstance(pic, Picture) else pic
            ppm = b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + b"".join(colours[i] for i in indices)
        subprocess.run(["convert", "ppm:-", os.path.join(folder, name + ".png")], input=ppm,
                       check=True, timeout=TOOL_LIMIT)
    return folder


def expected_crcs(seed, count):
    """The CRC-32 of each of the first `count` pictures for `seed`."""
    out = subprocess.run([FRAMES_TOOL, "--crc", str(seed), str(count), "/dev/stdout"],
                         check=True, capture_output=True, text=True, timeout=TOOL_LIMIT).stdout
    return [int(line) for line in out.split()]


def failure_line(test, env, label, within=1.0):
    """Runs the program with `env`, expects it to end by itself within
    `within` seconds with status 1, one line on stderr and nothing on
    stdout, and returns that line."""
    t0 = time.monotonic()
    result = subprocess.run(config.EMULATOR + [config.BINARY], env=env, capture_output=True, text=True,
                            timeout=10)
    took = time.monotonic() - t0
    figure(f"{label}: status {result.returncode} after {took * 1000:.0f} ms: "
           f"{result.stderr.strip()}")
    test.assertEqual(result.returncode, 1, result.stderr)
    lines = result.stderr.splitlines()
    test.assertEqual(len(lines), 1, result.stderr)
    test.assertEqual(result.stdout, "")
    test.assertLess(took, within)
    return lines[0]


def png_rgba(path):
    """The pixels of a PNG file, 4 bytes each: red, green, blue, alpha."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True,
                          check=True, timeout=30).stdout


def figure(text):
    """Prints a measured figure; the test command shows these lines at the end."""
    print("figure: " + text, flush=True)


def wait_exit(proc, timeout):
    """Exit status of `proc` within `timeout` seconds, or None if it runs on."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def stop(proc):
    """Kills the process if it still runs, and closes its pipes."""
    if proc.poll() is None:
        proc.kill()
        proc.wait(10)
    for pipe in (proc.stdout, proc.stderr):
        if pipe:
            pipe.close()


def cpu_seconds(pid):
    """User plus system CPU time the process has used, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main_thread_seconds(pid):
    """The time that the process's main thread has spent on a CPU, and
    ready to run but waiting for one, from the kernel's scheduler
    statistics."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        ran, waited = f.read().split()[:2]
    return int(ran) / 1e9, int(waited) / 1e9


def run_queue_seconds(pid):
    """The time that the process's main thread has spent ready to run but
    waiting for a CPU."""
    return main_thread_seconds(pid)[1]


# --- checks that the tests of every platform share -----------------------


def check_enter_held(test, x, window, limit=2.0):
    """Holds Enter: once the program has seen the key (its first picture
    of the first step of a fresh run, within `limit` seconds), every
    picture for 1.5 s is the first step of a fresh run; once it is
    released, the run goes on. How soon a key reaches the program is the
    X server's and the machine's: the pictures are followed from there."""
    def fresh(pic):
        return first_step_only(pic) and pic.count(FIRE_A) + pic.count(FIRE_B) > 0

    x.key_down("Return")
    try:
        seen = window.redraws(limit, until=fresh)
        test.assertTrue(seen and fresh(seen[-1][1]),
                        f"no first step of a fresh run within {limit} s of Enter held")
        held = [pic for _, pic in window.redraws(1.5, grab=True)]
    finally:
        x.key_up("Return")
    test.assertGreater(len(held), 15)
    for n, pic in enumerate(held):
        test.assertTrue(first_step_only(pic), f"picture {n} while Enter was held")
        test.assertGreater(pic.count(FIRE_A) + pic.count(FIRE_B), 0)
    # Fresh runs, not the same one: the pictures differ.
    test.assertGreater(len({pic.indices for pic in held}), len(held) // 2)
    after = [pic for _, pic in window.redraws(1.5, grab=True)]
    test.assertFalse(all(first_step_only(pic) for pic in after),
                     "the fires stayed at the edges after Enter was released")


def check_colours_and_shapes(test, window):
    """Over a few seconds of pictures: only black, orange and light blue;
    orange in 9 x 7 rectangles at cell corners, light blue in discs all of
    one shape."""
    time.sleep(0.5)
    seen = {FIRE_A: 0, FIRE_B: 0}
    lone_rects, lone_discs = 0, []
    for _ in range(6):
        pic = window.capture()
        test.assertEqual(pic.count(OUTSIDE), 0, "a colour outside black, "
                         f"orange {ORANGE} and light blue {LIGHT_BLUE}")
        for index in seen:
            seen[index] += pic.count(index)
        lone_rects += check_rectangles(test, pic)
        lone_discs += lone_disc_shapes(pic)
        time.sleep(0.4)
    test.assertGreater(seen[FIRE_A], 0, "no orange at all")
    test.assertGreater(seen[FIRE_B], 0, "no light blue at all")
    test.assertGreater(lone_rects, 0, "no lone 9x7 rectangle seen")
    test.assertTrue(lone_discs, "no lone 11-pixel disc seen")
    # Every lone disc has the same shape, centred on a cell corner.
    test.assertEqual(len(set(lone_discs)), 1, "discs of different shapes")


def touches(pic, pixels, index):
    for x, y in pixels:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if 0 <= x + dx < WIDTH and 0 <= y + dy < HEIGHT and \
                        pic.index_at(x + dx, y + dy) == index:
                    return True
    return False


def check_rectangles(test, pic):
    """Orange groups clear of any disc are unions of 9 x 7 rectangles at cell
    corners; returns how many were a single whole rectangle."""
    singles = 0
    for group in pic.components(FIRE_A):
        if touches(pic, group, FIRE_B):
            continue
        xs = [p[0] for p in group]
        ys = [p[1] for p in group]
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
        test.assertEqual((x0 % CELL_WIDTH, y0 % CELL_HEIGHT), (0, 0), f"rectangle at {x0},{y0}")
        test.assertTrue((x1 - x0) % CELL_WIDTH == 0 or x1 == WIDTH - 1, f"width at {x0},{y0}")
        test.assertTrue((y1 - y0) % CELL_HEIGHT == 0 or y1 == HEIGHT - 1, f"height at {x0},{y0}")
        if (x1 - x0, y1 - y0) == (CELL_WIDTH, CELL_HEIGHT):
            test.assertEqual(len(group), (CELL_WIDTH + 1) * (CELL_HEIGHT + 1),
                             f"rectangle at {x0},{y0} is not filled")
            singles += 1
    return singles


def lone_disc_shapes(pic):
    """The shapes (pixels relative to the centre) of light-blue groups that
    are one whole disc 11 pixels across, clear of rectangles and edges."""
    shapes = []
    for group in pic.components(FIRE_B):
        xs = [p[0] for p in group]
        ys = [p[1] for p in group]
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
        across = 2 * DISC_RADIUS + 1
        if (x1 - x0 + 1, y1 - y0 + 1) != (across, across) or touches(pic, group, FIRE_A):
            continue
        cx, cy = x0 + DISC_RADIUS, y0 + DISC_RADIUS
        if cx % CELL_WIDTH or cy % CELL_HEIGHT:
            shapes.append(("off the cell corner", cx, cy))
        else:
            shapes.append(frozenset((px - cx, py - cy) for px, py in group))
    return shapes


# The pixel columns that the first step of a fresh run may draw each fire
# in: fire A's rectangles and fire B's discs in the cell columns that it
# lights (tests/look.json).
FIRST_STEP_A = range(min(LOOK["first_step"]["fire_a"]) * CELL_WIDTH,
                     max(LOOK["first_step"]["fire_a"]) * CELL_WIDTH + CELL_WIDTH + 1)
FIRST_STEP_B = range(min(LOOK["first_step"]["fire_b"]) * CELL_WIDTH - DISC_RADIUS,
                     min(max(LOOK["first_step"]["fire_b"]) * CELL_WIDTH + DISC_RADIUS, WIDTH - 1) + 1)


def first_step_only(pic):
    """True when orange and light blue lie only in the pixel columns of the
    first step of a fresh run."""
    orange = pic.columns_with(FIRE_A)
    blue = pic.columns_with(FIRE_B)
    return orange <= set(FIRST_STEP_A) and blue <= set(FIRST_STEP_B)
