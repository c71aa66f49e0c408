"""Writes two-port Touchstone files of random S-parameters in the RI, MA and
DB formats, for the comparison with scikit-rf and for the speed benchmark."""

import numpy as np

FORMATS = ("RI", "MA", "DB")
UNITS = {"HZ": 1.0, "KHZ": 1e3, "MHZ": 1e6, "GHZ": 1e9}


def pairs(rng, fmt, n):
    """n rows of four (a, b) pairs in the format."""
    if fmt == "RI":
        return rng.normal(0.0, 0.6, (n, 8))
    first = rng.uniform(0.0, 1.5, (n, 4)) if fmt == "MA" else rng.uniform(-90.0, 12.0, (n, 4))
    angle = rng.uniform(-180.0, 180.0, (n, 4))
    out = np.empty((n, 8))
    out[:, 0::2] = first
    out[:, 1::2] = angle
    return out


def write(path, fmt, n, unit="GHZ", seed=1, edge_cases=False, impedance="50", extra_option_line=None):
    """A file of n data lines (n >= 8 when edge_cases asks for extra
    notations and exact angles in its first rows), in the reference
    impedance given, with a second option line (which readers of the
    format ignore) when one is given."""
    rng = np.random.default_rng(seed)
    scale = UNITS[unit]
    freq = np.linspace(1e6, 40e9, n) / scale
    values = pairs(rng, fmt, n)
    lines = ["! generated two-port data, %d points, %s" % (n, fmt),
             "# %s S %s R %s" % (unit, fmt, impedance)]
    if extra_option_line:
        lines.append(extra_option_line)
    for i in range(n):
        numbers = ["%.12E" % freq[i]] + ["%.12E" % v for v in values[i]]
        lines.append(" ".join(numbers))
    if edge_cases:
        # Other notations of numbers and the angles where sine or cosine is 0.
        specials = [
            ["0.5", ".5", "5.", "+1.0E+00", "-0", "90", "1e-3", "-180"],
            ["1", "0", "1", "90", "1", "180", "1", "270"],
            ["2.5e-1", "-90", "3", "45", "1", "-45", "7.25", "360"],
        ]
        first = len(lines) - n
        for k, row in enumerate(specials):
            lines[first + k] = " ".join(["%.12E" % freq[k]] + row)
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
