#!/usr/bin/python3
"""The VISA library's query rate beside a plain C client, on one core.

  raw_client_reference.py <build>/bin/kvnvisa_core_bench [rounds] [core]

Runs the benchmark pinned to one core (taskset; unless given, the first
core this script may run on, so that a caller's pinning holds), so the
instrument thread and the client share it and every system call counts, and
prints the library's query rate as a share of the raw client's. Target: at
least 0.97.

A query takes about 5 us, and on a shared machine single runs of both sides
vary by more than the difference looked for, so the best of ten short
rounds (each side in turn) is compared. The raw client waits without a
time-out; the same client with the socket's receive time-out (what the
library keeps) is printed beside it: the kernel arms a timer for every
receive that has to wait.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import benchref  # noqa: E402


def main():
    exe = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    core = sys.argv[3] if len(sys.argv) > 3 else str(min(os.sched_getaffinity(0)))

    def queries():
        got = benchref.run_benchmark("taskset", "BM_(Raw|Visa)", min_time=0.3, extra_args=["-c", core, exe])
        return {"raw": got["BM_RawClientQuery/real_time"]["seconds"],
                "raw-timeout": got["BM_RawTimeoutQuery/real_time"]["seconds"],
                "visa": got["BM_VisaQuery/real_time"]["seconds"]}

    (best,) = benchref.best_of_rounds(rounds, queries)
    print("One query (\"*IDN?\" and its line) on core %s, best of %d rounds:" % (core, rounds))
    benchref.print_ratio("raw client with time-out vs without", best["raw-timeout"], best["raw"])
    ratio = benchref.print_ratio("library vs raw C client", best["visa"], best["raw"], 0.97)
    print("target (at least 0.97 of the raw client's rate):", "met" if ratio >= 0.97 else "NOT MET")


if __name__ == "__main__":
    main()
