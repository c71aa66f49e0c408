#!/usr/bin/python3
"""Reads the same generated two-port files (10k, 100k and 1M points; RI, MA
and DB) with scikit-rf and with our reader, and prints both times and their
ratio. A benchmark, not a test: run it on a quiet machine with a build
without sanitizers.

    s2p_vs_scikit_rf.py <s2p_read binary> [rounds] [sizes...]

Our time is the best of a few runs of reading the file and turning every
row into real and imaginary parts; scikit-rf's is the best of a few runs of
skrf.Network(file), which does the same. Both sides take turns on each file
for the given number of rounds (default 2). Targets: at least 4x scikit-rf
at every size, 8x at a million points. The files are kept in
$KVN_BENCH_DATA/s2p when that is set (they take a while to write), else in
a temporary folder.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import benchref  # noqa: E402
import s2p_generate  # noqa: E402

import skrf  # noqa: E402

TARGET = 4.0
# A million points: one pass, no copy and no allocation per line.
TARGET_LARGE = 8.0


def ours(reader, path, runs):
    out = subprocess.run([reader, "time", path, str(runs)], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[1])


def compare(reader, work, rounds, sizes):
    files = []
    for n in sizes:
        # At least two runs each: a first read in a fresh process pays for
        # the allocator's first growth, on both sides.
        runs = 10 if n <= 10_000 else 3 if n <= 100_000 else 2
        for fmt in s2p_generate.FORMATS:
            path = os.path.join(work, "bench_%s_%d.s2p" % (fmt, n))
            if not os.path.exists(path):
                # Renamed when complete: an interrupted run leaves no half file.
                s2p_generate.write(path + ".part", fmt, n, seed=n)
                os.replace(path + ".part", path)
            files.append(("%s %d points" % (fmt, n), path, runs, n))

    def mine():
        return {label: ours(reader, path, runs) for label, path, runs, _ in files}

    def theirs():
        return {label: benchref.best_seconds(lambda: skrf.Network(path), runs)
                for label, path, runs, _ in files}

    best_ours, best_theirs = benchref.best_of_rounds(rounds, mine, theirs)
    print("Reading S2P files vs scikit-rf %s (best of %d rounds):" % (skrf.__version__, rounds))
    met = True
    for label, path, _, points in files:
        target = TARGET_LARGE if points >= 1_000_000 else TARGET
        ratio = benchref.print_ratio(label, best_ours[label], best_theirs[label], target,
                                     os.path.getsize(path))
        met &= ratio >= target
    print("targets (at least %gx scikit-rf at every size, %gx at a million points):"
          % (TARGET, TARGET_LARGE), "met" if met else "NOT MET")


def main():
    reader = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    sizes = [int(s) for s in sys.argv[3:]] or [10_000, 100_000, 1_000_000]
    kept = os.environ.get("KVN_BENCH_DATA")
    if kept:
        work = os.path.join(kept, "s2p")
        os.makedirs(work, exist_ok=True)
        compare(reader, work, rounds, sizes)
    else:
        with tempfile.TemporaryDirectory(prefix="s2p-bench-") as work:
            compare(reader, work, rounds, sizes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
