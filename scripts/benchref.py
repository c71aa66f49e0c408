"""Helpers of the reference scripts in <module>/bench: run a Google Benchmark
executable and a Python reference side by side, several rounds in turn so
that both see the same machine load, and print the ratio of the best times.
"""

import json
import os
import subprocess
import sys
import time


def run_benchmark(exe, name_filter, env=None, min_time=None, extra_args=None):
    """Runs exe (after extra_args, for a wrapper such as taskset) with the
    filter; returns {name: result dict} of its JSON output. Each result has
    the real time in seconds under 'seconds'."""
    cmd = [exe] + (extra_args or []) + ["--benchmark_filter=" + name_filter, "--benchmark_format=json"]
    if min_time is not None:
        cmd.append("--benchmark_min_time=%g" % min_time)
    full_env = dict(os.environ)
    full_env.update(env or {})
    out = subprocess.run(cmd, env=full_env, check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    results = {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        b["seconds"] = b["real_time"] * scale[b.get("time_unit", "ns")]
        results[b["name"]] = b
    return results


def script_arguments(default_rounds):
    """The arguments of a reference script: the bench program, the rounds
    (default_rounds when not given) and the value of --baseline-lib (a folder
    of earlier libraries, or None)."""
    args = sys.argv[1:]
    baseline = None
    if "--baseline-lib" in args:
        i = args.index("--baseline-lib")
        baseline = args[i + 1]
        del args[i:i + 2]
    rounds = int(args[1]) if len(args) > 1 else default_rounds
    return args[0], rounds, baseline


def best_seconds(fn, repeat):
    """Best wall time of repeat calls of fn()."""
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def best_of_rounds(rounds, *sides):
    """Runs each side (a function returning {key: seconds}) in turn, rounds
    times; returns the best time per key of each side, in the same order."""
    best = [{} for _ in sides]
    for _ in range(rounds):
        for side, fn in zip(best, sides):
            for key, seconds in fn().items():
                side[key] = min(side.get(key, float("inf")), seconds)
    return best


def _duration(seconds):
    if seconds < 1e-3:
        return "%9.2f us" % (seconds * 1e6)
    return "%9.2f ms" % (seconds * 1e3)


def _record(row):
    """With KVN_BENCH_RESULTS set (scripts/run-benchmarks sets it), appends
    the row as one JSON line to that file, for the runner's table."""
    path = os.environ.get("KVN_BENCH_RESULTS")
    if path:
        with open(path, "a") as f:
            f.write(json.dumps(row) + "\n")


def print_ratio(label, native_seconds, reference_seconds, target=None, size_bytes=None,
                min_mib_per_second=None):
    """One line: both times (and throughputs), the speed-up of ours over the
    reference, and whether it meets the target speed-up (and, with
    min_mib_per_second and size_bytes, our least throughput)."""
    ratio = reference_seconds / native_seconds
    mib = 1024.0 * 1024.0
    rate = size_bytes / native_seconds / mib if size_bytes else None
    text = "%-34s ours %s  reference %s" % (label, _duration(native_seconds),
                                             _duration(reference_seconds))
    if size_bytes:
        text += "  (%7.1f vs %7.1f MiB/s)" % (rate, size_bytes / reference_seconds / mib)
    text += "  ratio %5.2fx" % ratio
    met = None
    if target is not None:
        met = ratio >= target
        text += "  target >= %.2fx" % target
        if min_mib_per_second is not None and rate is not None:
            met = met and rate >= min_mib_per_second
            text += " and >= %g MiB/s" % min_mib_per_second
        text += " met" if met else " NOT MET"
    print(text)
    sys.stdout.flush()
    _record({"label": label, "ours": native_seconds, "reference": reference_seconds,
             "ratio": ratio, "target": target, "rate": rate,
             "min_rate": min_mib_per_second if target is not None else None, "met": met})
    return ratio
