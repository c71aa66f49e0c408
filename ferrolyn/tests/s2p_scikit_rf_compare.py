#!/usr/bin/python3
"""The parsed values of generated RI, MA and DB two-port files equal those of
scikit-rf within 1e-12, relative to each complex value (so absolute near a
zero real or imaginary part). Files in another reference impedance than
50 ohm are compared with scikit-rf's renormalisation to 50 ohm.

    s2p_scikit_rf_compare.py <s2p_read binary> <work folder>
"""

import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import s2p_generate  # noqa: E402

import numpy as np  # noqa: E402

# Debian's scikit-rf still names an alias that newer numpy dropped.
if not hasattr(np, "complex"):
    np.complex = complex
import skrf  # noqa: E402

TOLERANCE = 1e-12


def ours(reader, path):
    out = subprocess.run([reader, "dump", path], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    rows = int(lines[0].split()[1])
    table = np.array([[float(v) for v in line.split()] for line in lines[1:]])
    assert table.shape == (rows, 9), table.shape
    return table


def compare(reader, path, reference=None):
    """reference: the file scikit-rf reads instead (it takes the last of
    several option lines, the format the first)."""
    network = skrf.Network(reference or path)
    renormalised = bool(np.any(network.z0 != 50))
    if renormalised:
        network.renormalize(50)
    table = ours(reader, path)
    failures = 0
    if len(network.f) != len(table):
        print("%s: %d rows, scikit-rf %d" % (path, len(table), len(network.f)))
        return 1
    for r in range(len(table)):
        f = network.f[r]
        if abs(table[r, 0] - f) > TOLERANCE * abs(f):
            failures += 1
            print("%s row %d: frequency %r, scikit-rf %r" % (path, r, table[r, 0], f))
        # scikit-rf renormalises through the impedance matrix, which costs
        # it digits of the small values of a row: there the limit is
        # relative to the row's largest value.
        scale = np.max(np.abs(network.s[r])) if renormalised else None
        # Files list S11, S21, S12, S22; scikit-rf keeps s[row, to, from].
        for k, (i, j) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
            theirs = network.s[r, i, j]
            ours_value = complex(table[r, 1 + 2 * k], table[r, 2 + 2 * k])
            limit = TOLERANCE * max(scale if renormalised else abs(theirs), 1e-300)
            if abs(ours_value.real - theirs.real) > limit or abs(ours_value.imag - theirs.imag) > limit:
                failures += 1
                print("%s row %d S%d%d: %r, scikit-rf %r" % (path, r, i + 1, j + 1, ours_value, theirs))
    return failures


def main():
    reader, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = 0
    cases = 0
    for fmt in s2p_generate.FORMATS:
        for unit in s2p_generate.UNITS:
            path = os.path.join(work, "compare_%s_%s.s2p" % (fmt, unit))
            s2p_generate.write(path, fmt, 400, unit=unit, seed=len(unit) * 7 + len(fmt), edge_cases=True)
            failures += compare(reader, path)
            cases += 1
    for fmt in s2p_generate.FORMATS:
        for impedance in ("25", "50", "75"):
            path = os.path.join(work, "compare_%s_R%s.s2p" % (fmt, impedance))
            s2p_generate.write(path, fmt, 400, seed=int(impedance) + len(fmt), impedance=impedance)
            failures += compare(reader, path)
            cases += 1
        # A second option line changes nothing.
        path = os.path.join(work, "compare_%s_two_options.s2p" % fmt)
        reference = os.path.join(work, "compare_%s_one_option.s2p" % fmt)
        s2p_generate.write(path, fmt, 400, seed=3, impedance="75", extra_option_line="# MHZ S RI R 50")
        s2p_generate.write(reference, fmt, 400, seed=3, impedance="75")
        failures += compare(reader, path, reference)
        cases += 1
    print("%d files compared, %d values differ" % (cases, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
