"""Takes the README's screenshot again, from the real window.

Usage: python3 tests/window/screenshot.py [BINARY] [OUTPUT.png]
(defaults: build/twofires, docs/screenshot.png)
"""
import subprocess
import sys
import time

import harness
from harness import FIRE_A, FIRE_B, XServer, stop


def main():
    if len(sys.argv) > 1:
        harness.BINARY = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screenshot.png"
    with XServer(depth=24) as x:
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
                picture = window.capture()
                score = min(picture.count(FIRE_A), picture.count(FIRE_B))
                if score > best_score:
                    best, best_score = picture, score
            subprocess.run(["convert", "ppm:-", "-strip", out], input=best.ppm(), check=True)
            x.hold(["Escape"], 0.3)
            proc.wait(2)
        finally:
            stop(proc)
    print(out)


if __name__ == "__main__":
    main()
