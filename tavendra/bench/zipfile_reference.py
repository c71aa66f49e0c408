#!/usr/bin/python3
"""The V4 archive store beside Python's zipfile on the same members.

  zipfile_reference.py <build>/bin/tavendra_core_bench [rounds]

The benchmark stores a large set as a V4 archive (BM_FormatV4: making the
members, XML, MD5 lists and raw tables, and writing the archive), and takes
the members of that archive and writes them alone into a new archive in
memory (BM_ArchiveStore); it leaves the same members in a temporary folder.
The reference writes the finished members with zipfile into memory,
deflated at level 6. Target: the whole store takes at most 1.1x the time of
zipfile; the archive writer alone is shown for information.
"""

import io
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import benchref  # noqa: E402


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
        members = []

        def native():
            got = benchref.run_benchmark(exe, "BM_(ArchiveStore|FormatV4)$",
                                         {"TAVENDRA_BENCH_DIR": folder})
            if not members:
                members.extend(load_members(folder))
            return {"store": got["BM_FormatV4"]["seconds"], "writer": got["BM_ArchiveStore"]["seconds"]}

        def reference():
            seconds = benchref.best_seconds(lambda: write_archive(members), 20)
            return {"store": seconds, "writer": seconds}

        ours, ref = benchref.best_of_rounds(rounds, native, reference)
        size = sum(len(d) for _, d in members)
        print("V4 archive store of %d members (%.1f KB), best of %d rounds:"
              % (len(members), size / 1e3, rounds))
        benchref.print_ratio("archive writer alone vs zipfile", ours["writer"], ref["writer"], None, size)
        ratio = benchref.print_ratio("whole store vs zipfile, level 6", ours["store"], ref["store"], 1 / 1.1,
                                     size)
        print("target (the whole store at most 1.1x zipfile's time):",
              "met" if ratio >= 1 / 1.1 else "NOT MET")


if __name__ == "__main__":
    main()
