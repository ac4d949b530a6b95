"""Takes the README's screenshot again, from the real window, and the
program's icon from the busiest parts of the same picture.

Usage: python3 platforms/linux/tests/screenshot.py [BINARY] [SCREENSHOT.png] [ICON_DIR]
(defaults: build/twofires, docs/screenshot.png, data/icons)

The icon is 256 x 256 pixels of the window as they are, and the same
picture scaled to each of ICON_SIZES, as ICON_DIR/NxN.png; the
XPM_SIZE one also as ICON_DIR/NxN.xpm, which the Linux program gives its
window (the X library reads icons in that form).
"""
import os
import subprocess
import sys
import time

import config
import harness
from xserver import XServer
from harness import FIRE_A, FIRE_B, stop


# The icon: the square of the window where the two fires meet most, at
# twice its size (each pixel doubled) for 256 x 256, and that picture scaled
# for the other sizes (192 and 512 are the web page's, for a home screen).
ICON_SQUARE = 128
ICON_SIZES = (16, 24, 32, 48, 64, 128, 192, 256, 512)
XPM_SIZE = 48
CELL_W, CELL_H = harness.CELL_WIDTH, harness.CELL_HEIGHT
# The characters that name an XPM colour: printable, no quote or backslash.
XPM_CHARS = "".join(chr(c) for c in range(35, 127) if chr(c) != "\\")


def write_xpm(png, xpm, name):
    """Writes the opaque picture `png` as XPM data for C, in the array
    `name`: every colour of the picture, two characters each."""
    info = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True,
                          text=True, check=True, timeout=30).stdout.split()
    w, h = int(info[0]), int(info[1])
    rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True, timeout=30).stdout
    pixels = [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
    colours = sorted(set(pixels))
    if len(colours) > len(XPM_CHARS) ** 2:
        raise ValueError(f"{png}: too many colours for two characters each")
    code = {c: XPM_CHARS[i // len(XPM_CHARS)] + XPM_CHARS[i % len(XPM_CHARS)]
            for i, c in enumerate(colours)}
    lines = [f"{w} {h} {len(colours)} 2"]
    lines += [f"{code[c]} c #{c.hex().upper()}" for c in colours]
    lines += ["".join(code[p] for p in pixels[y * w:(y + 1) * w]) for y in range(h)]
    with open(xpm, "w") as f:
        f.write(f"/* XPM */\n/* The icon {os.path.basename(png)} as XPM data, for the X library; "
                f"screenshot.py writes both. */\nstatic const char *const {name}[] = {{\n")
        f.write(",\n".join(f'"{line}"' for line in lines) + "\n};\n")


def cell_counts(picture, index):
    """Pixels of `index` in each cell of the field, as rows of columns."""
    counts = []
    for y in range(harness.HEIGHT):
        row = picture.indices[y * harness.WIDTH:(y + 1) * harness.WIDTH]
        if y % CELL_H == 0:
            counts.append([0] * (harness.WIDTH // CELL_W))
        line = counts[-1]
        for i in range(len(line)):
            line[i] += row[i * CELL_W:(i + 1) * CELL_W].count(index)
    return counts


def meeting_square(picture):
    """(score, x0, y0): the ICON_SQUARE square on cell corners holding the
    most of the scarcer fire, and how much of it it holds."""
    w, h = ICON_SQUARE // CELL_W, ICON_SQUARE // CELL_H
    sums = []
    for index in (FIRE_A, FIRE_B):
        counts = cell_counts(picture, index)
        # Sums over every w x h block of cells, through running sums.
        table = [[0] * (len(counts[0]) + 1) for _ in range(len(counts) + 1)]
        for j, line in enumerate(counts):
            for i, n in enumerate(line):
                table[j + 1][i + 1] = n + table[j][i + 1] + table[j + 1][i] - table[j][i]
        sums.append(table)
    best = (-1, 0, 0)
    for j in range(len(sums[0]) - h):
        for i in range(len(sums[0][0]) - w):
            score = min(t[j + h][i + w] - t[j][i + w] - t[j + h][i] + t[j][i] for t in sums)
            best = max(best, (score, i * CELL_W, min(j * CELL_H, harness.HEIGHT - ICON_SQUARE)))
    return best


def main():
    if len(sys.argv) > 1:
        config.BINARY = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screenshot.png"
    icons = sys.argv[3] if len(sys.argv) > 3 else "data/icons"
    with XServer(depth=24) as x:
        proc = x.start()
        try:
            window = x.window()
            if window is None:
                sys.exit("screenshot: no window appeared")
            # The program as it looks most of the time: a frame from the
            # middle of a run, both fires spread over the field. Runs differ
            # a lot: follow a few, each for some seconds after its start, and
            # keep the picture with the most of the fire there is least of.
            best, best_score = None, -1
            icon = (-1,)
            for _ in range(3):
                x.hold(["Return"], 0.2)
                time.sleep(3.0)
                for _ in range(10):
                    picture = window.capture()
                    score = min(picture.count(FIRE_A), picture.count(FIRE_B))
                    if score > best_score:
                        best, best_score = picture, score
                    square = meeting_square(picture)
                    if square[0] > icon[0]:
                        icon = square + (picture,)
                    time.sleep(0.5)
            subprocess.run(["convert", "ppm:-", "-strip", out], input=best.ppm(), check=True)
            _, x0, y0, picture = icon
            big = 2 * ICON_SQUARE
            sizes = []
            for n in ICON_SIZES:
                sizes += ["(", "-clone", "0", "-scale", f"{n}x{n}", "-strip", "-write",
                          os.path.join(icons, f"{n}x{n}.png"), "+delete", ")"]
            subprocess.run(["convert", "ppm:-",
                            "-crop", f"{ICON_SQUARE}x{ICON_SQUARE}+{x0}+{y0}", "+repage",
                            "-scale", f"{big}x{big}", *sizes, "null:"],
                           input=picture.ppm(), check=True)
            write_xpm(os.path.join(icons, f"{XPM_SIZE}x{XPM_SIZE}.png"),
                      os.path.join(icons, f"{XPM_SIZE}x{XPM_SIZE}.xpm"), "twofires_icon_xpm")
            x.hold(["Escape"], 0.3)
            proc.wait(2)
        finally:
            stop(proc)
    print(out, icons)


if __name__ == "__main__":
    main()
