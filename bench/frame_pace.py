"""Measures the real binary's frames from outside, in a virtual X server.

Prints the median work per frame (from the end of one pause to the start of
the next, seen by strace on the program's main thread), the median frame
period (between redraws of the window, seen through the X Damage
extension, with no tracer attached) and the CPU use (from /proc).

Usage: python3 bench/frame_pace.py [BINARY] [SECONDS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))
import config  # noqa: E402
from xserver import XServer  # noqa: E402
from harness import cpu_seconds, stop  # noqa: E402


def pauses(trace):
    """(start, end) of each pause that strace saw, in seconds."""
    # 1765833600.123456 pselect6(...) = 0 (Timeout) <0.049876>; a call cut
    # short by the tracer's start or end has no duration and is left out.
    line = re.compile(r"^(\d+\.\d+) pselect6\(.*<(\d+\.\d+)>$")
    return [(float(m[1]), float(m[1]) + float(m[2]))
            for m in map(line.match, trace.splitlines()) if m]


def main():
    if len(sys.argv) > 1:
        config.BINARY = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    with XServer() as x:
        proc = x.start()
        try:
            window = x.window()
            if window is None:
                sys.exit("frame_pace: no window appeared")
            time.sleep(0.5)

            # Period and CPU with nothing attached to the program.
            cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
            redraws = [t for t, _ in window.redraws(seconds / 2)]
            cpu = (cpu_seconds(proc.pid) - cpu0) / (time.monotonic() - t0)
            periods = [(b - a) * 1000 for a, b in zip(redraws, redraws[1:])]

            # Work between pauses, with strace on the main thread only.
            with tempfile.NamedTemporaryFile("r") as log:
                tracer = subprocess.Popen(
                    ["strace", "-qq", "--seccomp-bpf", "-ttt", "-T", "-e", "trace=pselect6",
                     "-o", log.name, "-p", str(proc.pid)],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(seconds / 2)
                tracer.terminate()
                tracer.wait()
                spans = pauses(log.read())
            work = [(b[0] - a[1]) * 1000 for a, b in zip(spans, spans[1:])]

            x.hold(["Escape"], 0.3)
            proc.wait(2)
        finally:
            stop(proc)

    if not periods or not work:
        sys.exit("frame_pace: no frames seen")
    print(f"frames: {len(periods) + 1} redraws in {seconds / 2:.0f} s, "
          f"{len(spans)} pauses traced in {seconds / 2:.0f} s")
    print(f"median work per frame: {statistics.median(work):.3f} ms "
          f"(90th percentile {statistics.quantiles(work, n=10)[-1]:.3f} ms)")
    print(f"median frame period:   {statistics.median(periods):.2f} ms")
    print(f"cpu use:               {cpu * 100:.2f}% of one core")


if __name__ == "__main__":
    main()
