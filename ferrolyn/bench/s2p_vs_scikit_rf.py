#!/usr/bin/python3
"""Reads the same generated two-port files (10k, 100k and 1M points; RI, MA
and DB) with scikit-rf and with our reader, and prints both times and their
ratio. A benchmark, not a test: run it on a quiet machine with a build
without sanitizers.

    s2p_vs_scikit_rf.py <s2p_read binary> [work folder] [sizes...]

Our time is the best of a few runs of reading the file and turning every
row into real and imaginary parts; scikit-rf's is the best of a few runs of
skrf.Network(file), which does the same.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import s2p_generate  # noqa: E402

import skrf  # noqa: E402


def best_of(runs, action):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def ours(reader, path, runs):
    out = subprocess.run([reader, "time", path, str(runs)], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[1])


def main():
    reader = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="s2p-bench-")
    sizes = [int(s) for s in sys.argv[3:]] or [10_000, 100_000, 1_000_000]
    os.makedirs(work, exist_ok=True)
    print("%-8s %9s %9s %12s %12s %8s" % ("format", "points", "MB", "scikit-rf s", "ours s", "ratio"))
    for n in sizes:
        runs = 20 if n <= 10_000 else 5 if n <= 100_000 else 2
        for fmt in s2p_generate.FORMATS:
            path = os.path.join(work, "bench_%s_%d.s2p" % (fmt, n))
            if not os.path.exists(path):
                s2p_generate.write(path, fmt, n, seed=n)
            theirs = best_of(runs, lambda: skrf.Network(path))
            mine = ours(reader, path, runs)
            print("%-8s %9d %9.1f %12.4f %12.4f %7.1fx" % (fmt, n, os.path.getsize(path) / 1e6,
                                                           theirs, mine, theirs / mine), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
