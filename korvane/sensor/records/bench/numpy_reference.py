#!/usr/bin/python3
"""CTraceHistory::addTrace beside numpy doing the same arithmetic.

  numpy_reference.py <build>/bin/kvn_sensor_bench [rounds]

Each new trace of 10,000 points (three float32 values each) in a full
history updates the exponential average, e = e * w + t * (1 - w), and the
running mean, m = m + (t - d) / n with d the trace that drops out. numpy
runs the same float32 arithmetic on arrays of the same shape, once as the
plain expressions and once with in-place operations; the faster of the two
is the reference. Target: addTrace at least as fast as numpy.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts"))
import benchref  # noqa: E402

POINTS = 10000
STEPS = 2000
WEIGHT = np.float32(32.0 / 33.0)


def traces():
    ramp = np.arange(POINTS, dtype=np.float64) * 0.001
    a = np.repeat((1.0 + ramp)[:, None], 3, axis=1).astype(np.float32)
    b = np.repeat((2.0 + ramp)[:, None], 3, axis=1).astype(np.float32)
    return a, b


def expressions(capacity):
    a, b = traces()
    e, m = a.copy(), a.copy()
    take, factor = np.float32(1.0 - WEIGHT), np.float32(1.0 / capacity)
    for i in range(STEPS):
        t, d = (a, b) if i % 2 else (b, a)
        e = e * WEIGHT + t * take
        m = m + (t - d) * factor
    return m


def in_place(capacity):
    a, b = traces()
    e, m = a.copy(), a.copy()
    scratch = np.empty_like(a)
    take, factor = np.float32(1.0 - WEIGHT), np.float32(1.0 / capacity)
    for i in range(STEPS):
        t, d = (a, b) if i % 2 else (b, a)
        e *= WEIGHT
        np.multiply(t, take, out=scratch)
        e += scratch
        np.subtract(t, d, out=scratch)
        scratch *= factor
        m += scratch
    return m


def main():
    exe = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3

    def native():
        got = benchref.run_benchmark(exe, "BM_AddTraceToFullHistory/256")
        return {"add": got["BM_AddTraceToFullHistory/256"]["seconds"]}

    def reference():
        return {"expressions": benchref.best_seconds(lambda: expressions(256), 2) / STEPS,
                "in place": benchref.best_seconds(lambda: in_place(256), 2) / STEPS}

    ours, ref = benchref.best_of_rounds(rounds, native, reference)
    print("One 10,000-point trace into a full history of 256, best of %d rounds (numpy %s):"
          % (rounds, np.__version__))
    benchref.print_ratio("vs numpy expressions", ours["add"], ref["expressions"])
    benchref.print_ratio("vs numpy in place", ours["add"], ref["in place"])
    ratio = benchref.print_ratio("vs the faster numpy", ours["add"], min(ref.values()), 1.0)
    print("target (at least as fast as numpy):", "met" if ratio >= 1.0 else "NOT MET")


if __name__ == "__main__":
    main()
