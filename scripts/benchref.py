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


def print_ratio(label, native_seconds, reference_seconds, target=None, size_bytes=None):
    """One line: both times (and throughputs), the speed-up of ours over the
    reference, and whether it meets the target speed-up."""
    ratio = reference_seconds / native_seconds
    text = "%-34s ours %s  reference %s" % (label, _duration(native_seconds),
                                             _duration(reference_seconds))
    if size_bytes:
        mib = 1024.0 * 1024.0
        text += "  (%7.1f vs %7.1f MiB/s)" % (size_bytes / native_seconds / mib,
                                               size_bytes / reference_seconds / mib)
    text += "  ratio %5.2fx" % ratio
    if target is not None:
        text += "  target >= %.2fx %s" % (target, "met" if ratio >= target else "NOT MET")
    print(text)
    sys.stdout.flush()
    return ratio
