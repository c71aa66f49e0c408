#!/usr/bin/python3
"""Writes linearity_reference.txt, the independent reference of the
linearity recalibration tests: numpy and scipy build the same points from a
linearity measurement and the working set, fit them and give the segment
rows that the recalibration must store.

Run with the distribution's interpreter (python3-numpy, python3-scipy):
    /usr/bin/python3 linearity_reference.py > linearity_reference.txt

Format: blocks "case linearity <sensor>.<name>", lines "<label> <count>
<values...>", "end". Numbers are written with repr, so they read back
exactly. Inputs: the sensor's full scale per path and layout (must match
sensordb_calibration.xml), the working set's absolute frequencies and
factors per channel ("cf", channel after channel), its linearity rows per
channel as (level, c0, c1) of type 1 degree 1 ("lin", empty for none), the
file's test frequency, reference value, raw mode and value table. Output:
"ch<c>" the stored rows of channel c, each (level, c0, c1, c2, c3, sigma).
"""

import sys

import numpy as np
import scipy
from numpy.polynomial import Polynomial
from scipy.interpolate import CubicSpline

SENSORS = {
    # name: (channels, paths, pseudochannels, fullscale, type, degree, voltinterp)
    "CX-LIN1": (2, 1, False, [0.5], 1, 1, ""),
    "CX-LIN2": (1, 1, False, [2.0], 3, 2, ""),
    "CX-LIN3P": (1, 1, False, [1.0], 5, 3, "spline"),
    "CX-LIN3N": (1, 1, False, [1.0], 2, 3, "cubic_nak"),
    "CX-LINPS": (4, 2, True, [0.1, 10.0], 1, 1, ""),
}


def emit(label, values):
    values = np.asarray(values, dtype=float).ravel()
    print(label, len(values), " ".join(repr(float(v)) for v in values))


def level_axis(kind, x):
    if kind == 1:
        return x
    if kind == 2:
        return x * x
    if kind == 3:
        return x / 1.25
    if kind == 4:
        return x / 1.5
    return x * 0.5 ** (kind - 4)


def global_row(level, local, shift, sigma):
    """(level, c0..c3, sigma) of the local polynomial sum a_k (x - shift)^k."""
    p = Polynomial(local)(Polynomial([-shift, 1.0]))
    c = np.zeros(4)
    c[: len(p.coef)] = p.coef
    return [level, *c, sigma]


def fit_piecewise(x, y, u, degree):
    n = len(x)
    rows = []
    start = 0
    while True:
        start = min(start, n - 1 - degree)
        group = slice(start, start + degree + 1)
        v = np.vander(x[group], degree + 1, increasing=True)
        c = np.linalg.solve(v, y[group])
        coefficients = np.zeros(4)
        coefficients[: degree + 1] = c
        rows.append([x[start], *coefficients, np.max(u[group])])
        start += degree
        if start >= n - 1:
            return rows


def fit_not_a_knot(x, y, u):
    n = len(x)
    spline = CubicSpline(x, y, bc_type="not-a-knot")
    rows = []
    for j in range(n - 3):
        i = j + 1
        local = spline.c[::-1, i]
        sigma = max(u[i], u[i + 1])
        if j == 0:
            sigma = max(sigma, u[0])
        if j == n - 4:
            sigma = max(sigma, u[n - 1])
        rows.append(global_row(x[0] if j == 0 else x[i], local, x[i], sigma))
    return rows


def fit_parabolic_ends(x, y, u):
    """Cubic spline whose first and last segments are parabolas: the second
    derivative at each end knot equals the one next to it. A dense solve."""
    n = len(x)
    h = np.diff(x)
    m = np.diff(y) / h
    a = np.zeros((n, n))
    b = np.zeros(n)
    a[0, 0], a[0, 1] = 1.0, -1.0
    a[n - 1, n - 1], a[n - 1, n - 2] = 1.0, -1.0
    for i in range(1, n - 1):
        a[i, i - 1] = h[i - 1]
        a[i, i] = 2.0 * (h[i - 1] + h[i])
        a[i, i + 1] = h[i]
        b[i] = 6.0 * (m[i] - m[i - 1])
    second = np.linalg.solve(a, b)
    rows = []
    for i in range(n - 1):
        slope = m[i] - h[i] * (2.0 * second[i] + second[i + 1]) / 6.0
        local = [y[i], slope, second[i] / 2.0, (second[i + 1] - second[i]) / (6.0 * h[i])]
        rows.append(global_row(x[i], local, x[i], max(u[i], u[i + 1])))
    return rows


def inverse_linearity(lin_row, y):
    """The x that the type-1 degree-1 linearity (level, c0, c1) maps to y."""
    _, c0, c1 = lin_row
    return (y - c0) / c1


def curve_rows(sensor, case, curve):
    channels, paths, pseudo, fullscale, kind, degree, interp = SENSORS[sensor]
    per_path = channels // paths
    channel = curve * per_path if pseudo else curve
    path = channel // per_path
    factors = np.asarray(case["cf"][channel])
    scale = np.interp(case["test_frequency"], case["freqs"], factors) * fullscale[path]
    table = np.asarray(case["table"])
    x = [0.0]
    y = [0.0]
    u = [0.0]
    for row in table:
        x.append(level_axis(kind, row[3 * curve] * case["ref_value"] / scale))
        response = row[3 * curve + 1]
        if case["raw"]:
            y.append(response)
        elif case["lin"]:
            y.append(inverse_linearity(case["lin"][channel], response / scale))
        else:
            y.append(response / scale)
        u.append(row[3 * curve + 2])
    x, y, u = np.array(x), np.array(y), np.array(u)
    if degree < 3:
        rows = fit_piecewise(x, y, u, degree)
    elif interp == "cubic_nak":
        rows = fit_not_a_knot(x, y, u)
    else:
        rows = fit_parabolic_ends(x, y, u)
    for r in rows:
        r[0] = max(r[0], 0.0)
    return rows


def table(rng, n, curves, scale):
    """n rows of (reading, response, uncertainty) per curve: readings
    ascending, responses a mildly bent function of the reading."""
    rows = []
    readings = np.sort(rng.uniform(0.05, 1.0, n)) * scale
    for r in readings:
        row = []
        for k in range(curves):
            reading = r * (1.0 + 0.1 * k)
            response = reading * (1.0 + 0.05 * reading / scale) * (0.9 + 0.05 * k)
            row += [reading, response, rng.uniform(0.001, 0.01)]
        rows.append(row)
    return rows


def case_block(name, case):
    sensor = name.split(".")[0]
    channels, paths, pseudo, _, _, _, _ = SENSORS[sensor]
    curves = paths if pseudo else channels
    print("case linearity", name)
    emit("freqs", case["freqs"])
    emit("cf", case["cf"])
    emit("lin", case["lin"] or [])
    emit("test_frequency", [case["test_frequency"]])
    emit("ref_value", [case["ref_value"]])
    emit("raw", [1.0 if case["raw"] else 0.0])
    emit("table", case["table"])
    emit("rows", [len(case["table"])])
    per_path = channels // paths
    curve_tables = [curve_rows(sensor, case, a) for a in range(curves)]
    for c in range(channels):
        emit("ch%d" % c, curve_tables[c // per_path if pseudo else c])
    print("end")


def main():
    rng = np.random.default_rng(20260115)
    print("# Reference rows of the linearity recalibration tests, written by linearity_reference.py")
    print("# numpy %s, scipy %s" % (np.__version__, scipy.__version__))
    freqs = [1e8, 1e9, 4e9]
    cases = {
        "CX-LIN1.plain": dict(freqs=freqs, cf=[[0.98, 1.02, 1.1], [0.97, 1.0, 1.2]], lin=None,
                              test_frequency=5e8, ref_value=1.0, raw=False, table=table(rng, 6, 2, 0.5)),
        "CX-LIN1.linearity": dict(freqs=freqs, cf=[[0.98, 1.02, 1.1], [0.97, 1.0, 1.2]],
                                  lin=[[0.0, 0.001, 0.95], [0.0, -0.002, 1.05]],
                                  test_frequency=2e9, ref_value=1.5, raw=False, table=table(rng, 5, 2, 0.5)),
        "CX-LIN1.raw": dict(freqs=freqs, cf=[[0.98, 1.02, 1.1], [0.97, 1.0, 1.2]], lin=None,
                            test_frequency=1e9, ref_value=1.0, raw=True, table=table(rng, 4, 2, 0.5)),
        "CX-LIN1.negative": dict(freqs=freqs, cf=[[0.98, 1.02, 1.1], [0.97, 1.0, 1.2]], lin=None,
                                 test_frequency=1e9, ref_value=-1.0, raw=False, table=table(rng, 4, 2, 0.5)),
        "CX-LIN2.plain": dict(freqs=freqs, cf=[[1.01, 0.99, 1.05]], lin=None,
                              test_frequency=3e9, ref_value=1.0, raw=False, table=table(rng, 7, 1, 2.0)),
        "CX-LIN2.even": dict(freqs=freqs, cf=[[1.01, 0.99, 1.05]], lin=None,
                             test_frequency=3e9, ref_value=1.0, raw=False, table=table(rng, 6, 1, 2.0)),
        "CX-LIN3P.plain": dict(freqs=freqs, cf=[[1.0, 1.03, 0.96]], lin=None,
                               test_frequency=1e8, ref_value=0.5, raw=False, table=table(rng, 8, 1, 1.0)),
        "CX-LIN3N.plain": dict(freqs=freqs, cf=[[1.0, 1.03, 0.96]], lin=None,
                               test_frequency=6e9, ref_value=0.5, raw=False, table=table(rng, 8, 1, 1.0)),
        "CX-LINPS.plain": dict(freqs=freqs, cf=[[0.9, 1.0, 1.1], [0.7, 0.8, 0.9], [1.2, 1.3, 1.4], [1.5, 1.6, 1.7]],
                               lin=None, test_frequency=1e9, ref_value=1.0, raw=False,
                               table=table(rng, 5, 2, 0.1)),
    }
    for name, case in cases.items():
        case_block(name, case)


if __name__ == "__main__":
    sys.exit(main())
