#!/usr/bin/python3
"""The V4 archive store beside Python's zipfile on the same members.

  zipfile_reference.py <build>/bin/tavendra_core_bench [rounds]

For each of two sets (the benchmark's large set, and one of a full
calibration's size: 4 channels, 2,000 frequencies, a 100x10x20 temperature
table, 4 S-parameter devices of 2,000 frequencies) the benchmark stores the
set as a V4 archive (BM_FormatV4: making the members, XML, MD5 lists and raw
tables, and writing the archive), and takes the members of that archive and
writes them alone into a new archive in memory (BM_ArchiveStore); it leaves
the same members in a temporary folder. The reference writes the finished
members with zipfile into memory, deflated at level 6. Target: the whole
store takes at most 0.7x the time of zipfile on each set; the archive writer
alone is shown for information.
"""

import io
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import benchref  # noqa: E402

# The benchmark's sets, by the names of their members' folders.
SETS = (("bench_set", "large set"), ("full_size", "full-size set"))
# The whole store at most this many times zipfile's time.
TARGET = 0.7


def load_members(folder):
    with open(os.path.join(folder, "members.txt")) as f:
        names = f.read().splitlines()
    members = []
    for i, name in enumerate(names):
        with open(os.path.join(folder, "member%03d.bin" % i), "rb") as f:
            members.append((name, f.read()))
    return members


def write_archive(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return out.getvalue()


def main():
    exe = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as folder:
        members = {}

        def native():
            got = benchref.run_benchmark(exe, "BM_(ArchiveStore|FormatV4)/",
                                         {"TAVENDRA_BENCH_DIR": folder})
            if not members:
                for name, _ in SETS:
                    members[name] = load_members(os.path.join(folder, name))
            times = {}
            for name, _ in SETS:
                times[name + " store"] = got["BM_FormatV4/" + name]["seconds"]
                times[name + " writer"] = got["BM_ArchiveStore/" + name]["seconds"]
            return times

        def reference():
            times = {}
            for name, _ in SETS:
                seconds = benchref.best_seconds(lambda: write_archive(members[name]), 20)
                times[name + " store"] = times[name + " writer"] = seconds
            return times

        ours, ref = benchref.best_of_rounds(rounds, native, reference)
        met = True
        for name, title in SETS:
            size = sum(len(d) for _, d in members[name])
            print("V4 archive store of the %s, %d members (%.1f KB), best of %d rounds:"
                  % (title, len(members[name]), size / 1e3, rounds))
            benchref.print_ratio("%s: archive writer alone vs zipfile" % title, ours[name + " writer"],
                                 ref[name + " writer"], None, size)
            ratio = benchref.print_ratio("%s: whole store vs zipfile, level 6" % title, ours[name + " store"],
                                         ref[name + " store"], 1 / TARGET, size)
            met = met and ratio >= 1 / TARGET
        print("target (the whole store at most %.1fx zipfile's time on each set):" % TARGET,
              "met" if met else "NOT MET")


if __name__ == "__main__":
    main()
