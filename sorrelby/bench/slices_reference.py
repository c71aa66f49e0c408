#!/usr/bin/python3
"""Reading a reflection file one slice at a time, beside its load and beside
ElementTree.

  slices_reference.py <build>/bin/Sorrelby_bench [rounds] [--baseline-lib DIR]

The benchmark writes reflection files of 10,000, 80,000 and 240,000
frequency slices of one point each (refl_slices_<n>.xml), loads each
(BM_SliceLoad) and reads every slice by its index, one call a slice, as a
recalibration does (BM_SliceBySlice). The reference parses the same file
with ElementTree and reads every slice by its index the same way, float()
on each value. Targets, at every size: reading every slice takes no longer
than loading the file (the read grows with the file as the load does), and
at least as little as ElementTree's read by index. With --baseline-lib, a
folder holding an earlier libSorrelby.so.0, the same benchmark runs against
it once as well (its reads may take many minutes) and its times are printed
beside ours.
"""

import os
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import benchref  # noqa: E402

SIZES = (10000, 80000, 240000)


def read_by_index(root):
    slices = root.find("freqslices").findall("freqslice")
    n = 0
    for i in range(len(slices)):
        for point in slices[i].iter("calpoint"):
            float(point.find("real").text)
            float(point.find("imag").text)
            float(point.find("unc").text)
            n += 1
    return n


def main():
    exe, rounds, baseline = benchref.script_arguments(2)
    with tempfile.TemporaryDirectory() as folder:

        def bench(extra_env):
            env = {"SORRELBY_BENCH_DIR": folder}
            env.update(extra_env)
            got = benchref.run_benchmark(exe, "BM_Slice", env)
            times = {}
            for n in SIZES:
                times["load/%d" % n] = got["BM_SliceLoad/%d" % n]["seconds"]
                times["read/%d" % n] = got["BM_SliceBySlice/%d" % n]["seconds"]
            return times

        def native():
            return bench({})

        def reference():
            times = {}
            for n in SIZES:
                root = ET.parse(os.path.join(folder, "refl_slices_%d.xml" % n)).getroot()
                times["read/%d" % n] = benchref.best_seconds(lambda: read_by_index(root), 2)
            return times

        ours, ref = benchref.best_of_rounds(rounds, native, reference)
        base = bench({"LD_LIBRARY_PATH": baseline}) if baseline else None
        print("reflection files of one point a slice, best of %d rounds:" % rounds)
        met = True
        for n in SIZES:
            load, read = ours["load/%d" % n], ours["read/%d" % n]
            met &= benchref.print_ratio("%d slices: read vs its load" % n, read, load, 1.0) >= 1.0
            met &= benchref.print_ratio("%d slices: read vs ElementTree" % n, read, ref["read/%d" % n],
                                        1.0) >= 1.0
            if base:
                benchref.print_ratio("%d slices: read vs baseline" % n, read, base["read/%d" % n])
        print("targets:", "met" if met else "NOT MET")


if __name__ == "__main__":
    main()
