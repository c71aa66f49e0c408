#!/usr/bin/python3
"""Sorrelby's measurement files beside Python's ElementTree on the same file.

  elementtree_reference.py <build>/bin/Sorrelby_bench [rounds] [--baseline-lib DIR]

The benchmark stores a frequency-temperature-level file of 100,000 points
(about 15 MB) in a temporary folder. The reference parses it with
ElementTree and reads every value of every point with float(), the same
values in the same order as GetCalPoints. Targets: reading all values of
the loaded file at least 3x faster than ElementTree's tree plus float(),
and loading the file and reading every value once at least 2x faster than
ElementTree's parse and that read. With --baseline-lib, a folder
holding an earlier libSorrelby.so.0, the same benchmark runs against it as
well and the fill and store times are compared with it (target: at least 3x
faster). Fill times building the document; tearing it down (the tree's
destructor and the allocator's merging of the freed chunks) is timed apart
and printed beside it.
"""

import os
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import benchref  # noqa: E402

CASES = ("BM_Fill/grid100k", "BM_Teardown/grid100k", "BM_Store/grid100k", "BM_Load/grid100k",
         "BM_ReadAll/grid100k", "BM_LoadAndRead/grid100k")


def read_all(root):
    n = 0
    for point in root.iter("calpoint"):
        float(point.find("unc").text)
        float(point.find("level").text)
        float(point.find("power").text)
        temp = point.find("temp")
        if temp is not None:
            float(temp.text)
        n += 1
    return n


def main():
    exe, rounds, baseline = benchref.script_arguments(3)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ftl_100k.xml")

        def bench(extra_env):
            env = {"SORRELBY_BENCH_DIR": folder}
            env.update(extra_env)
            got = benchref.run_benchmark(exe, "grid100k", env)
            times = {c: got[c]["seconds"] for c in CASES}
            times["store-cpu"] = got["BM_Store/grid100k"]["cpu_time"] * 1e-3
            return times

        def native():
            return bench({})

        def old():
            return bench({"LD_LIBRARY_PATH": baseline})

        def reference():
            tree = [None]

            def parse():
                tree[0] = ET.parse(path)

            def parse_and_read():
                read_all(ET.parse(path).getroot())

            return {"parse": benchref.best_seconds(parse, 2),
                    "read": benchref.best_seconds(lambda: read_all(tree[0].getroot()), 2),
                    "parse+read": benchref.best_seconds(parse_and_read, 2)}

        sides = (native, reference, old) if baseline else (native, reference)
        best = benchref.best_of_rounds(rounds, *sides)
        ours, ref = best[0], best[1]
        size = os.path.getsize(path)
        print("100,000-point file (%.1f MB), best of %d rounds:" % (size / 1e6, rounds))
        benchref.print_ratio("load vs ElementTree parse", ours["BM_Load/grid100k"], ref["parse"])
        met = benchref.print_ratio("read all values vs float() loop", ours["BM_ReadAll/grid100k"],
                                   ref["read"], 3.0) >= 3.0
        met &= benchref.print_ratio("load + read vs parse + float()", ours["BM_LoadAndRead/grid100k"],
                                    ref["parse+read"], 2.0) >= 2.0
        if baseline:
            base = best[2]
            print("against the baseline library in %s:" % baseline)
            for case, label in (("BM_Fill/grid100k", "fill"), ("BM_Teardown/grid100k", "teardown"),
                                ("BM_Store/grid100k", "store (wall)"),
                                ("store-cpu", "store (CPU)"), ("BM_Load/grid100k", "load"),
                                ("BM_ReadAll/grid100k", "read all values"),
                                ("BM_LoadAndRead/grid100k", "load + read")):
                target = 3.0 if case in ("BM_Fill/grid100k", "store-cpu") else None
                ratio = benchref.print_ratio(label + " vs baseline", ours[case], base[case], target)
                if target:
                    met &= ratio >= target
        print("targets:", "met" if met else "NOT MET")


if __name__ == "__main__":
    main()
