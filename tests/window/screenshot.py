"""Takes the README's screenshot again, from the real window, and the
program's icon from the busiest corner of the same picture.

Usage: python3 tests/window/screenshot.py [BINARY] [SCREENSHOT.png] [ICON.png]
(defaults: build/twofires, docs/screenshot.png, data/twofires.png)
"""
import subprocess
import sys
import time

import harness
from harness import FIRE_A, FIRE_B, XServer, stop


# The icon: the busiest strip of each fire, side by side, scaled down.
ICON_STRIP = (72, 144)


def busiest(picture, width, height, index):
    """Top-left corner of the width x height rectangle with the most pixels
    of colour `index`."""
    best, corner = -1, (0, 0)
    for y0 in range(0, harness.HEIGHT - height + 1, 12):
        rows = [picture.indices[y * harness.WIDTH:(y + 1) * harness.WIDTH]
                for y in range(y0, y0 + height)]
        for x0 in range(0, harness.WIDTH - width + 1, 8):
            n = sum(row[x0:x0 + width].count(index) for row in rows)
            if n > best:
                best, corner = n, (x0, y0)
    return corner


def main():
    if len(sys.argv) > 1:
        harness.BINARY = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screenshot.png"
    icon = sys.argv[3] if len(sys.argv) > 3 else "data/twofires.png"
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
            for _ in range(3):
                x.hold(["Return"], 0.2)
                time.sleep(3.0)
                for _ in range(10):
                    picture = window.capture()
                    score = min(picture.count(FIRE_A), picture.count(FIRE_B))
                    if score > best_score:
                        best, best_score = picture, score
                    time.sleep(0.5)
            subprocess.run(["convert", "ppm:-", "-strip", out], input=best.ppm(), check=True)
            w, h = ICON_STRIP
            strips = []
            for index in (FIRE_A, FIRE_B):
                x0, y0 = busiest(best, w, h, index)
                strips += ["(", "-clone", "0", "-crop", f"{w}x{h}+{x0}+{y0}", "+repage", ")"]
            subprocess.run(["convert", "ppm:-", *strips, "-delete", "0", "+append",
                            "-scale", "48x48", "-strip", icon], input=best.ppm(), check=True)
            x.hold(["Escape"], 0.3)
            proc.wait(2)
        finally:
            stop(proc)
    print(out, icon)


if __name__ == "__main__":
    main()
