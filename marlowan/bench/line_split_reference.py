#!/usr/bin/python3
"""Marlowan's database parse beside a Python line split of the same files.

  line_split_reference.py <build>/bin/Marlowan_bench [rounds]

The benchmark writes its generated databases (rich, small and minimal
entries, about 10 MB each, and full entries mixed with minimal ones, about
12 MB) into a temporary folder; the reference reads each
file line by line and splits every line into its tags and value words, the
least a reader of the format has to do, without building any record. Both
run in turn for several rounds and the best time of each is compared. The
targets: at least 2x the line split and at least 100 MiB/s on the small,
rich and mixed databases. A plain white-space split of the lines is shown beside it
for information.
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import benchref  # noqa: E402

TOKENS = re.compile(r"<[^>]*>|[^<\s]+")
SHAPES = ("rich", "small", "minimal", "mixed")
TARGETS = {"rich": 2.0, "small": 2.0, "mixed": 2.0}
MIN_MIB_PER_SECOND = 100


def line_split(path):
    count = 0
    with open(path, encoding="latin-1") as f:
        for line in f:
            count += len(TOKENS.findall(line))
    return count


def whitespace_split(path):
    count = 0
    with open(path, "rb") as f:
        for line in f:
            count += len(line.split())
    return count


def main():
    exe = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as folder:
        paths = {s: os.path.join(folder, "sensordb_%s.xml" % s) for s in SHAPES}

        def native():
            got = benchref.run_benchmark(exe, "BM_ParseAllSensors", {"MARLOWAN_BENCH_DIR": folder})
            return {s: got["BM_ParseAllSensors/" + s]["seconds"] for s in SHAPES}

        def reference():
            times = {s: benchref.best_seconds(lambda: line_split(paths[s]), 2) for s in SHAPES}
            times.update({"ws-" + s: benchref.best_seconds(lambda: whitespace_split(paths[s]), 2)
                          for s in SHAPES})
            return times

        ours, ref = benchref.best_of_rounds(rounds, native, reference)
        print("Parse of all sensors vs a Python line split into tags and words (best of %d rounds):"
              % rounds)
        met = True
        for s in SHAPES:
            size = os.path.getsize(paths[s])
            ratio = benchref.print_ratio(s, ours[s], ref[s], TARGETS.get(s), size,
                                         MIN_MIB_PER_SECOND if s in TARGETS else None)
            if s in TARGETS:
                met &= ratio >= TARGETS[s] and size / ours[s] >= MIN_MIB_PER_SECOND * 1024 * 1024
        print("For information, vs a plain white-space split of the lines:")
        for s in SHAPES:
            benchref.print_ratio(s, ours[s], ref["ws-" + s], None, os.path.getsize(paths[s]))
        print("targets (>= 2x the line split, >= 100 MiB/s on rich, small and mixed):",
              "met" if met else "NOT MET")


if __name__ == "__main__":
    main()
