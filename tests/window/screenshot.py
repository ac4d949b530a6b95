"""Regenerates the README's screenshot from the real window.

Usage: python3 tests/window/screenshot.py [build/twofires] [docs/screenshot.png]
"""
import subprocess
import sys
import time

import harness
from harness import XServer, stop


def main():
    if len(sys.argv) > 1:
        harness.BINARY = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screenshot.png"
    with XServer() as x:
        proc = x.start()
        try:
            window = x.window()
            if window is None:
                sys.exit("screenshot: no window appeared")
            # Runs differ a lot: seed several with Enter and keep the
            # picture that shows the most of both fires.
            best, best_score = None, -1
            for _ in range(12):
                x.hold(["Return"], 0.2)
                time.sleep(0.8)
                xwd = x.xwd(window)
                colours = harness.Picture.from_xwd(xwd).colours()
                score = min(colours.get(harness.ORANGE, 0), colours.get(harness.LIGHT_BLUE, 0))
                if score > best_score:
                    best, best_score = xwd, score
            subprocess.run(["convert", "xwd:-", "-strip", out], input=best, check=True)
            x.hold(["Escape"], 0.3)
            proc.wait(2)
        finally:
            stop(proc)
    print(out)


if __name__ == "__main__":
    main()
